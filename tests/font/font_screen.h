#pragma once
// The font tests' screen: a 600 x 600 session whose back screen starts erased, read back whole.
#include <cstdint>
#include <vector>

#include "core/core_state.h"
#include "graphics/draw_screen.h"
#include "graphics/draw_settings.h"
#include "tests/graphics/engine_session.h"

namespace font_test {

inline constexpr int32_t kScreen = 600;

inline std::vector<uint32_t> ReadBack() { return quelt_test::ReadBackScreen(kScreen, kScreen); }

inline void Erase() {
  quelt::BackgroundColour = 0x102030;
  quelt::SelectDrawScreen(quelt::DrawScreenBack);
  quelt::EraseDrawScreen();
}

// A session on one back end with its back screen erased; false when the engine did not start.
inline bool StartErasedSession(int32_t hardware, const char* caption) {
  quelt_test::SessionOptions options{caption};
  options.hardware = hardware;
  if (quelt_test::StartEngineSession(options) != 0) return false;
  Erase();
  return true;
}

}  // namespace font_test
