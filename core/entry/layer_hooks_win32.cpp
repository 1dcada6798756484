/*
 * Connects the core and graphics layers to the window, font, input, movie and console functions
 * through their hook tables. The start-up file calls ConnectLayerHooks from a static initialiser,
 * so the tables are filled before main runs and before any start-up step calls through them.
 */
#include "core/entry/layer_hooks.h"

#include <cstdint>

#include "core/entry/main_window.h"
#include "core/entry/screen_console.h"
#include "core/entry/window_modes.h"
#include "core/window_hooks.h"
#include "font/font_table.h"
#include "graphics/draw_front.h"
#include "graphics/graphics_hooks.h"
#include "input/input_devices.h"
#include "movie/movie_graph.h"
#include "movie/movie_open.h"
#include "movie/movie_table.h"

namespace quelt {

namespace {

// A default font that is not live leaves face, size and thickness as the caller set them.
void ReadDefaultFontMetrics(char* face, int32_t* size, int32_t* thickness) {
  if (IsLiveFontHandle(QueryDefaultFont())) QueryFontHandleInfo(face, size, thickness, QueryDefaultFont());
}

}  // namespace

void ConnectLayerHooks() {
  // Each table is replaced whole: a member not named here takes its default rather than keeping an
  // earlier value.
  MainWindowHooks = {
      .pumpFrameMessages = &PumpMainWindowFrame,
      .waitWhileInactive = &WaitWhileMainWindowInactive,
      .applyWindowStyle = &ApplyMainWindowStyle,
      .recomputeWindowGeometry = &RecomputeMainWindowGeometry,
      .holdWindowClose = &HoldMainWindowClose,
  };
  GraphicsLayerHooks = {
      .startFontSystem = &StartFontSystem,
      .endFontSystem = &EndFontSystem,
      .recreateAllFonts = &RecreateAllFonts,
      .readDefaultFontMetrics = &ReadDefaultFontMetrics,
      .chooseDefaultFontMetrics = &ChooseDefaultFontMetrics,
      .endInputSystem = &EndInputSystem,
      .openMovieGraph = &OpenMovieGraph,
      .closeMovie = &CloseMovie,
      .releaseMovieDeviceObjects = &ReleaseMovieDeviceObjects,
      .restoreMovieDeviceObjects = &RestoreMovieDeviceObjects,
      .drawScreenConsole = &DrawScreenConsole,
  };
  // Only this one member of DrawFrontSeams is set; the others keep their values.
  DrawFrontSeams.updateMovieFrame = &UpdateMovieFrame;
}

}  // namespace quelt
