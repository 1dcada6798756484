#pragma once
// Reading what the display shows, for tests that judge a window by its pixels on screen.
#include <windows.h>

#include <cstdint>
#include <vector>

namespace quelt_test {

// The top-left width x height of the window's client area as the display shows it, row after
// row, as 0x00RRGGBB; empty where the screen cannot be read.
std::vector<uint32_t> CaptureClient(HWND window, int32_t width, int32_t height);

}  // namespace quelt_test
