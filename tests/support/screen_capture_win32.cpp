/*
 * Copies the window's client area from the screen into a top-down 32-bit DIB section and returns
 * its pixels as 0x00RRGGBB, or an empty vector when any step fails.
 */
#include "support/screen_capture_win32.h"

namespace quelt_test {

std::vector<uint32_t> CaptureClient(HWND window, int32_t width, int32_t height) {
  std::vector<uint32_t> pixels;
  POINT origin{0, 0};
  // This returns before any device context is taken, so the failure path has nothing to release.
  if (!ClientToScreen(window, &origin)) return pixels;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  // A negative height makes the DIB top-down, so the first row in the result is the top row of the
  // client area.
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (bitmap != nullptr) {
    HGDIOBJ old = SelectObject(memory, bitmap);
    if (BitBlt(memory, 0, 0, width, height, screen, origin.x, origin.y, SRCCOPY)) {
      const uint32_t* p = static_cast<const uint32_t*>(bits);
      pixels.assign(p, p + static_cast<size_t>(width) * height);
      // The top byte of each pixel is cleared so that captured values compare equal to plain
      // 0x00RRGGBB colours.
      for (uint32_t& v : pixels) v &= 0xFFFFFF;
    }
    SelectObject(memory, old);
    DeleteObject(bitmap);
  }
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return pixels;
}

}  // namespace quelt_test
