// Text drawn while the window is inactive, where the waits inside the draw serve the
// window's messages: fonts made again or ended there must not leave the draw on their old
// records.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/core_state.h"
#include "core/window_hooks.h"
#include "font/font_table.h"
#include "graphics/device_state.h"
#include "graphics/draw_screen.h"
#include "graphics/draw_settings.h"
#include "graphics/screen_mode.h"
#include "tests/font/font_screen.h"
#include "tests/graphics/engine_session.h"

namespace {

using namespace quelt;

using namespace font_test;

// The wait before a text draw can come back with the window still inactive (a quit is
// pending), and then every glyph drawn from the texture cache waits again; the messages
// served there may make every font again (a device restoration) or end them all. The rest
// of the string is drawn from the font as it is then (the glyph whose draw found its cache
// graph gone is lost), or the draw stops.
struct WaitInsideString {
  static inline int calls = 0;
  // 1 makes every font again, 2 ends them all, 3 measures another string in `font`
  static inline int action = 0;
  static inline int at = 3;  // the text draw's own wait and the first glyph's come before
  static inline int32_t font = -1;
  static void Run() {
    if (++calls < at) return;
    WindowActiveFlag = 1;
    if (action == 1) RecreateAllFonts();
    if (action == 2) EndFontSystem();
    if (action == 3)
      DrawTextThroughGlyphCache(0, 0, 0, 0, 1.0, 1.0, "zyxwvuts", 0, nullptr, nullptr, 1, font, 0, -1, 0, nullptr);
  }
};

TEST(FontDraw, FontsMadeAgainOrEndedInsideAStringLeaveTheDrawWhole) {
  ASSERT_TRUE(StartErasedSession(1, "font-wait-inside"));
  const char* const text = "ABCDEFGH";
  const int32_t font = CreateFontToHandle(nullptr, 20, -1, -1, -1, -1, 0, -1, -1);
  ASSERT_GE(font, 0);
  ASSERT_EQ(DrawTextWithFont(10, 10, text, 0xFFFFFF, font, 0, 0), 0);
  FlushVertexBatch();
  const std::vector<uint32_t> expected = ReadBack();
  const auto kept = MainWindowHooks.waitWhileInactive;
  MainWindowHooks.waitWhileInactive = WaitInsideString::Run;

  Erase();
  WaitInsideString::calls = 0;
  WaitInsideString::action = 1;
  WindowActiveFlag = 0;
  EXPECT_EQ(DrawTextWithFont(10, 10, text, 0xFFFFFF, font, 0, 0), 0);
  WindowActiveFlag = 1;
  EXPECT_EQ(WaitInsideString::calls, 3);
  EXPECT_EQ(IsLiveFontHandle(font), 1);
  FlushVertexBatch();
  const std::vector<uint32_t> remade = ReadBack();
  ASSERT_EQ(remade.size(), expected.size());
  const int32_t firstEnd = 10 + DrawTextThroughGlyphCache(0, 0, 0, 0, 1.0, 1.0, "A", 0, nullptr, nullptr, 1, font, 0,
                                                          -1, 0, nullptr);
  const int32_t secondEnd = 10 + DrawTextThroughGlyphCache(0, 0, 0, 0, 1.0, 1.0, "AB", 0, nullptr, nullptr, 1, font, 0,
                                                           -1, 0, nullptr);
  int32_t wrong = 0;
  for (int32_t y = 0; y < kScreen; ++y)
    for (int32_t x = 0; x < kScreen; ++x) {
      const size_t i = static_cast<size_t>(y) * kScreen + x;
      if ((x < firstEnd || x >= secondEnd) && remade[i] != expected[i]) ++wrong;
    }
  EXPECT_EQ(wrong, 0);
  Erase();
  ASSERT_EQ(DrawTextWithFont(10, 10, text, 0xFFFFFF, font, 0, 0), 0);
  FlushVertexBatch();
  EXPECT_EQ(ReadBack(), expected);

  // Program code run inside a glyph's wait (an activation or restore hook) that measures
  // or draws text of its own leaves the string it interrupts as it was.
  Erase();
  WaitInsideString::calls = 0;
  WaitInsideString::action = 3;
  WaitInsideString::font = font;
  WindowActiveFlag = 0;
  EXPECT_EQ(DrawTextWithFont(10, 10, text, 0xFFFFFF, font, 0, 0), 0);
  WindowActiveFlag = 1;
  FlushVertexBatch();
  EXPECT_EQ(ReadBack(), expected);

  WaitInsideString::calls = 0;
  WaitInsideString::action = 2;
  WindowActiveFlag = 0;
  EXPECT_EQ(DrawTextWithFont(10, 40, text, 0xFFFFFF, font, 0, 0), 0);
  WindowActiveFlag = 1;
  EXPECT_EQ(IsLiveFontHandle(font), 0);
  EXPECT_EQ(FontTable.table.count, 0);

  // With a blend graph selected, switching it off for the glyphs waits before the first
  // glyph, and putting it back waits after the last.
  const int32_t blend = quelt_test::MakeSolidGraph(64, 64, 0xFFFFFF);
  ASSERT_GE(blend, 0);
  for (const int at : {2, 4, 5}) {
    for (const int action : {1, 2}) {
      const int32_t again = CreateFontToHandle(nullptr, 20, -1, -1, -1, -1, 0, -1, -1);
      ASSERT_GE(again, 0);
      ASSERT_EQ(SetBlendImageGraph(blend, 128, 32), 0);
      WaitInsideString::calls = 0;
      WaitInsideString::at = at;
      WaitInsideString::action = action;
      WindowActiveFlag = 0;
      const int result = DrawTextWithFont(10, 70, "AB", 0xFFFFFF, again, 0, 0);
      WindowActiveFlag = 1;
      EXPECT_TRUE(result == 0 || result == -1) << at << " " << action;
      EXPECT_EQ(WaitInsideString::calls, at) << action;
      EXPECT_EQ(IsLiveFontHandle(again), action == 1 ? 1 : 0) << at;
      EXPECT_EQ(DrawSettings.blendGraph, blend);
      ASSERT_EQ(SetBlendImageGraph(-1, 0, 0), 0);
      ReleaseFontHandle(again);
    }
  }
  WaitInsideString::at = 3;

  MainWindowHooks.waitWhileInactive = kept;
  quelt_test::StopEngineSession();
}

}  // namespace
