// Text input's start and end, its per-frame step and the release of its handles, with the
// clipboard copy and paste the editors use.
#include <windows.h>
#include <imm.h>
#include <winnls32.h>

#include <cstring>

#include "core/clipboard.h"
#include "core/clock.h"
#include "core/core_state.h"
#include "core/engine_state.h"
#include "core/log.h"
#include "core/sjis_string.h"
#include "core/tracked_alloc.h"
#include "graphics/screen_mode.h"
#include "input/input_devices.h"
#include "input/text_input.h"
#include "input/typed_char_ring.h"

namespace quelt {

// StartTextInput zeroes this again.
ImeStateBlock ImeState{};
std::array<uint32_t, TextInputColourCount> TextInputColours{};

namespace {

constexpr int32_t CaretBlinkPeriodMs = 500;

HWND MainWindow() { return static_cast<HWND>(MainWindowHandle); }

// Either of the two keys counts as Shift.
int ShiftHeld() { return QueryKeyDown(0x2A) != 0 || QueryKeyDown(0x36) != 0 ? 1 : 0; }

void CopyTextToClipboard(const char* text, int32_t length) {
  // A negative length copies nothing.
  if (length >= 0) WriteClipboardBytes(text, static_cast<size_t>(length));
}

// The paste code inside pasted text would paste again when its turn came, for ever.
constexpr uint8_t PasteCode = 22;

void PasteClipboardIntoRing() {
  // The clipboard is opened for the main window. Its CF_TEXT data is locked, pushed and unlocked,
  // and the clipboard is closed whether or not any data was found.
  if (OpenClipboard(MainWindow()) == FALSE) return;
  if (const HANDLE block = GetClipboardData(CF_TEXT)) {
    if (const auto* text = static_cast<const char*>(GlobalLock(block))) {
      PushTypedText(text, GlobalSize(block), PasteCode);
      GlobalUnlock(block);
    }
  }
  CloseClipboard();
}

// StepTextInput hands this to ApplyTypedCharacter.
constexpr TextEditServices PlatformEditServices = {ShiftHeld, CopyTextToClipboard, PasteClipboardIntoRing};

// Re-opens the input method after an activation and puts the composition back, all four
// steps within one frame.
void RunReopenSequence() {
  if (ImeState.reopenStep == 0) return;
  const HWND window = MainWindow();
  // Step 1 saves the IME's composition (zeroed first, with one byte kept for its terminator),
  // empties the engine's copy and cancels the IME's composition.
  if (ImeState.reopenStep == 1) {
    if (const HIMC context = ImmGetContext(window)) {
      ImeState.composition[0] = '\0';
      std::memset(ImeState.savedComposition, 0, sizeof ImeState.savedComposition);
      ImmGetCompositionStringA(context, GCS_COMPSTR, ImeState.savedComposition,
                               sizeof ImeState.savedComposition - 1);
      ImmNotifyIME(context, NI_COMPOSITIONSTR, CPS_CANCEL, 0);
      ImmReleaseContext(window, context);
    }
    // Each step advances even without a context, so the sequence never stalls and always ends at
    // 0.
    ImeState.reopenStep = 2;
  }
  if (ImeState.reopenStep == 2) {
    if (const HIMC context = ImmGetContext(window)) {
      // Steps 2 to 4 close the IME, open it, then open it again while putting the saved
      // composition back.
      ImmSetOpenStatus(context, FALSE);
      ImmReleaseContext(window, context);
    }
    ImeState.reopenStep = 3;
  }
  if (ImeState.reopenStep == 3) {
    if (const HIMC context = ImmGetContext(window)) {
      ImmSetOpenStatus(context, TRUE);
      ImmReleaseContext(window, context);
    }
    ImeState.reopenStep = 4;
  }
  if (ImeState.reopenStep == 4) {
    if (const HIMC context = ImmGetContext(window)) {
      ImmSetOpenStatus(context, TRUE);
      const auto length = static_cast<DWORD>(std::strlen(ImeState.savedComposition));
      ImmSetCompositionStringA(context, SCS_SETSTR, ImeState.savedComposition, length, nullptr, 0);
      ImmReleaseContext(window, context);
    }
    ImeState.reopenStep = 0;
  }
}

// Keeps the composition within the room the input has left and the maximum composition.
void LimitComposition(const TextInputRecord* input) {
  // When both limits are 0, the default, the composition is left alone.
  if (ImeState.roomLimit == 0 && ImeState.maxComposition == 0) return;
  const auto composition_length = static_cast<int32_t>(std::strlen(ImeState.composition));
  int32_t limit = composition_length;
  const int32_t room = input->maxLength - input->length;
  // Example: maxLength 10 and length 7 leave a room of 3, so a 5-byte composition is limited to 3;
  // maxComposition can lower that further, and a negative limit becomes 0.
  if (ImeState.roomLimit != 0 && composition_length > room) limit = room;
  if (ImeState.maxComposition != 0 && ImeState.maxComposition < limit) limit = ImeState.maxComposition;
  if (limit < 0) limit = 0;
  if (composition_length <= limit) return;
  int32_t cut = 0;
  // Only whole characters are kept. For 'a' then one two-byte character with a limit of 2, 'a'
  // fits but the next character would reach 3, so the cut is at 1.
  while (cut < limit) {
    const int32_t step = IsLeadByte(ImeState.composition + cut, CharSetMode) != 0 ? 2 : 1;
    if (cut + step > limit) break;
    cut += step;
  }
  ImeState.composition[cut] = '\0';
  const HWND window = MainWindow();
  if (const HIMC context = ImmGetContext(window)) {
    // The IME's composition is cancelled and replaced by the shortened text, so the IME and the
    // engine hold the same string.
    ImmNotifyIME(context, NI_COMPOSITIONSTR, CPS_CANCEL, 0);
    ImmSetCompositionStringA(context, SCS_SETSTR, ImeState.composition, static_cast<DWORD>(cut), nullptr, 0);
    ImmReleaseContext(window, context);
  }
}

void FreeCandidateList() {
  if (ImeState.candidateList != nullptr) TrackedFree(ImeState.candidateList);
  ImeState.candidateList = nullptr;
  ImeState.candidateListSize = 0;
}

}  // namespace

int RestartCaretBlink() {
  // This runs on each typed character and each IME message, so the caret is visible right after
  // input.
  ImeState.blinkStart = ReadMillisecondClock();
  ImeState.caretShown = 1;
  return 0;
}

void RequestImeReopen() {
  // Nothing is requested unless the IME is enabled and open.
  if (ImeState.enabled != 0 && ImeState.openStatus != 0) ImeState.reopenStep = 1;
}

int SwitchImeEnabled(int32_t on) {
  on = on != 0 ? 1 : 0;
  // Any non-zero value means on, and switching to the current state does nothing.
  if (ImeState.enabled == on) return 0;
  // The IME itself is switched only when a window exists, but the flag changes either way.
  if (MainWindowHandle != nullptr) WINNLSEnableIME(MainWindow(), on);
  ImeState.enabled = on;
  // Turning the IME off drops the candidate list and the composition.
  if (on == 0) {
    FreeCandidateList();
    ImeState.composition[0] = '\0';
    ImeState.composing = 0;
  }
  return 0;
}

int ReleaseTextInputHandle(int32_t handle) {
  TextInputRecord* input = FindTextInput(handle);
  // An invalid handle returns -1.
  if (input == nullptr) return -1;
  if (input->text != nullptr) TrackedFree(input->text);
  TextInputs.inputs.Release(handle);
  // Releasing the active input leaves no input active.
  if (TextInputs.activeHandle == handle) TextInputs.activeHandle = -1;
  bool any_in_use = false;
  for (const TextInputRecord& record : TextInputs.inputs.records) any_in_use = any_in_use || record.inUse != 0;
  // Once the last input is gone, the IME is switched off.
  if (!any_in_use) SwitchImeEnabled(0);
  return 0;
}

int StartTextInput() {
  WriteLog("文字コードバッファの初期化を行います... ");
  ClearTypedCharRing();
  FreeCandidateList();
  ImeState = {};
  TextInputColours = {};
  // The old texts are freed before the tables are zeroed, because the zeroing would lose their
  // pointers.
  for (TextInputRecord& record : TextInputs.inputs.records)
    if (record.text != nullptr) TrackedFree(record.text);
  TextInputs = {};
  constexpr std::array<std::array<int32_t, 3>, TextInputColourCount> colours = {{
      {255, 255, 255}, {255, 255, 255}, {255, 255, 0}, {0, 255, 255}, {255, 255, 255},
      {255, 0, 0}, {255, 255, 20}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0},
      {255, 255, 0},  // a copy of the third
      {0, 0, 0}, {255, 255, 255}, {0, 0, 0}, {128, 128, 128},
  }};
  // Each RGB triple becomes a screen colour code.
  for (size_t i = 0; i < colours.size(); ++i)
    TextInputColours[i] = MakeScreenColourCode(colours[i][0], colours[i][1], colours[i][2]);
  // This is set after the zeroing, because 0 would not mean none.
  TextInputs.activeHandle = -1;
  ImeState.blinkPeriod = CaretBlinkPeriodMs;
  ImeState.caretShown = 1;
  WriteLog("完了しました\n");
  return 0;
}

int EndTextInput() {
  for (int32_t slot = 0; slot < TextInputCapacity; ++slot) {
    // Each live handle is released, and the last release switches the IME off.
    if (const EngineHandle handle = TextInputs.inputs.HandleOfSlot(slot); handle != NoHandle)
      ReleaseTextInputHandle(handle);
  }
  TextInputs.activeHandle = -1;
  // A candidate list still held when the window ends would outlive the engine.
  FreeCandidateList();
  return 0;
}

int StepTextInput() {
  // The re-open sequence runs every frame, even when no input is active.
  RunReopenSequence();
  if (TextInputs.activeHandle == -1) return 0;
  TextInputRecord* input = FindTextInput(TextInputs.activeHandle);
  // The result is -1 when the active handle is stale or its record's fields do not fit together.
  if (input == nullptr || !InputFieldsFit(input)) return -1;
  // An ended input takes no more characters, and they stay in the ring.
  if (input->ended != 0) return 0;
  LimitComposition(input);
  char character[2];
  for (;;) {
    const int bytes = PopTypedChar(character, 1);
    if (bytes == 0) break;
    RestartCaretBlink();
    ApplyTypedCharacter(input, character, bytes, PlatformEditServices);
    // Popping stops at the character that ended the input, and the rest stay in the ring.
    if (input->ended != 0) break;
  }
  return 0;
}

}  // namespace quelt
