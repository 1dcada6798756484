/*
 * Forwards each main-window service to the hook the window layer stored in MainWindowHooks, so
 * subsystems reach it without depending on that layer; an unset hook makes the call do nothing
 * and, where a result is expected, return 0.
 */
#include "core/window_hooks.h"

namespace quelt {

MainWindowHooksRecord MainWindowHooks{};

int PumpFrameMessages() { return MainWindowHooks.pumpFrameMessages != nullptr ? MainWindowHooks.pumpFrameMessages() : 0; }

void WaitWhileInactive() {
  if (MainWindowHooks.waitWhileInactive != nullptr) MainWindowHooks.waitWhileInactive();
}

int ApplyWindowStyle() { return MainWindowHooks.applyWindowStyle != nullptr ? MainWindowHooks.applyWindowStyle() : 0; }

void HoldWindowClose(int hold) {
  if (MainWindowHooks.holdWindowClose != nullptr) MainWindowHooks.holdWindowClose(hold);
}

int RecomputeWindowGeometry() {
  return MainWindowHooks.recomputeWindowGeometry != nullptr ? MainWindowHooks.recomputeWindowGeometry() : 0;
}

}  // namespace quelt
