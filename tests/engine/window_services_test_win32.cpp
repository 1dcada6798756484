// The engine core's window-side services under Wine: clipboard text, the menu item table,
// the toolbar, files dropped on the window, the cursor and the state queries.
#include <windows.h>
#include <commctrl.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/clipboard.h"
#include "core/core_state.h"
#include "core/engine_state.h"
#include "core/entry/api_entry.h"
#include "core/entry/window_modes.h"
#include "core/menu_table.h"
#include "core/toolbar.h"
#include "core/window_services.h"
#include "graphics/screen_mode.h"

namespace quelt {
namespace {

constexpr const char* Caption = "QueltWindowServicesTest";

TEST(Clipboard, ShiftJisTextMakesTheRoundTripAndTheSizeQueryLeavesRoomForIt) {
  const std::string text = "クリップボード ｶﾅ 表示\\ABC";  // 0x5C trail bytes included
  ASSERT_EQ(WriteClipboardText(text.c_str()), 0);
  const int32_t needed = ReadClipboardText(nullptr, 0);
  ASSERT_GT(needed, static_cast<int32_t>(text.size()));
  std::vector<char> buffer(static_cast<size_t>(needed), 'x');
  EXPECT_EQ(ReadClipboardText(buffer.data(), needed), 0);
  EXPECT_EQ(std::string(buffer.data()), text);
  // The block's own size, plus one.
  ASSERT_EQ(OpenClipboard(nullptr), TRUE);
  const HANDLE block = GetClipboardData(CF_TEXT);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(needed, static_cast<int32_t>(GlobalSize(block)) + 1);
  CloseClipboard();
}

TEST(Clipboard, ReadingStopsAtTheCallersCapacity) {
  ASSERT_EQ(WriteClipboardText("0123456789"), 0);
  char buffer[8];
  std::memset(buffer, 'x', sizeof buffer);
  EXPECT_EQ(ReadClipboardText(buffer, 5), 0);
  EXPECT_STREQ(buffer, "0123");
  EXPECT_EQ(buffer[5], 'x');
  EXPECT_EQ(ReadClipboardText(buffer, 0), -1);
  EXPECT_EQ(WriteClipboardText(nullptr), -1);
  // A capacity ending inside a two-byte character cuts before it.
  ASSERT_EQ(WriteClipboardText("A表示"), 0);
  std::memset(buffer, 'x', sizeof buffer);
  EXPECT_EQ(ReadClipboardText(buffer, 3), 0);
  EXPECT_STREQ(buffer, "A");
  EXPECT_EQ(ReadClipboardText(buffer, 5), 0);
  EXPECT_STREQ(buffer, "A表");
  EXPECT_EQ(ReadClipboardText(buffer, 4), 0);
  EXPECT_STREQ(buffer, "A表");
}

TEST(Clipboard, WithoutTextOnTheClipboardReadingFails) {
  ASSERT_EQ(OpenClipboard(nullptr), TRUE);
  EmptyClipboard();
  CloseClipboard();
  char buffer[16] = {};
  EXPECT_EQ(ReadClipboardText(buffer, sizeof buffer), -1);
  EXPECT_EQ(ReadClipboardText(nullptr, 0), -1);
}

// A WM_DROPFILES block naming files as the shell would hand them over.
HGLOBAL MakeDrop(const std::vector<std::string>& names) {
  size_t size = sizeof(DROPFILES) + 1;
  for (const std::string& name : names) size += name.size() + 1;
  const HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
  auto* drop = static_cast<DROPFILES*>(GlobalLock(block));
  drop->pFiles = sizeof(DROPFILES);
  drop->fWide = FALSE;
  char* at = reinterpret_cast<char*>(drop) + sizeof(DROPFILES);
  for (const std::string& name : names) {
    std::memcpy(at, name.c_str(), name.size() + 1);
    at += name.size() + 1;
  }
  GlobalUnlock(block);
  return block;
}

class WindowServicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ApiEnableLogFile(1);
    ApiChangeWindowMode(1);
    ApiRequestScreenMode(320, 200, 32, 60);
    ApiSetWindowCaption(Caption);
  }
  void TearDown() override { ApiStopEngine(); }
  HWND Window() const { return static_cast<HWND>(MainWindowHandle); }
};

TEST_F(WindowServicesTest, DroppedFilesAreListedInOrderAndFreedAtTheEnd) {
  ASSERT_EQ(ApiStartEngine(), 0);
  PostMessageA(Window(), WM_DROPFILES, reinterpret_cast<WPARAM>(MakeDrop({"C:\\a.txt", "C:\\b\\c.png"})), 0);
  PostMessageA(Window(), WM_DROPFILES, reinterpret_cast<WPARAM>(MakeDrop({"D:\\日本語.dat"})), 0);
  // A drop naming no file adds no name.
  PostMessageA(Window(), WM_DROPFILES, reinterpret_cast<WPARAM>(MakeDrop({})), 0);
  for (int i = 0; i < 5; ++i) ApiPumpMessages();
  ASSERT_EQ(CoreRun.droppedFileCount, 3);
  EXPECT_STREQ(CoreRun.droppedFiles[0], "C:\\a.txt");
  EXPECT_STREQ(CoreRun.droppedFiles[1], "C:\\b\\c.png");
  EXPECT_STREQ(CoreRun.droppedFiles[2], "D:\\日本語.dat");
  EXPECT_EQ(FreeRegisteredBlocks(), 0);
  EXPECT_EQ(CoreRun.droppedFileCount, 0);
  EXPECT_EQ(CoreRun.droppedFiles[0], nullptr);
}

// A block that does not hold a file list (its list starts past its end, or its names run
// to its end without the closing empty name) is neither read nor freed: it is not a drop.
TEST_F(WindowServicesTest, ABlockThatHoldsNoFileListIsLeftAlone) {
  ASSERT_EQ(ApiStartEngine(), 0);
  const HGLOBAL far_list = MakeDrop({"C:\\a.txt"});
  static_cast<DROPFILES*>(GlobalLock(far_list))->pFiles = 0x40000000;
  GlobalUnlock(far_list);
  // So far off that the offset and a character's size pass the address space's end.
  const HGLOBAL wrapping_list = MakeDrop({"C:\\a.txt"});
  static_cast<DROPFILES*>(GlobalLock(wrapping_list))->pFiles = 0xFFFFFFFF;
  GlobalUnlock(wrapping_list);
  const HGLOBAL open_list = GlobalAlloc(GMEM_MOVEABLE, sizeof(DROPFILES) + 32);
  auto* drop = static_cast<DROPFILES*>(GlobalLock(open_list));
  *drop = DROPFILES{};
  drop->pFiles = sizeof(DROPFILES);
  std::memset(drop + 1, 'A', 32);
  GlobalUnlock(open_list);
  const HGLOBAL tiny = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 4);
  for (const HGLOBAL block : {far_list, wrapping_list, open_list, tiny})
    SendMessageA(Window(), WM_DROPFILES, reinterpret_cast<WPARAM>(block), 0);
  EXPECT_EQ(CoreRun.droppedFileCount, 0);
  for (const HGLOBAL block : {far_list, wrapping_list, open_list, tiny}) {
    EXPECT_NE(GlobalSize(block), 0u);
    EXPECT_EQ(GlobalFree(block), nullptr);
  }
  // A list of wide names is read as well.
  const std::wstring wide = L"C:\\w.txt";
  const HGLOBAL wide_list =
      GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(DROPFILES) + (wide.size() + 2) * sizeof(wchar_t));
  drop = static_cast<DROPFILES*>(GlobalLock(wide_list));
  drop->pFiles = sizeof(DROPFILES);
  drop->fWide = TRUE;
  std::memcpy(drop + 1, wide.c_str(), wide.size() * sizeof(wchar_t));
  GlobalUnlock(wide_list);
  SendMessageA(Window(), WM_DROPFILES, reinterpret_cast<WPARAM>(wide_list), 0);
  ASSERT_EQ(CoreRun.droppedFileCount, 1);
  EXPECT_STREQ(CoreRun.droppedFiles[0], "C:\\w.txt");
}

TEST_F(WindowServicesTest, StateQueriesFollowTheCoreAndTheCursorFollowsTheSetting) {
  ASSERT_EQ(ApiStartEngine(), 0);
  EXPECT_EQ(ReadMainWindowHandle(), MainWindowHandle);
  EXPECT_EQ(ReadWindowModeFlag(), 1);
  EXPECT_EQ(ReadWindowActiveFlag(), WindowActiveFlag);
  EXPECT_EQ(ReadQuitFlag(), 0);
  EXPECT_EQ(ReadWindowClosingFlag(), 0);
  int32_t width = 0, height = 0, bits = 0;
  EXPECT_EQ(ReadDesktopMode(&width, &height, &bits), 0);
  EXPECT_EQ(width, GetSystemMetrics(SM_CXSCREEN));
  EXPECT_EQ(height, GetSystemMetrics(SM_CYSCREEN));
  EXPECT_EQ(bits, 32);
  EXPECT_EQ(ReadDesktopMode(nullptr, nullptr, nullptr), 0);

  // Without a menu, window mode hides the cursor on request; 1 always shows it.
  EXPECT_EQ(SetCursorVisible(0), 0);
  EXPECT_EQ(CoreRun.cursorShown, 0);
  EXPECT_EQ(SetCursorVisible(1), 0);
  EXPECT_EQ(CoreRun.cursorShown, 1);
  EXPECT_EQ(CursorVisibleSetting, 1);

  // The mouse position is relative to the client area, divided by the window scale.
  SetCursorPos(WindowArea.left + 30, WindowArea.top + 20);
  int32_t x = -1, y = -1;
  EXPECT_EQ(ReadMousePosition(&x, &y), 0);
  EXPECT_EQ(x, 30);
  EXPECT_EQ(y, 20);
  WindowSettings.windowScale = 2.0;
  EXPECT_EQ(ReadMousePosition(&x, &y), 0);
  EXPECT_EQ(x, 15);
  EXPECT_EQ(y, 10);
  // Full screen ignores the stored scale.
  WindowModeFlag = 0;
  EXPECT_EQ(ReadWindowScale(), 1.0);
  WindowModeFlag = 1;
  EXPECT_EQ(ReadWindowScale(), 2.0);
  WindowSettings.windowScale = 1.0;
}

// The display count of the cursor, left as it was.
int CursorDisplayCount() {
  const int count = ShowCursor(TRUE) - 1;
  ShowCursor(FALSE);
  return count;
}

TEST_F(WindowServicesTest, AHiddenCursorStaysHiddenOnceThroughAFloodOfMouseMessages) {
  ASSERT_EQ(ApiStartEngine(), 0);
  EXPECT_EQ(SetCursorVisible(0), 0);
  EXPECT_EQ(CursorDisplayCount(), -1);
  for (int i = 0; i < 2000; ++i) {
    SendMessageA(Window(), WM_MOUSEMOVE, 0, MAKELPARAM(i % 320, i % 200));
    SendMessageA(Window(), WM_SETCURSOR, reinterpret_cast<WPARAM>(Window()), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
  }
  // Each message hides what is not yet hidden and no more, so one step shows it again.
  EXPECT_EQ(CursorDisplayCount(), -1);
  EXPECT_EQ(SetCursorVisible(1), 0);
  EXPECT_EQ(CursorDisplayCount(), 0);
  // A count the program pushed lower itself is left where it is.
  ShowCursor(FALSE);
  ShowCursor(FALSE);
  EXPECT_EQ(SetCursorVisible(0), 0);
  const int hidden = CursorDisplayCount();
  SendMessageA(Window(), WM_MOUSEMOVE, 0, 0);
  EXPECT_EQ(CursorDisplayCount(), hidden);
  EXPECT_EQ(SetCursorVisible(1), 0);
}

// Dragging the right border: the height follows the width in the screen's proportions
// (320 x 200 here) and the width sets the scale. A rectangle no drag can make, as another
// program can send one, changes nothing, and neither does a message without one.
TEST_F(WindowServicesTest, ResizingKeepsTheProportionsAndIgnoresImpossibleRectangles) {
  ASSERT_EQ(ApiStartEngine(), 0);
  RECT outer{};
  RECT client{};
  GetWindowRect(Window(), &outer);
  GetClientRect(Window(), &client);
  const LONG frame_width = (outer.right - outer.left) - client.right;
  const LONG frame_height = (outer.bottom - outer.top) - client.bottom;
  RECT proposed{outer.left, outer.top, outer.left + frame_width + 640, outer.bottom};
  SendMessageA(Window(), WM_SIZING, WMSZ_RIGHT, reinterpret_cast<LPARAM>(&proposed));
  EXPECT_EQ(proposed.bottom - proposed.top, 400 + frame_height);
  EXPECT_EQ(ReadWindowScale(), 2.0);
  WindowSettings.windowScale = 1.0;

  const RECT impossible[] = {{0, 0, 2000000000, 10},
                             {-2000000000, 0, 2000000000, 10},
                             {0, 0, 10, 2000000000},
                             {100, 100, 50, 50},
                             {0, 0, 0, 0}};
  for (const RECT& rectangle : impossible) {
    for (WPARAM edge : {WPARAM{WMSZ_RIGHT}, WPARAM{WMSZ_BOTTOM}, WPARAM{WMSZ_BOTTOMRIGHT}}) {
      RECT sent = rectangle;
      SendMessageA(Window(), WM_SIZING, edge, reinterpret_cast<LPARAM>(&sent));
      EXPECT_TRUE(EqualRect(&sent, &rectangle)) << sent.right << " x " << sent.bottom;
      EXPECT_EQ(WindowSettings.windowScale, 1.0);
    }
  }
  // Nor does a message that comes without its rectangle.
  SendMessageA(Window(), WM_SIZING, WMSZ_RIGHT, 0);
  EXPECT_EQ(WindowSettings.windowScale, 1.0);
}

// A close that reaches the window while the screen is being rebuilt (another thread's
// WM_CLOSE is delivered inside the display change) is carried out once the rebuild has
// finished: graphics never come back up on a window that is already gone. On Direct3D the
// device's creation sends the window messages, so the close is sent from there.
int32_t ClosesSent = 0;
void CloseWhileTheScreenIsRebuilt(void* window, uint32_t, uintptr_t, intptr_t) {
  if (ScreenState.started != 0 || ClosesSent != 0) return;
  ++ClosesSent;
  SendMessageA(static_cast<HWND>(window), WM_CLOSE, 0, 0);
}

TEST_F(WindowServicesTest, ACloseDuringAScreenRebuildWaitsForTheRebuildToFinish) {
  const int32_t width = GetSystemMetrics(SM_CXSCREEN);
  const int32_t height = GetSystemMetrics(SM_CYSCREEN);
  for (const bool window_switch : {true, false}) {
    SCOPED_TRACE(window_switch ? "window to full screen" : "depth change in full screen");
    ApiRequestScreenMode(width, height, 32, 60);
    if (!window_switch) ApiChangeWindowMode(0);
    ASSERT_EQ(ApiStartEngine(), 0);
    ClosesSent = 0;
    WindowSettings.userMessageHook = CloseWhileTheScreenIsRebuilt;
    EXPECT_EQ(window_switch ? ApiChangeWindowMode(0) : ApiRequestScreenMode(width, height, 16, 60), 0);
    WindowSettings.userMessageHook = nullptr;
    EXPECT_EQ(ClosesSent, 1);
    // The rebuild's last pump may already have carried the close out; the screen then
    // went with the window.
    EXPECT_EQ(ScreenState.started, IsWindow(Window()) != FALSE ? 1 : 0);
    EXPECT_EQ(ScreenState.started, WindowDestroyedFlag == 0 ? 1 : 0);
    for (int i = 0; i < 50 && ApiPumpMessages() == 0; ++i) {
    }
    EXPECT_EQ(WindowDestroyedFlag, 1);
    EXPECT_EQ(QuitFlag, 1);
    EXPECT_EQ(ScreenState.started, 0);
    ApiStopEngine();
  }
}

// Three items, the second a separator, the third opening a two-item sub-menu.
HMENU MakeMenu() {
  const HMENU sub = CreatePopupMenu();
  AppendMenuA(sub, MF_STRING, 201, "Sub one");
  AppendMenuA(sub, MF_STRING, 202, "サブ二");
  const HMENU menu = CreateMenu();
  AppendMenuA(menu, MF_STRING, 101, "File");
  AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
  AppendMenuA(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(sub), "More");
  return menu;
}

TEST(MenuTable, SeparatorsAreSkippedAndSubMenusFollowTheirItem) {
  const HMENU menu = MakeMenu();
  MenuItemRead item{};
  EXPECT_EQ(ReadMenuItem(menu, 1, &item), 1);
  EXPECT_EQ(ReadMenuItem(menu, 0, &item), 0);
  EXPECT_EQ(item.id, 101);
  EXPECT_STREQ(item.text, "File");
  EXPECT_EQ(ReadMenuItem(menu, 9, &item), -1);
  EXPECT_EQ(ReadMenuItem(nullptr, 0, &item), -1);

  ClearMenuItemTable();
  EXPECT_EQ(BuildMenuItemTable(menu), 0);
  ASSERT_EQ(MenuItemTable.count, 4);
  EXPECT_STREQ(MenuItemTable.entries[0].text, "File");
  EXPECT_EQ(MenuItemTable.entries[1].position, 2);
  EXPECT_STREQ(MenuItemTable.entries[1].text, "More");
  EXPECT_EQ(MenuItemTable.entries[2].id, 201);
  EXPECT_EQ(MenuItemTable.entries[2].position, 0);
  EXPECT_EQ(MenuItemTable.entries[3].id, 202);
  EXPECT_EQ(MenuItemTable.entries[3].menu, GetSubMenu(menu, 2));

  // Without a menu in use there is no text to read.
  char text[8] = {};
  WindowSettings.menuInUse = 0;
  EXPECT_EQ(ReadMenuItemText(201, text, sizeof text), -1);
  WindowSettings.menuInUse = 1;
  EXPECT_EQ(ReadMenuItemText(201, text, 4), 0);
  EXPECT_STREQ(text, "Sub");
  EXPECT_EQ(ReadMenuItemText(999, text, sizeof text), -1);
  WindowSettings.menuInUse = 0;
  ClearMenuItemTable();
  DestroyMenu(menu);
}

// The program may change its menu after the table was built: a command's text is still its
// own, never that of another item now standing at its old position.
TEST(MenuTable, ACommandsTextFollowsItsItemWhenTheMenuChanges) {
  const HMENU menu = MakeMenu();
  ClearMenuItemTable();
  ASSERT_EQ(BuildMenuItemTable(menu), 0);
  WindowSettings.menuInUse = 1;
  InsertMenuA(menu, 0, MF_BYPOSITION | MF_STRING, 102, "New first");
  InsertMenuA(GetSubMenu(menu, 3), 0, MF_BYPOSITION | MF_STRING, 203, "New sub");
  char text[32] = {};
  EXPECT_EQ(ReadMenuItemText(101, text, sizeof text), 0);
  EXPECT_STREQ(text, "File");
  EXPECT_EQ(ReadMenuItemText(201, text, sizeof text), 0);
  EXPECT_STREQ(text, "Sub one");
  // A deleted item has no text; the one moved into its place keeps its own.
  DeleteMenu(menu, 101, MF_BYCOMMAND);
  DeleteMenu(menu, 0, MF_BYPOSITION);
  EXPECT_EQ(ReadMenuItemText(101, text, sizeof text), -1);
  EXPECT_EQ(ReadMenuItemText(202, text, sizeof text), 0);
  EXPECT_STREQ(text, "サブ二");
  WindowSettings.menuInUse = 0;
  ClearMenuItemTable();
  DestroyMenu(menu);
}

// A text longer than the table holds, and a caller's buffer shorter than the text, are cut
// before a two-byte character that would not fit whole (表 has the trail byte 0x5C).
TEST(MenuTable, LongTextsAreCutAtAWholeCharacter) {
  std::string kanji;
  for (int32_t i = 0; i < 90; ++i) kanji += "表";
  const HMENU menu = CreateMenu();
  AppendMenuA(menu, MF_STRING, 401, kanji.c_str());
  AppendMenuA(menu, MF_STRING, 402, ("a" + kanji).c_str());
  MenuItemRead item{};
  ASSERT_EQ(ReadMenuItem(menu, 0, &item), 0);
  EXPECT_EQ(std::string(item.text), kanji.substr(0, 126));
  ASSERT_EQ(ReadMenuItem(menu, 1, &item), 0);
  EXPECT_EQ(std::string(item.text), ("a" + kanji).substr(0, 127));
  ClearMenuItemTable();
  ASSERT_EQ(BuildMenuItemTable(menu), 0);
  WindowSettings.menuInUse = 1;
  char text[8] = {};
  EXPECT_EQ(ReadMenuItemText(401, text, 4), 0);
  EXPECT_EQ(std::string(text), kanji.substr(0, 2));
  EXPECT_EQ(ReadMenuItemText(402, text, 5), 0);
  EXPECT_EQ(std::string(text), ("a" + kanji).substr(0, 3));
  WindowSettings.menuInUse = 0;
  ClearMenuItemTable();
  DestroyMenu(menu);
}

// An item that opens a sub-menu carries the sub-menu's handle where a command has its id; a
// command whose id matches that handle's low bits still reports its own text.
TEST(MenuTable, ACommandsTextIsNeverThatOfASubMenuItemWithTheSameNumber) {
  const HMENU menu = CreateMenu();
  const HMENU sub = CreatePopupMenu();
  AppendMenuA(sub, MF_STRING, 301, "Inner");
  AppendMenuA(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(sub), "Popup");
  MenuItemRead popup{};
  ASSERT_EQ(ReadMenuItem(menu, 0, &popup), 0);
  const auto id = static_cast<uint16_t>(popup.id);
  ASSERT_NE(id, 301);
  AppendMenuA(menu, MF_STRING, id, "Command");
  ClearMenuItemTable();
  ASSERT_EQ(BuildMenuItemTable(menu), 0);
  ASSERT_EQ(MenuItemTable.count, 3);
  WindowSettings.menuInUse = 1;
  char text[32] = {};
  EXPECT_EQ(ReadMenuItemText(id, text, sizeof text), 0);
  EXPECT_STREQ(text, "Command");
  DeleteMenu(menu, 1, MF_BYPOSITION);
  EXPECT_EQ(ReadMenuItemText(id, text, sizeof text), -1);
  WindowSettings.menuInUse = 0;
  ClearMenuItemTable();
  DestroyMenu(menu);
}

TEST(Toolbar, ButtonsAreFoundPastSeparatorsAndClearedFromTheWindow) {
  EXPECT_EQ(FindToolbarButton(5), -1);
  EXPECT_EQ(ClearToolbarButtons(), -1);
  EXPECT_EQ(ReadToolbarHeight(), 0);
  InitCommonControls();
  const HWND parent = CreateWindowExA(0, "STATIC", "toolbar parent", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200,
                                      nullptr, nullptr, nullptr, nullptr);
  const HWND bar = CreateWindowExA(0, TOOLBARCLASSNAMEA, nullptr, WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, parent,
                                   nullptr, nullptr, nullptr);
  ASSERT_NE(bar, nullptr);
  SendMessageA(bar, TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON), 0);
  TBBUTTON buttons[3] = {};
  buttons[0].fsStyle = BTNS_SEP;
  buttons[1].idCommand = ToolbarCommandBase + 5;
  buttons[2].idCommand = ToolbarCommandBase + 7;
  SendMessageA(bar, TB_ADDBUTTONS, 3, reinterpret_cast<LPARAM>(buttons));
  SendMessageA(bar, TB_AUTOSIZE, 0, 0);
  ASSERT_EQ(SendMessageA(bar, TB_BUTTONCOUNT, 0, 0), 3);

  Toolbar = ToolbarRecord{};
  Toolbar.window = bar;
  Toolbar.exists = 1;
  Toolbar.buttonCount = 3;
  Toolbar.buttons[0] = {5, 0, ToolbarSeparator, 0, 0};
  Toolbar.buttons[1] = {5, 0, ToolbarPlainButton, 0, 0};
  Toolbar.buttons[2] = {7, 0, 1, 0, 0};
  EXPECT_EQ(FindToolbarButton(5), 1);
  EXPECT_EQ(FindToolbarButton(7), 2);
  EXPECT_EQ(FindToolbarButton(9), -1);
  RECT area{};
  GetWindowRect(bar, &area);
  EXPECT_GT(ReadToolbarHeight(), 0);
  EXPECT_EQ(ReadToolbarHeight(), area.bottom - area.top);

  // Only a plain button's command marks it; commands below the toolbar range are not its own.
  EXPECT_TRUE(NoteToolbarCommand(ToolbarCommandBase + 5));
  EXPECT_TRUE(NoteToolbarCommand(ToolbarCommandBase + 7));
  EXPECT_FALSE(NoteToolbarCommand(7));
  EXPECT_EQ(Toolbar.buttons[1].clicked, 1);
  EXPECT_EQ(Toolbar.buttons[2].clicked, 0);

  EXPECT_EQ(ClearToolbarButtons(), 0);
  EXPECT_EQ(Toolbar.buttonCount, 0);
  EXPECT_EQ(SendMessageA(bar, TB_BUTTONCOUNT, 0, 0), 0);
  Toolbar = ToolbarRecord{};
  DestroyWindow(parent);
}

std::vector<std::string> NamedCommands;
std::vector<uintptr_t> MenuCommands;
void NoteMenuName(const char* text, int32_t id) { NamedCommands.push_back(std::string(text) + "#" + std::to_string(id)); }
void NoteMenuCommand(uintptr_t w_param) { MenuCommands.push_back(w_param); }

TEST_F(WindowServicesTest, MenuInUseIsTabledAtWindowStartAndItsCommandsReported) {
  WindowSettings.menu = MakeMenu();
  WindowSettings.menuInUse = 1;
  WindowSettings.menuCallback = NoteMenuCommand;
  WindowSettings.menuNameCallback = NoteMenuName;
  ASSERT_EQ(ApiStartEngine(), 0);
  EXPECT_EQ(MenuItemTable.count, 4);
  EXPECT_EQ(GetMenu(Window()), WindowSettings.menu);
  SendMessageA(Window(), WM_COMMAND, 202, 0);
  SendMessageA(Window(), WM_COMMAND, 202, 0);
  SendMessageA(Window(), WM_COMMAND, 101, 0);
  EXPECT_EQ(NamedCommands, (std::vector<std::string>{"サブ二#202", "サブ二#202", "File#101"}));
  EXPECT_EQ(MenuCommands.size(), 3u);
  ASSERT_EQ(CoreRun.clickedCommandCount, 2);
  EXPECT_EQ(CoreRun.clickedCommands[0], 202);
  EXPECT_EQ(CoreRun.clickedCommands[1], 101);
  ApiStopEngine();
  // The end destroys the menu and forgets its table.
  EXPECT_EQ(WindowSettings.menuInUse, 0);
  EXPECT_EQ(MenuItemTable.count, 0);
  WindowSettings.menuCallback = nullptr;
  WindowSettings.menuNameCallback = nullptr;
}

// The menu a window-mode window is made with is hidden by the program's first request, and
// shown again by the next.
TEST_F(WindowServicesTest, HidingTheMenuTakesItOffTheWindowFromTheFirstRequest) {
  WindowSettings.menu = MakeMenu();
  WindowSettings.menuInUse = 1;
  ASSERT_EQ(ApiStartEngine(), 0);
  ASSERT_EQ(GetMenu(Window()), WindowSettings.menu);
  EXPECT_EQ(SetMenuVisible(0), 0);
  EXPECT_EQ(GetMenu(Window()), nullptr);
  EXPECT_EQ(SetMenuVisible(1), 0);
  EXPECT_EQ(GetMenu(Window()), WindowSettings.menu);
  ApiStopEngine();
  WindowSettings.menuHidden = 0;
}

int32_t ExtraWindowMessages = 0;
LRESULT CALLBACK CountingProc(HWND window, UINT message, WPARAM w_param, LPARAM l_param) {
  if (message == WM_APP + 7) ++ExtraWindowMessages;
  return DefWindowProcA(window, message, w_param, l_param);
}

TEST_F(WindowServicesTest, ThePumpDeliversTheMessagesOfTheProgramsExtraWindows) {
  WNDCLASSA extra_class{};
  extra_class.lpfnWndProc = CountingProc;
  extra_class.hInstance = GetModuleHandleA(nullptr);
  extra_class.lpszClassName = "QueltExtraWindow";
  RegisterClassA(&extra_class);
  const HWND extra = CreateWindowExA(0, "QueltExtraWindow", "extra", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                     GetModuleHandleA(nullptr), nullptr);
  ASSERT_NE(extra, nullptr);
  WindowSettings.extraWindows[0] = extra;
  WindowSettings.extraWindowCount = 1;
  ASSERT_EQ(ApiStartEngine(), 0);
  ExtraWindowMessages = 0;
  for (int i = 0; i < 12; ++i) PostMessageA(extra, WM_APP + 7, 0, 0);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(ApiPumpMessages(), 0);
  EXPECT_EQ(ExtraWindowMessages, 12);
  ApiStopEngine();
  WindowSettings.extraWindows[0] = nullptr;
  WindowSettings.extraWindowCount = 0;
  DestroyWindow(extra);
}

}  // namespace
}  // namespace quelt
