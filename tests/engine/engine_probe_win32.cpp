// The engine's test program: starts the engine with the settings given on its command
// line (the log on, a caption of its own), writes what it sees to probe_report.txt, pumps
// once per frame until the pump reports the window closed, stops the engine and ends
// with 0; a refused start ends it with -1.
//   --caption TEXT | --no-caption   --size W H   --icon ID   --fullscreen
//   --close-self (posts WM_CLOSE to its own window after start)
//   --depth24 (asks for a 24-bit screen, which the engine refuses)
//   --fatal (ends through the fatal exit once started)
//   --fatal-thread (a second thread ends through the fatal exit while this one pumps)
//   --fatal-thread-in-stop (a second thread ends through the fatal exit while this one
//     runs the engine's stop)
//   --fatal-thread-in-start (the same while this one starts the engine, once its window
//     exists)
//   --fatal-in-stop (this thread ends through the fatal exit inside the engine's stop, from
//     the message hook on the close the stop posts)
//   --screen-saver (only writes screen_saver=0 or 1, whether the desktop's screen saver is
//     on, to probe_report.txt and ends with 0; the engine is not started)
//   --fatal-in-start (this thread ends through the fatal exit inside the start, from the
//     message hook on the window's first shown message)
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/core_state.h"
#include "core/entry/api_entry.h"
#include "core/fatal_exit.h"
#include "graphics/screen_mode.h"

namespace {

struct ProbeOptions {
  const char* caption = "Quelt Engine Probe";
  int width = 0;
  int height = 0;
  int icon = 0;
  bool fullScreen = false;
  bool closeSelf = false;
  bool depth24 = false;
  bool fatal = false;
  bool fatalThread = false;
  bool fatalThreadInStop = false;
  bool fatalThreadInStart = false;
  bool fatalInStart = false;
  bool screenSaver = false;
  bool fatalInStop = false;
};

ProbeOptions ParseOptions(int argc, char** argv) {
  ProbeOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--caption" && i + 1 < argc) options.caption = argv[++i];
    else if (arg == "--no-caption") options.caption = nullptr;
    else if (arg == "--size" && i + 2 < argc) {
      options.width = std::atoi(argv[++i]);
      options.height = std::atoi(argv[++i]);
    } else if (arg == "--icon" && i + 1 < argc) options.icon = std::atoi(argv[++i]);
    else if (arg == "--fullscreen") options.fullScreen = true;
    else if (arg == "--close-self") options.closeSelf = true;
    else if (arg == "--depth24") options.depth24 = true;
    else if (arg == "--fatal") options.fatal = true;
    else if (arg == "--fatal-thread") options.fatalThread = true;
    else if (arg == "--fatal-thread-in-stop") options.fatalThreadInStop = true;
    else if (arg == "--fatal-thread-in-start") options.fatalThreadInStart = true;
    else if (arg == "--fatal-in-start") options.fatalInStart = true;
    else if (arg == "--screen-saver") options.screenSaver = true;
    else if (arg == "--fatal-in-stop") options.fatalInStop = true;
  }
  return options;
}

const char* DescribeIcon(HWND window, int icon_id) {
  const auto icon = reinterpret_cast<HICON>(GetClassLongPtrA(window, GCLP_HICON));
  if (icon == nullptr) return "none";
  if (icon == LoadIconA(nullptr, IDI_APPLICATION)) return "standard";
  if (icon_id != 0 && icon == LoadIconA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(icon_id)))
    return "resource";
  return "other";
}

// Written under a temporary name and renamed, so a reader never sees half a report.
void WriteReportText(const std::string& text) {
  FILE* file = std::fopen("probe_report.tmp", "wb");
  if (file == nullptr) return;
  std::fputs(text.c_str(), file);
  std::fclose(file);
  MoveFileExA("probe_report.tmp", "probe_report.txt", MOVEFILE_REPLACE_EXISTING);
}

void WriteReport(const ProbeOptions& options) {
  const HWND window = static_cast<HWND>(quelt::ApiQueryMainWindow());
  char class_name[256] = {};
  char caption[256] = {};
  GetClassNameA(window, class_name, sizeof class_name);
  GetWindowTextA(window, caption, sizeof caption);
  RECT client{};
  GetClientRect(window, &client);
  char text[1024];
  std::snprintf(text, sizeof text, "class=%s\ncaption=%s\nwindow_mode=%d\nicon=%s\nclient=%ldx%ld\n", class_name,
                caption, quelt::WindowModeFlag, DescribeIcon(window, options.icon), client.right - client.left,
                client.bottom - client.top);
  WriteReportText(text);
}

DWORD WINAPI FatalExitOnThisThread(void*) { quelt::FatalExit("probe fatal exit"); }

// Waits until the engine's stop is under way, then ends through the fatal exit.
DWORD WINAPI FatalExitOnceStopping(void*) {
  while (*static_cast<volatile int32_t*>(&quelt::EndingState) != 1) Sleep(0);
  quelt::FatalExit("probe fatal exit");
}

// Waits until the engine's start has made its window, then ends through the fatal exit.
DWORD WINAPI FatalExitOnceStarting(void*) {
  while (*static_cast<volatile int32_t*>(&quelt::EngineStartingUp) != 1 ||
         *static_cast<void* volatile*>(&quelt::MainWindowHandle) == nullptr)
    Sleep(0);
  quelt::FatalExit("probe fatal exit");
}

// Each hook ends the program once: the shutdown it starts passes the same messages on.
void FatalExitOnShow(void*, uint32_t message, uintptr_t, intptr_t) {
  static bool raised = false;
  if (message != WM_SHOWWINDOW || raised) return;
  raised = true;
  quelt::FatalExit("probe fatal exit");
}

void FatalExitOnClose(void*, uint32_t message, uintptr_t, intptr_t) {
  static bool raised = false;
  if (message != WM_CLOSE || raised) return;
  raised = true;
  quelt::FatalExit("probe fatal exit");
}

}  // namespace

int main(int argc, char** argv) {
  const ProbeOptions options = ParseOptions(argc, argv);
  if (options.screenSaver) {
    BOOL active = FALSE;
    SystemParametersInfoA(SPI_GETSCREENSAVEACTIVE, 0, &active, 0);
    WriteReportText(active ? "screen_saver=1\n" : "screen_saver=0\n");
    return 0;
  }
  quelt::ApiEnableLogFile(1);
  quelt::ApiSetWindowIcon(options.icon);
  if (!options.fullScreen) quelt::ApiChangeWindowMode(1);
  if (options.width > 0) quelt::ApiRequestScreenMode(options.width, options.height, 32, 60);
  if (options.depth24) quelt::ScreenState.colourDepth = 24;
  if (options.caption != nullptr) quelt::ApiSetWindowCaption(options.caption);

  if (options.fatalThreadInStart || options.fatalInStart) {
    if (options.fatalInStart) quelt::WindowSettings.userMessageHook = FatalExitOnShow;
    else CloseHandle(CreateThread(nullptr, 0, FatalExitOnceStarting, nullptr, 0, nullptr));
    quelt::ApiStartEngine();
    // The fatal exit ends the process: a start or stop that returns is a fault.
    quelt::ApiStopEngine();
    return 3;
  }
  if (quelt::ApiStartEngine() == -1) return -1;
  WriteReport(options);
  if (options.fatal) quelt::FatalExit("probe fatal exit");
  if (options.fatalInStop) {
    quelt::WindowSettings.userMessageHook = FatalExitOnClose;
    quelt::ApiStopEngine();
    return 3;
  }
  if (options.fatalThreadInStop) {
    CloseHandle(CreateThread(nullptr, 0, FatalExitOnceStopping, nullptr, 0, nullptr));
    quelt::ApiStopEngine();
    // The fatal exit ends the process: returning from the stop is a fault.
    return 3;
  }
  if (options.fatalThread) CloseHandle(CreateThread(nullptr, 0, FatalExitOnThisThread, nullptr, 0, nullptr));
  if (options.closeSelf)
    PostMessageA(static_cast<HWND>(quelt::ApiQueryMainWindow()), WM_CLOSE, 0, 0);
  while (quelt::ApiPumpMessages() == 0) Sleep(1);
  quelt::ApiStopEngine();
  return 0;
}
