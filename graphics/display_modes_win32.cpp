/*
 * Keeps a process-heap list of the display modes that EnumDisplaySettingsA reports, built on first
 * use by CountDisplayModes and rebuilt from scratch by BuildDisplayModeList, which frees the old
 * list first.
 */
#include <windows.h>

#include "graphics/screen_mode.h"

namespace quelt {

namespace {
DisplayModeEntry* DisplayModes = nullptr;
int32_t DisplayModeCount = 0;

constexpr DWORD DevModeSize = 156;
static_assert(sizeof(DEVMODEA) >= DevModeSize);

bool EnumerateMode(void*, int32_t index, DisplayModeEntry* out) {
  DEVMODEA mode;
  ZeroMemory(&mode, sizeof mode);
  mode.dmSize = DevModeSize;
  // EnumDisplaySettingsA returns zero past the last mode index, so false reports that no entry
  // exists there.
  if (EnumDisplaySettingsA(nullptr, static_cast<DWORD>(index), &mode) == 0) return false;
  *out = {static_cast<int32_t>(mode.dmPelsWidth), static_cast<int32_t>(mode.dmPelsHeight),
          static_cast<int32_t>(mode.dmBitsPerPel), static_cast<int32_t>(mode.dmDisplayFrequency)};
  return true;
}

DisplayModeEntry* AllocateModes(int32_t count) {
  return static_cast<DisplayModeEntry*>(
      HeapAlloc(GetProcessHeap(), 0, sizeof(DisplayModeEntry) * static_cast<size_t>(count)));
}
}  // namespace

void FreeDisplayModeList() {
  // HeapFree pairs with the HeapAlloc in AllocateModes; the null pointer then lets
  // CountDisplayModes build the list again.
  if (DisplayModes != nullptr) HeapFree(GetProcessHeap(), 0, DisplayModes);
  DisplayModes = nullptr;
  DisplayModeCount = 0;
}

int BuildDisplayModeList() {
  FreeDisplayModeList();
  DisplayModeCount = CollectDisplayModes(EnumerateMode, nullptr, AllocateModes, &DisplayModes);
  return 0;
}

int32_t CountDisplayModes() {
  if (DisplayModes == nullptr) BuildDisplayModeList();
  return DisplayModeCount;
}

DisplayModeEntry* GetDisplayModeEntry(DisplayModeEntry* out, int32_t index) {
  const int32_t count = CountDisplayModes();
  // Any index outside the list, such as 5 with five modes, yields an entry whose four fields are
  // all -1.
  if (index < 0 || index >= count) {
    *out = {-1, -1, -1, -1};
  } else {
    *out = DisplayModes[index];
  }
  return out;
}

bool ScreenSizeIsADisplayMode() {
  int32_t width = 0;
  int32_t height = 0;
  QueryScreenSizeOrDefault(&width, &height);
  const int32_t count = CountDisplayModes();
  // Only width and height are compared, so any depth or refresh rate matches.
  for (int32_t i = 0; i < count; ++i)
    if (DisplayModes[i].width == width && DisplayModes[i].height == height) return true;
  return false;
}

}  // namespace quelt
