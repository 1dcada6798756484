// Handles across the engine's life: a stop and a new start, and a screen-mode change that
// ends and starts graphics (and with them the fonts) in a running engine. A handle of the
// earlier run names nothing afterwards, even where a new record now sits in its slot, and
// using or deleting it leaves the new record alone.
#include <windows.h>

#include <gtest/gtest.h>

#include "core/core_state.h"
#include "core/entry/api_entry.h"
#include "font/font_table.h"
#include "graphics/graph_table.h"
#include "graphics/screen_mode.h"
#include "tests/graphics/engine_session.h"

namespace {

using namespace quelt;
using quelt_test::SessionOptions;
using quelt_test::StartEngineSession;
using quelt_test::StopEngineSession;

// A 64 x 48 session on the given back end.
SessionOptions SmallSession(const char* caption, int32_t hardware = 0) {
  SessionOptions options{caption};
  options.hardware = hardware;
  options.width = 64;
  options.height = 48;
  return options;
}

int32_t MakeFont(int32_t size) { return CreateFontToHandle(nullptr, size, -1, 0, -1, -1, 0, -1, -1); }

// A stale font handle refused by every font entry, and the live one untouched.
void ExpectStaleFont(int32_t stale, int32_t live) {
  EXPECT_NE(stale, live);
  EXPECT_EQ(IsLiveFontHandle(stale), 0);
  EXPECT_EQ(QueryFontSize(stale), -1);
  EXPECT_EQ(SetFontCharSpacing(3, stale), -1);
  EXPECT_EQ(DrawTextWithFont(0, 0, "x", 0xFFFFFF, stale, 0, 0), -1);
  EXPECT_EQ(ReleaseFontHandle(stale), -1);
  EXPECT_EQ(IsLiveFontHandle(live), 1);
  EXPECT_EQ(DrawTextWithFont(0, 0, "x", 0xFFFFFF, live, 0, 0), 0);
}

void RestartCase(int32_t hardware, const char* caption) {
  const SessionOptions options = SmallSession(caption, hardware);
  ASSERT_EQ(StartEngineSession(options), 0);
  const int32_t firstFont = MakeFont(20);
  const int32_t firstGraph = quelt_test::MakeSolidGraph(4, 4, 0x804020);
  ASSERT_GE(firstFont, 0);
  ASSERT_GE(firstGraph, 0);
  StopEngineSession();
  EXPECT_EQ(IsLiveFontHandle(firstFont), 0);
  EXPECT_EQ(IsGraphHandleValid(firstGraph), 0);

  ASSERT_EQ(StartEngineSession(options), 0);
  const int32_t secondFont = MakeFont(20);
  const int32_t secondGraph = quelt_test::MakeSolidGraph(4, 4, 0x804020);
  ASSERT_GE(secondFont, 0);
  ASSERT_GE(secondGraph, 0);
  ExpectStaleFont(firstFont, secondFont);
  EXPECT_NE(firstGraph, secondGraph);
  EXPECT_EQ(ReleaseGraphHandle(firstGraph), -1);
  EXPECT_EQ(IsGraphHandleValid(secondGraph), 1);
  StopEngineSession();
}

TEST(EngineRestart, HandlesOfAnEarlierRunNameNothingOnDirect3D) { RestartCase(1, "restart-d3d"); }
TEST(EngineRestart, HandlesOfAnEarlierRunNameNothingOnSoftware) { RestartCase(0, "restart-soft"); }

// The window closed by the user while another message waits behind the close: the run ends
// as the pump reports it, and nothing of that end reaches the next run in this thread.
TEST(EngineRestart, AWindowClosedWhileMessagesWaitLeavesNoQuitForTheNextRun) {
  const SessionOptions options = SmallSession("restart-closed");
  ASSERT_EQ(StartEngineSession(options), 0);
  PostMessageA(static_cast<HWND>(MainWindowHandle), WM_CLOSE, 0, 0);
  PostThreadMessageA(GetCurrentThreadId(), WM_APP + 1, 0, 0);
  PostThreadMessageA(GetCurrentThreadId(), WM_APP + 2, 0, 0);
  int pumps = 0;
  while (ApiPumpMessages() == 0 && pumps < 100) ++pumps;
  EXPECT_EQ(QuitFlag, 1);
  StopEngineSession();
  // The closed window's quit stays queued for the program's own loop...
  MSG message{};
  EXPECT_TRUE(PeekMessageA(&message, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE));

  // ...and the next run takes it back before its first pump.
  ASSERT_EQ(StartEngineSession(options), 0);
  EXPECT_FALSE(PeekMessageA(&message, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE));
  EXPECT_EQ(QuitFlag, 0);
  EXPECT_EQ(ApiPumpMessages(), 0);
  StopEngineSession();
  // The second run's window went with its stop, so a third start is no double start.
  EXPECT_EQ(FindWindowA("restart-closed", nullptr), nullptr);
  ASSERT_EQ(StartEngineSession(options), 0);
  StopEngineSession();
}

// A program that ends its loop with a quit of its own: the pump reports it and drops the
// stop's close, yet the stop still ends the window.
TEST(EngineRestart, AQuitPostedByTheProgramStillLetsTheStopEndTheWindow) {
  const SessionOptions options = SmallSession("restart-quit");
  ASSERT_EQ(StartEngineSession(options), 0);
  PostQuitMessage(0);
  int pumps = 0;
  while (ApiPumpMessages() == 0 && pumps < 100) ++pumps;
  EXPECT_EQ(QuitFlag, 1);
  StopEngineSession();
  EXPECT_EQ(FindWindowA("restart-quit", nullptr), nullptr);
  ASSERT_EQ(StartEngineSession(options), 0);
  EXPECT_EQ(ApiPumpMessages(), 0);
  StopEngineSession();
}

// A screen-mode change deletes every font; the handles it deleted stay dead while new fonts
// fill their slots again.
TEST(EngineRestart, FontsDeletedByAScreenModeChangeStayDead) {
  const SessionOptions options = SmallSession("restart-mode");
  ASSERT_EQ(StartEngineSession(options), 0);
  const int32_t before = MakeFont(20);
  ASSERT_GE(before, 0);
  ASSERT_EQ(ApiRequestScreenMode(80, 60, 32, 0), 0);
  EXPECT_EQ(IsLiveFontHandle(before), 0);
  for (int32_t i = 0; i < 3; ++i) {
    const int32_t after = MakeFont(20);
    ASSERT_GE(after, 0);
    ExpectStaleFont(before, after);
  }
  StopEngineSession();
}

}  // namespace
