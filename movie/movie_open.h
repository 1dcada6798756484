#pragma once
// Opening and closing movies: an Ogg Theora file plays through the engine's own player,
// anything else through DirectShow.
#include <cstdint>

#include "core/engine_handle.h"

namespace quelt {

// The movie handle, or -1 after logging the failure. Width and height may be null. A movie
// opens paused on its first frame.
EngineHandle OpenMovie(const char* path, int32_t* width, int32_t* height, int32_t surfaceMode);
// 0, or -1 for an invalid handle (-1 included) without effect. A Theora movie whose decode
// thread does not stop in time keeps its decoder and file until the thread has stopped.
int CloseMovie(EngineHandle movie);
// Finishes the closes left waiting on a decode thread whose thread has stopped since, or
// stops within waitMs (from the overlay redraw while the window is inactive, at every open
// and close, and at shutdown with a wait): the number still waiting.
int FinishClosingMovies(int32_t waitMs = 0);
// The shutdown's wait for each decode thread still stopping.
inline constexpr int32_t ClosingMovieShutdownWaitMs = 5000;

}  // namespace quelt
