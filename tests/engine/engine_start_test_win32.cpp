// Start-up, the pump and shutdown inside the test process: closing, restoring what the
// engine changed, window-mode switching and the window procedure's bookkeeping.
#include <windows.h>
#include <mmsystem.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "core/core_state.h"
#include "core/engine_state.h"
#include "core/entry/api_entry.h"
#include "core/entry/main_window.h"
#include "core/entry/window_modes.h"
#include "core/entry/window_proc_win32.h"
#include "file/file_access.h"
#include "graphics/draw_screen.h"
#include "graphics/draw_settings.h"
#include "graphics/screen_mode.h"
#include "sound/music.h"

namespace quelt {
namespace {

constexpr const char* Caption = "QueltEngineStartTest";

class EngineStartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ApiEnableLogFile(1);
    ApiChangeWindowMode(1);
    ApiRequestScreenMode(320, 200, 32, 60);
    ApiSetWindowCaption(Caption);
  }
  void TearDown() override {
    ApiStopEngine();
    WindowSettings.closeBlocked = 0;
  }
  HWND Window() const { return static_cast<HWND>(MainWindowHandle); }
};

TEST_F(EngineStartTest, ClosingMakesTheNextPumpReturnMinusOneAndStopCleansUp) {
  ASSERT_EQ(ApiStartEngine(), 0);
  EXPECT_EQ(EngineInitialised, 1);
  EXPECT_EQ(EngineStartingUp, 0);
  const HWND window = Window();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(ApiStartEngine(), 0);  // already running: nothing is made again
  EXPECT_EQ(MainWindowHandle, window);
  EXPECT_EQ(ApiPumpMessages(), 0);

  PostMessageA(window, WM_CLOSE, 0, 0);
  EXPECT_EQ(ApiPumpMessages(), -1);
  EXPECT_EQ(WindowDestroyedFlag, 1);
  EXPECT_EQ(ApiPumpMessages(), -1);
  EXPECT_EQ(ApiStopEngine(), 0);
  EXPECT_EQ(EngineInitialised, 0);
  EXPECT_EQ(MainWindowHandle, nullptr);
  EXPECT_EQ(FindWindowA(Caption, nullptr), nullptr);
  WNDCLASSA registered{};
  EXPECT_EQ(GetClassInfoA(GetModuleHandleA(nullptr), Caption, &registered), FALSE);
}

TEST_F(EngineStartTest, StopRestoresScreenSaverAndStartDirectory) {
  char start_directory[MAX_PATH] = {};
  GetCurrentDirectoryA(sizeof start_directory, start_directory);
  for (BOOL before : {FALSE, TRUE}) {
    SystemParametersInfoA(SPI_SETSCREENSAVEACTIVE, before, nullptr, 0);
    ASSERT_EQ(ApiStartEngine(), 0);
    BOOL during = TRUE;
    SystemParametersInfoA(SPI_GETSCREENSAVEACTIVE, 0, &during, 0);
    EXPECT_FALSE(during);
    CreateDirectoryA("elsewhere", nullptr);
    SetCurrentDirectoryA("elsewhere");
    ApiStopEngine();
    BOOL after = !before;
    SystemParametersInfoA(SPI_GETSCREENSAVEACTIVE, 0, &after, 0);
    EXPECT_EQ(after, before);
    char now[MAX_PATH] = {};
    GetCurrentDirectoryA(sizeof now, now);
    EXPECT_STREQ(now, start_directory);
  }
}

// A start folder longer than StartDirectory holds leaves it empty, never unterminated.
TEST_F(EngineStartTest, AStartFolderTooLongForItsBufferIsNotKept) {
  constexpr size_t kFolderLength = 258;
  char start_directory[MAX_PATH] = {};
  GetCurrentDirectoryA(sizeof start_directory, start_directory);
  std::string folder = start_directory;
  while (folder.size() < kFolderLength) {
    folder += '\\';
    folder += std::string(std::min<size_t>(40, kFolderLength - folder.size()), 'd');
    if (folder.back() == '\\') folder.back() = 'd';
    CreateDirectoryA(folder.c_str(), nullptr);
  }
  ASSERT_EQ(folder.size(), kFolderLength);
  ASSERT_TRUE(SetCurrentDirectoryA(folder.c_str()));
  PlainFileAccessSwitch = 1;
  const int started = ApiStartEngine();
  const size_t kept = strnlen(StartDirectory, sizeof StartDirectory);
  ApiStopEngine();
  PlainFileAccessSwitch = 0;
  SetCurrentDirectoryA(start_directory);
  EXPECT_EQ(started, 0);
  EXPECT_EQ(kept, 0u);
}

TEST_F(EngineStartTest, WindowModeSwitchReturnsWithoutADisplayChange) {
  // The desktop's own size: the one mode every display offers for full screen.
  const int width = GetSystemMetrics(SM_CXSCREEN);
  const int height = GetSystemMetrics(SM_CYSCREEN);
  ApiRequestScreenMode(width, height, 32, 60);
  ASSERT_EQ(ApiStartEngine(), 0);
  const DWORD start = timeGetTime();
  EXPECT_EQ(ApiChangeWindowMode(0), 0);
  EXPECT_EQ(WindowModeFlag, 0);
  const auto style = static_cast<DWORD>(GetWindowLongA(Window(), GWL_STYLE));
  EXPECT_EQ(style & (WS_POPUP | WS_CAPTION), static_cast<DWORD>(WS_POPUP));
  EXPECT_EQ(ApiChangeWindowMode(1), 0);
  EXPECT_EQ(WindowModeFlag, 1);
  const DWORD switches = timeGetTime() - start;
  RECT client{};
  GetClientRect(Window(), &client);
  EXPECT_EQ(client.right, width);
  EXPECT_EQ(client.bottom, height);
  // A window larger than the desktop is moved so its client area starts on screen.
  EXPECT_GE(WindowArea.left, 0);
  EXPECT_GE(WindowArea.top, 0);
  // Each switch waits for the display at most about two seconds beyond its own work, the
  // screen's re-creation, which a loaded machine can make slow: that work is timed alone.
  const DWORD restartStart = timeGetTime();
  ChangeScreenMode(-1, -1, -1, 1, -1);
  const DWORD restart = timeGetTime() - restartStart;
  EXPECT_LT(switches, 2 * (DisplayChangeWaitMs + restart) + 2000) << "one screen re-creation took " << restart << " ms";
}

TEST_F(EngineStartTest, BlockedCloseIsRefusedUntilShutdown) {
  WindowSettings.closeBlocked = 1;
  ASSERT_EQ(ApiStartEngine(), 0);
  SendMessageA(Window(), WM_CLOSE, 0, 0);
  EXPECT_EQ(EndingState, 4);
  EXPECT_TRUE(IsWindow(Window()));
  EXPECT_EQ(ApiPumpMessages(), 0);
  EXPECT_EQ(ApiStopEngine(), 0);  // shutdown's own close is let through
  EXPECT_EQ(FindWindowA(Caption, nullptr), nullptr);
}

TEST_F(EngineStartTest, WindowProcedureCountsWheelAndLogsClicks) {
  ASSERT_EQ(ApiStartEngine(), 0);
  SendMessageA(Window(), WM_MOUSEWHEEL, MAKEWPARAM(0, 120), 0);
  SendMessageA(Window(), WM_MOUSEWHEEL, MAKEWPARAM(0, 0), 0);
  SendMessageA(Window(), WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-240)), 0);
  EXPECT_EQ(CoreRun.wheelCount, -1);
  for (int i = 0; i < 33; ++i) SendMessageA(Window(), WM_RBUTTONDOWN, 0, 0);
  SendMessageA(Window(), WM_MOUSEMOVE, 0, 0);
  EXPECT_EQ(CoreRun.mouseClickCount, 32);
  EXPECT_EQ(CoreRun.mouseClicks[31].button, 2);
}

DWORD WINAPI StopFromAnotherThread(void* result) {
  *static_cast<int*>(result) = ApiStopEngine();
  return 0;
}

DWORD WINAPI EndAfterDeadline(void* what) {
  Sleep(20000);
  std::fputs(what != nullptr ? static_cast<const char*>(what) : "a stop from another thread never returned\n",
             stderr);
  std::fflush(nullptr);
  ExitProcess(3);
}

TEST_F(EngineStartTest, StopFromAnotherThreadWhileTheWindowThreadPumpsIsRefused) {
  ASSERT_EQ(ApiStartEngine(), 0);
  const HANDLE watchdog = CreateThread(nullptr, 0, EndAfterDeadline, nullptr, 0, nullptr);
  int result = 0;
  const HANDLE stopper = CreateThread(nullptr, 0, StopFromAnotherThread, &result, 0, nullptr);
  ASSERT_NE(stopper, nullptr);
  while (WaitForSingleObject(stopper, 0) == WAIT_TIMEOUT) {
    ApiPumpMessages();
    Sleep(1);
  }
  TerminateThread(watchdog, 0);
  CloseHandle(watchdog);
  CloseHandle(stopper);
  EXPECT_EQ(result, -1);
  EXPECT_EQ(EngineInitialised, 1);
  EXPECT_TRUE(IsWindow(Window()));
  EXPECT_EQ(ApiPumpMessages(), 0);
  EXPECT_EQ(ApiStopEngine(), 0);
  EXPECT_EQ(FindWindowA(Caption, nullptr), nullptr);
}

DWORD WINAPI WaitWhileInactiveOnAnotherThread(void*) {
  WaitWhileInactive();
  return 0;
}

// The inactive wait belongs to the window's thread: another thread that draws or reads keys
// while the window is away goes on, and never runs the window's pump beside it.
TEST_F(EngineStartTest, OnlyTheWindowThreadWaitsWhileTheWindowIsInactive) {
  ASSERT_EQ(ApiStartEngine(), 0);
  WindowActiveFlag = 0;
  const HANDLE waiter = CreateThread(nullptr, 0, WaitWhileInactiveOnAnotherThread, nullptr, 0, nullptr);
  ASSERT_NE(waiter, nullptr);
  const DWORD waited = WaitForSingleObject(waiter, 2000);
  WindowActiveFlag = 1;
  WaitForSingleObject(waiter, INFINITE);
  CloseHandle(waiter);
  EXPECT_EQ(waited, WAIT_OBJECT_0);
}

// A program's message hook may end the engine from inside the pump, on a message of its
// own or on the window's close. The shutdown then pumps the window itself, and the close it
// posts comes back through the same hook: that second stop must not start a shutdown of
// its own, which would wait for a close only the first hook's return lets through.
struct StopInHook {
  static inline UINT trigger = 0;
  static inline int calls = 0;
  static inline int result = 99;
  static void Run(void*, uint32_t message, uintptr_t, intptr_t) {
    if (message != trigger) return;
    const int call = ++calls;
    const int stopped = ApiStopEngine();
    if (call == 1) result = stopped;
  }
};

TEST_F(EngineStartTest, StopFromTheMessageHookEndsTheEngineOnce) {
  static char what[] = "a stop from the message hook never returned\n";
  const HANDLE watchdog = CreateThread(nullptr, 0, EndAfterDeadline, what, 0, nullptr);
  for (const UINT trigger : {static_cast<UINT>(WM_APP + 7), static_cast<UINT>(WM_CLOSE)}) {
    ASSERT_EQ(ApiStartEngine(), 0);
    StopInHook::trigger = trigger;
    StopInHook::calls = 0;
    StopInHook::result = 99;
    WindowSettings.userMessageHook = StopInHook::Run;
    PostMessageA(Window(), trigger, 0, 0);
    EXPECT_EQ(ApiPumpMessages(), -1) << trigger;
    WindowSettings.userMessageHook = nullptr;
    EXPECT_GE(StopInHook::calls, 1) << trigger;
    EXPECT_EQ(StopInHook::result, 0) << trigger;
    EXPECT_EQ(EngineInitialised, 0) << trigger;
    EXPECT_EQ(FindWindowA(Caption, nullptr), nullptr) << trigger;
    // The engine starts and stops again as after any stop.
    ASSERT_EQ(ApiStartEngine(), 0);
    EXPECT_EQ(ApiPumpMessages(), 0);
    EXPECT_EQ(ApiStopEngine(), 0);
  }
  TerminateThread(watchdog, 0);
  CloseHandle(watchdog);
}

// A program's message hook sees the window's first messages while the engine is still
// starting; a start asked for there finds the engine on its way up and leaves it so.
struct StartInHook {
  static inline int calls = 0;
  static inline int result = 99;
  static void Run(void*, uint32_t message, uintptr_t, intptr_t) {
    if (message != WM_SHOWWINDOW || calls++ != 0) return;
    result = ApiStartEngine();
  }
};

TEST_F(EngineStartTest, StartFromTheMessageHookDuringTheStartLeavesThatStartAlone) {
  StartInHook::calls = 0;
  WindowSettings.userMessageHook = StartInHook::Run;
  const int started = ApiStartEngine();
  WindowSettings.userMessageHook = nullptr;
  ASSERT_EQ(started, 0);
  EXPECT_GE(StartInHook::calls, 1);
  EXPECT_EQ(StartInHook::result, 0);
  EXPECT_EQ(EngineInitialised, 1);
  EXPECT_EQ(QuitFlag, 0);
  EXPECT_NE(IsWindow(Window()), FALSE);
  EXPECT_EQ(ApiPumpMessages(), 0);
  EXPECT_EQ(ApiStopEngine(), 0);
  EXPECT_EQ(FindWindowA(Caption, nullptr), nullptr);
}

// The current music is the first thing the shutdown ends, while graphics still run: a MIDI
// music's stop pumps the window, and what a program's message hook does there may still
// draw.
struct MusicStopProbe {
  static constexpr UINT trigger = WM_APP + 11;
  static inline int seen = 0;
  static inline int32_t graphicsRunning = -1;
  static void Run(void*, uint32_t message, uintptr_t, intptr_t) {
    if (message != trigger) return;
    ++seen;
    graphicsRunning = ScreenState.started;
  }
};

TEST_F(EngineStartTest, TheCurrentMusicStopsBeforeGraphicsEnd) {
  ASSERT_EQ(ApiStartEngine(), 0);
  const int32_t music = AddMusicData();
  ASSERT_NE(music, -1);
  Music.currentMusic = music;
  Music.currentIsSound = 0;
  WindowSettings.userMessageHook = MusicStopProbe::Run;
  PostMessageA(Window(), MusicStopProbe::trigger, 0, 0);
  EXPECT_EQ(ApiStopEngine(), 0);
  WindowSettings.userMessageHook = nullptr;
  EXPECT_EQ(MusicStopProbe::seen, 1);
  EXPECT_EQ(MusicStopProbe::graphicsRunning, 1);
  EXPECT_EQ(Music.currentMusic, 0);
}

TEST_F(EngineStartTest, WindowModeValuesOtherThanZeroAndOneAreRefused) {
  for (int32_t mode : {2, -1, 7}) {
    EXPECT_EQ(ApiChangeWindowMode(mode), -1) << mode;
    EXPECT_EQ(SetWindowModeFlag(mode), -1) << mode;
    EXPECT_EQ(WindowModeFlag, 1) << mode;
  }
  ASSERT_EQ(ApiStartEngine(), 0);
  EXPECT_EQ(ApiChangeWindowMode(2), -1);
  EXPECT_EQ(WindowModeFlag, 1);
  EXPECT_TRUE(IsWindow(Window()));
}

LRESULT CALLBACK RefuseEngineWindow(int code, WPARAM w_param, LPARAM l_param) {
  if (code == HCBT_CREATEWND) {
    char name[256] = {};
    GetClassNameA(reinterpret_cast<HWND>(w_param), name, sizeof name);
    if (std::string(name) == Caption) return 1;
  }
  return CallNextHookEx(nullptr, code, w_param, l_param);
}

TEST_F(EngineStartTest, FailedWindowCreationUnregistersTheClassForTheNextStart) {
  const HHOOK hook = SetWindowsHookExA(WH_CBT, RefuseEngineWindow, nullptr, GetCurrentThreadId());
  ASSERT_NE(hook, nullptr);
  EXPECT_EQ(ApiStartEngine(), -1);
  UnhookWindowsHookEx(hook);
  WNDCLASSA registered{};
  EXPECT_EQ(GetClassInfoA(GetModuleHandleA(nullptr), Caption, &registered), FALSE);
  EXPECT_EQ(ApiStartEngine(), 0);
  EXPECT_TRUE(IsWindow(Window()));
}

TEST_F(EngineStartTest, MovingTheWindowReappliesTheDrawArea) {
  ASSERT_EQ(ApiStartEngine(), 0);
  SelectDrawScreen(DrawScreenFront);
  ASSERT_EQ(SetDrawClipRect(10, 20, 100, 150), 0);
  DrawSettings.ClipRect = {0, 0, 5, 5};  // as left behind by a target of another size
  SendMessageA(Window(), WM_MOVE, 0, MAKELPARAM(50, 60));
  EXPECT_EQ(WindowArea.left, 50);
  EXPECT_EQ(WindowArea.top, 60);
  EXPECT_EQ(DrawSettings.ClipRect.x1, 10);
  EXPECT_EQ(DrawSettings.ClipRect.y1, 20);
  EXPECT_EQ(DrawSettings.ClipRect.x2, 100);
  EXPECT_EQ(DrawSettings.ClipRect.y2, 150);
}

int RestoreCalls = 0;
void CountRestore() { ++RestoreCalls; }

TEST_F(EngineStartTest, FullScreenActivationRestoresAndDeactivationWithoutRestoreHookCloses) {
  ApiRequestScreenMode(GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN), 32, 60);
  ASSERT_EQ(ApiStartEngine(), 0);
  ASSERT_EQ(ApiChangeWindowMode(0), 0);
  ASSERT_NE(GetHardwareDrawFlag(), 0);
  // The top rows of a full-screen Direct3D screen stand for the menu bar.
  EXPECT_EQ(SendMessageA(Window(), WM_NCHITTEST, 0, MAKELPARAM(100, 3)), HTMENU);
  EXPECT_NE(SendMessageA(Window(), WM_NCHITTEST, 0, MAKELPARAM(100, 40)), HTMENU);

  // The restoration refills the graphs through the restore hook once.
  SetGraphRestoreHook(CountRestore);
  RestoreCalls = 0;
  SendMessageA(Window(), WM_ACTIVATE, WA_ACTIVE, 0);
  EXPECT_EQ(RestoreCalls, 1);
  SetGraphRestoreHook(nullptr);

  const GraphRestoreHookFn hook = DrawSettings.GraphRestoreHook;
  DrawSettings.GraphRestoreHook = nullptr;
  SendMessageA(Window(), WM_ACTIVATE, WA_INACTIVE, 0);
  DrawSettings.GraphRestoreHook = hook;
  EXPECT_EQ(WindowClosingFlag, 1);
  std::ifstream in("Log.txt", std::ios::binary);
  const std::string log{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  EXPECT_NE(log.find("復元関数が登録されていないため終了します"), std::string::npos);
  for (int i = 0; i < 200 && ApiPumpMessages() == 0; ++i) Sleep(1);
  EXPECT_EQ(WindowDestroyedFlag, 1);  // the program closed itself
}

std::string ReadLog() {
  std::ifstream in("Log.txt", std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

int ModeChanges = 0;
void CountModeChange(void*) { ++ModeChanges; }

// Alt+Enter and the maximise button only ask for a switch, and only where the program
// allows it; the next pump on the window's thread switches and tells the program.
TEST_F(EngineStartTest, AltEnterAndMaximiseRequestASwitchTheNextPumpMakes) {
  ApiRequestScreenMode(GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN), 32, 60);
  ASSERT_EQ(ApiStartEngine(), 0);
  ModeChanges = 0;
  ModeChangeCallback = CountModeChange;
  SendMessageA(Window(), WM_SYSCHAR, 13, 0);
  SendMessageA(Window(), WM_SIZE, SIZE_MAXIMIZED, 0);
  EXPECT_EQ(PendingModeToggle, 0);
  EXPECT_EQ(ApiPumpMessages(), 0);
  EXPECT_EQ(WindowModeFlag, 1);

  WindowModeToggleAllowed = 1;
  EXPECT_EQ(SendMessageA(Window(), WM_SYSCHAR, 13, 0), 0);
  EXPECT_EQ(PendingModeToggle, 1);
  EXPECT_EQ(WindowModeFlag, 1);
  EXPECT_EQ(ApiPumpMessages(), 0);
  EXPECT_EQ(PendingModeToggle, 0);
  EXPECT_EQ(WindowModeFlag, 0);
  EXPECT_EQ(ModeChanges, 1);

  // Maximising asks only in window mode.
  SendMessageA(Window(), WM_SIZE, SIZE_MAXIMIZED, 0);
  EXPECT_EQ(PendingModeToggle, 0);
  SendMessageA(Window(), WM_SYSCHAR, 13, 0);
  EXPECT_EQ(ApiPumpMessages(), 0);
  EXPECT_EQ(WindowModeFlag, 1);
  SendMessageA(Window(), WM_SIZE, SIZE_MAXIMIZED, 0);
  EXPECT_EQ(PendingModeToggle, 1);
  EXPECT_EQ(ModeChanges, 2);
  PendingModeToggle = 0;
  WindowModeToggleAllowed = 0;
  ModeChangeCallback = nullptr;
}

// A switch asked for once the window has gone, by Alt+Enter just before the close or by the
// program, only records the mode: the screen is never rebuilt on the destroyed window.
TEST_F(EngineStartTest, ASwitchAfterTheWindowHasGoneRebuildsNoScreen) {
  ApiRequestScreenMode(GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN), 32, 60);
  WindowModeToggleAllowed = 1;
  ASSERT_EQ(ApiStartEngine(), 0);
  PostMessageA(Window(), WM_SYSCHAR, 13, 0);
  PostMessageA(Window(), WM_CLOSE, 0, 0);
  EXPECT_EQ(ApiPumpMessages(), -1);
  ASSERT_EQ(WindowDestroyedFlag, 1);
  EXPECT_EQ(ScreenState.started, 0);
  EXPECT_EQ(ApiPumpMessages(), -1);
  EXPECT_EQ(WindowModeFlag, 0);
  EXPECT_EQ(ScreenState.started, 0);
  EXPECT_EQ(ApiChangeWindowMode(1), 0);
  EXPECT_EQ(WindowModeFlag, 1);
  EXPECT_EQ(ScreenState.started, 0);
  WindowModeToggleAllowed = 0;
}

// Any program can send the window WM_DESTROY without destroying it. The run ends as for a
// real one, and the stop still takes the window away: nothing is left on the desktop and
// the next start in the process is no double start.
TEST_F(EngineStartTest, ADestroyMessageAloneEndsTheRunAndTheStopStillEndsTheWindow) {
  ASSERT_EQ(ApiStartEngine(), 0);
  const HWND window = Window();
  SendMessageA(window, WM_DESTROY, 0, 0);
  EXPECT_EQ(ApiPumpMessages(), -1);
  EXPECT_EQ(ApiStopEngine(), 0);
  EXPECT_FALSE(IsWindow(window));
  EXPECT_EQ(FindWindowA(Caption, nullptr), nullptr);
  EXPECT_EQ(ApiStartEngine(), 0);
  if (IsWindow(window)) DestroyWindow(window);
}

// A desktop change the program cannot follow in a window closes it, with the two lines.
TEST_F(EngineStartTest, DisplayChangesAWindowCannotFollowCloseIt) {
  ApiRequestScreenMode(320, 200, 32, 60);
  ASSERT_EQ(ApiStartEngine(), 0);
  // Bigger and at the same depth, with the default restore hook: the window goes on.
  CoreRun.displayChanged = 0;
  SendMessageA(Window(), WM_DISPLAYCHANGE, 32, MAKELPARAM(800, 600));
  EXPECT_EQ(WindowClosingFlag, 0);
  EXPECT_EQ(CoreRun.displayChanged, 1);
  EXPECT_EQ(ApiPumpMessages(), 0);

  const std::string first = "復元関数が登録されていないためか画面が２４ビットカラーに変更されたため終了します\r\n";
  const std::string second = "またはスクリーンが小さすぎるためか色ビット数の違いが大きいためか終了します\r\n";
  const struct {
    WPARAM depth;
    int width, height;
  } cannot[] = {{24, 800, 600}, {8, 800, 600}, {32, 300, 600}, {32, 800, 100}};
  for (const auto& change : cannot) {
    ASSERT_EQ(ApiStartEngine(), 0);
    const size_t before = ReadLog().size();
    CoreRun.displayChanged = 0;
    SendMessageA(Window(), WM_DISPLAYCHANGE, change.depth, MAKELPARAM(change.width, change.height));
    EXPECT_EQ(WindowClosingFlag, 1) << change.depth << " " << change.width << "x" << change.height;
    EXPECT_EQ(CoreRun.displayChanged, 0);
    const std::string log = ReadLog();
    const size_t at = log.find(first, before);
    ASSERT_NE(at, std::string::npos);
    const size_t next = log.find(second, at);
    ASSERT_NE(next, std::string::npos);
    // The second line follows at once, after its own time stamp.
    const std::string stamp = log.substr(at + first.size(), next - at - first.size());
    EXPECT_FALSE(stamp.empty());
    EXPECT_EQ(stamp.find_first_not_of("0123456789"), stamp.size() - 1);
    EXPECT_EQ(stamp.back(), ':');
    for (int i = 0; i < 200 && ApiPumpMessages() == 0; ++i) Sleep(1);
    EXPECT_EQ(WindowDestroyedFlag, 1);
    ApiStopEngine();
  }
}

TEST(EngineEntry, CaptionIsStoredWholeUpTo255Characters) {
  const std::string exact(255, 'c');
  ApiSetWindowCaption(exact.c_str());
  EXPECT_EQ(std::string(WindowCaption), exact);
  ApiSetWindowCaption(std::string(300, 'd').c_str());
  EXPECT_EQ(std::string(WindowCaption), std::string(255, 'd'));
  // A two-byte character that would straddle the limit is left out whole.
  std::string sjis(254, 'e');
  sjis += "\x82\xA0";
  ApiSetWindowCaption(sjis.c_str());
  EXPECT_EQ(std::string(WindowCaption), std::string(254, 'e'));
  ApiSetWindowCaption("");
}

TEST(EngineEntry, ScreenModeRequestBeforeStartOnlyStores) {
  const ScreenStateRecord saved = ScreenState;
  EXPECT_EQ(ApiRequestScreenMode(600, 600, 24, 60), -1);
  EXPECT_EQ(ApiRequestScreenMode(0, 600, 32, 60), -1);
  // Negative sizes are refused before start-up too, and nothing is stored.
  EXPECT_EQ(ApiRequestScreenMode(-640, 480, 32, 60), -1);
  EXPECT_EQ(ApiRequestScreenMode(640, -1, 32, 60), -1);
  EXPECT_EQ(ScreenState.width, saved.width);
  EXPECT_EQ(ScreenState.height, saved.height);
  EXPECT_EQ(ApiRequestScreenMode(600, 600, 32, 60), 0);
  EXPECT_EQ(ScreenState.width, 600);
  EXPECT_EQ(ScreenState.height, 600);
  EXPECT_EQ(ScreenState.colourDepth, 32);
  EXPECT_EQ(ScreenState.refreshRate, 60);
  ScreenState = saved;
}

TEST(EngineEntry, PumpWithoutAWindowReportsOnlyTheQuitFlag) {
  ASSERT_EQ(MainWindowHandle, nullptr);
  QuitFlag = 0;
  EXPECT_EQ(ApiPumpMessages(), 0);
  QuitFlag = 1;
  EXPECT_EQ(ApiPumpMessages(), -1);
  QuitFlag = 0;
}

}  // namespace
}  // namespace quelt
