/*
 * Defines the engine core's shared globals, all zero or null at load. Start switches, settings,
 * WindowSettings, QuitLeftOnThread and ScreenConsoleHasText are never touched by
 * ResetCoreRunState, so a new window creation keeps them. The reset clears only the previous run's
 * window handle, thread, flags, area, cursor setting, EndingState and CoreRun.
 */
#include "core/core_state.h"

namespace quelt {

int32_t EngineStartingUp = 0;
int32_t EndingState = 0;
int32_t NoWindowSwitch = 0;
int32_t NoGraphicsSwitch = 0;
int32_t NoSoundSwitch = 0;
int32_t NoInputSwitch = 0;
int32_t ComInitialised = 0;
int32_t OsVersionCode = 0;
int32_t MmxAvailable = 0;

int32_t WindowModeFlag = 0;
char WindowCaption[256] = {};
char WindowClassName[256] = {};
int32_t WindowStyleIndex = 0;
int32_t DoubleStartAllowed = 0;
int32_t RunWhileInactiveFlag = 0;
int32_t WindowModeToggleAllowed = 0;
ModeChangeCallbackFn ModeChangeCallback = nullptr;
int32_t ClipCursorSetting = 0;
uint32_t BackgroundColour = 0;
WindowSettingsState WindowSettings{};

void* MainWindowHandle = nullptr;
uint32_t MainThreadId = 0;
// Left alone by the reset, so a run started again can still find the previous window's quit
// message.
uint32_t QuitLeftOnThread = 0;
int32_t WindowActiveFlag = 0;
int32_t QuitFlag = 0;
int32_t WindowClosingFlag = 0;
int32_t WindowDestroyedFlag = 0;
int32_t PendingModeToggle = 0;
ScreenRect WindowArea = {};
int32_t CursorVisibleSetting = 0;
CoreRunState CoreRun{};
int32_t ScreenConsoleHasText = 0;

void ResetCoreRunState() {
  MainWindowHandle = nullptr;
  MainThreadId = 0;
  WindowActiveFlag = 0;
  QuitFlag = 0;
  WindowClosingFlag = 0;
  WindowDestroyedFlag = 0;
  PendingModeToggle = 0;
  WindowArea = {};
  CursorVisibleSetting = 0;
  // A 1 or 4 left by the last run would otherwise make the new window's close look like a
  // shutdown.
  EndingState = 0;
  CoreRun = CoreRunState{};
}

}  // namespace quelt
