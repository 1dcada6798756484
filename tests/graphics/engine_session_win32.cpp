/*
 * Drives the engine for graphics tests through its public entry points. StartEngineSession sets
 * the caption, window mode, requested screen mode and hardware flag before starting the engine,
 * and StopEngineSession stops it and wipes the shared screen record so the next session starts
 * clean. The helpers build graphs from generated pictures, erase and present the back screen and
 * read it back, and paint a fixed red-on-blue picture. RunChildInVirtualDesktop relaunches this
 * executable inside a Wine desktop through explorer.exe and gathers the key=value results the
 * child writes.
 */
#include "tests/graphics/engine_session.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "core/core_state.h"
#include "core/entry/api_entry.h"
#include "core/entry/window_modes.h"
#include "graphics/device_state.h"
#include "graphics/draw_screen.h"
#include "graphics/draw_settings.h"
#include "graphics/graph_load.h"
#include "graphics/graphics_start.h"
#include "graphics/screen_mode.h"
#include "image/raster_image.h"
#include "softrender/memimg_draw.h"

namespace quelt_test {

// All four settings are made before ApiStartEngine, and any negative start result is reduced to
// -1.
int StartEngineSession(const SessionOptions& options) {
  quelt::ApiSetWindowCaption(options.caption);
  quelt::SetWindowModeFlag(options.windowMode);
  quelt::ApiRequestScreenMode(options.width, options.height, options.bits, 0);
  quelt::SetHardwareDrawFlag(options.hardware);
  return quelt::ApiStartEngine() < 0 ? -1 : 0;
}

void StopEngineSession() {
  quelt::ApiStopEngine();
  quelt::ScreenState = quelt::ScreenStateRecord{};
}

std::string ReadEngineLog() {
  std::ifstream in("Log.txt", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A failed read gives an empty vector rather than the zero-filled one, so callers test empty().
std::vector<uint32_t> ReadBackScreen(int32_t width, int32_t height) {
  std::vector<uint32_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
  if (quelt::ReadBackDrawScreen(pixels.data(), width, height) < 0) pixels.clear();
  return pixels;
}

// For example, (1, 2, seed 0) gives r = 37, g = 106 and b = 2 * 13 + 64 = 90, then 91 with the low
// bit forced, so 0x256A5B. Stepping x changes red by the odd 37 and stepping y changes green by
// 53, so no two neighbours match. The forced bit keeps the colour from ever being black.
uint32_t PatternColour(int32_t x, int32_t y, uint32_t seed) {
  const uint32_t r = (static_cast<uint32_t>(x) * 37u + seed * 11u) & 0xFF;
  const uint32_t g = (static_cast<uint32_t>(y) * 53u + seed * 7u) & 0xFF;
  const uint32_t b = (static_cast<uint32_t>(x * y) * 13u + 64u) & 0xFF;
  return r << 16 | g << 8 | (b | 1u);
}

namespace {

// Writes colourAt(x, y) as 4 native-order bytes at offset y * pitch + x * 4 of an XRGB32 raster,
// makes a graph from it and frees the raster straight away. It returns -1 when the allocation
// fails, and otherwise the result of CreateGraphFromRaster.
template <typename ColourAt>
int32_t MakeGraphFromPicture(int32_t width, int32_t height, ColourAt colourAt) {
  quelt::RasterImage image{};
  if (quelt::AllocXrgb32Image(width, height, &image) < 0) return -1;
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) {
      const uint32_t colour = colourAt(x, y);
      std::memcpy(image.pixels + y * image.pitch + x * 4, &colour, 4);
    }
  const int32_t graph = quelt::CreateGraphFromRaster(&image, nullptr, 0, 0, 0);
  quelt::FreeRasterImage(&image);
  return graph;
}

}  // namespace

// Pattern pixels get an FF top byte; MakeSolidGraph stores the colour exactly as passed.
int32_t MakePatternGraph(int32_t width, int32_t height, uint32_t seed) {
  return MakeGraphFromPicture(width, height,
                              [seed](int32_t x, int32_t y) { return 0xFF000000u | PatternColour(x, y, seed); });
}

int32_t MakeSolidGraph(int32_t width, int32_t height, uint32_t colour) {
  return MakeGraphFromPicture(width, height, [colour](int32_t, int32_t) { return colour; });
}

std::vector<uint32_t> ErasePresentAndReadBack(uint32_t colour, int32_t* width, int32_t* height) {
  quelt::BackgroundColour = colour;
  quelt::SelectDrawScreen(quelt::DrawScreenBack);
  quelt::EraseDrawScreen();
  // Full screen on Direct3D discards the back buffer at each present: the engine keeps the
  // picture in its sub back buffer, as the window procedure and the front-screen timer do.
  quelt::CopySubBackBufferAndPresent();
  quelt::QueryScreenMode(width, height, nullptr);
  // The size comes from the current screen mode. The buffer is prefilled with a marker value, so
  // pixels the read leaves unwritten stand out; BackgroundColour stays set to colour afterwards.
  std::vector<uint32_t> pixels(static_cast<size_t>(*width) * static_cast<size_t>(*height), 0xDEADBEEF);
  if (quelt::ReadBackDrawScreen(pixels.data(), *width, *height) < 0) pixels.clear();
  return pixels;
}

std::map<std::string, int> RunChildInVirtualDesktop(const std::string& desktop, const std::string& childArgument,
                                                    const std::string& resultFile) {
  // Any old result file is deleted first, so it cannot end the wait early.
  std::remove(resultFile.c_str());
  char self[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, self, MAX_PATH);
  // CreateProcessA may write into its command-line buffer, which is why a mutable std::string is
  // passed through data().
  std::string command = "explorer.exe /desktop=" + desktop + ",1024x768 \"" + self + "\" " + childArgument;
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  std::map<std::string, int> values;
  if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
    return values;
  // Polls every 200 ms for up to 180000 ms, that is 3 minutes, until the child's result file
  // exists.
  for (int waited = 0; waited < 180000; waited += 200) {
    if (GetFileAttributesA(resultFile.c_str()) != INVALID_FILE_ATTRIBUTES) break;
    Sleep(200);
  }
  // The desktop ends with its last window; a desktop still up after that is ended here.
  if (WaitForSingleObject(process.hProcess, 10000) != WAIT_OBJECT_0) TerminateProcess(process.hProcess, 0);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  std::ifstream in(resultFile);
  std::string line;
  // Lines without '=' are skipped; atoi turns a non-numeric value into 0.
  while (std::getline(in, line)) {
    const size_t eq = line.find('=');
    if (eq != std::string::npos) values[line.substr(0, eq)] = std::atoi(line.c_str() + eq + 1);
  }
  return values;
}

// Erases the whole draw screen blue, opens the clip to 640 x 480 and fills the top-left 320 x 240
// red. The software renderer also gets the red quarter cleared straight into ScreenMemImg.
void DrawRedQuarterOnBlue(int32_t hardware) {
  quelt::BackgroundColour = 0x0000FF;
  quelt::EraseDrawScreen();
  quelt::SetDrawClipRect(0, 0, 640, 480);
  quelt::FillRectDirect3D(0, 0, 320, 240, quelt::MakeScreenColourCode(255, 0, 0));
  if (!hardware) {
    const quelt::IntRect quarter{0, 0, 320, 240};
    quelt::ClearMemImg(&quelt::ScreenMemImg, &quarter, quelt::MakeScreenColourCode(255, 0, 0));
  }
}

}  // namespace quelt_test
