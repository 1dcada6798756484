// The line editor of a text input: selection, deletion, cursor moves and insertion.
#include <algorithm>
#include <cstring>

#include "core/engine_handle.h"
#include "core/engine_state.h"
#include "core/sjis_string.h"
#include "input/text_input.h"

namespace quelt {

// This holds all text-input records and the active handle; StartTextInput frees their texts and
// resets it.
TextInputTable TextInputs{};

namespace {

// The result depends on the current CharSetMode.
bool IsLead(const char* byte) { return IsLeadByte(byte, CharSetMode) != 0; }

// Only selectionStart marks whether a selection exists; -1 means none.
bool HasSelection(const TextInputRecord* input) { return input->selectionStart != -1; }

void ClearSelection(TextInputRecord* input) {
  input->selectionStart = -1;
  input->selectionEnd = -1;
}

// Moves the cursor, extending the selection (anchored at the old cursor) with Shift held.
// A selection back at its anchor selects nothing and is none: Backspace and Delete then
// take a character, and a copy leaves the clipboard alone. The next Shift move anchors at
// the cursor, where the old anchor stood.
void MoveCursor(TextInputRecord* input, int32_t to, bool shift) {
  if (shift) {
    if (!HasSelection(input)) input->selectionStart = input->cursor;
    input->selectionEnd = to;
    if (input->selectionStart == input->selectionEnd) ClearSelection(input);
  } else {
    ClearSelection(input);
  }
  input->cursor = to;
}

void RemoveBytes(TextInputRecord* input, int32_t at, int32_t count) {
  // Empty or out-of-range requests change nothing. The tail moves down and the terminator is
  // rewritten: removing 2 bytes at 2 from 'abcdef' gives 'abef' with length 4. The caller must set
  // the cursor; only viewPosition is clamped here.
  if (count <= 0 || at < 0 || at + count > input->length) return;
  std::memmove(input->text + at, input->text + at + count, static_cast<size_t>(input->length - at - count));
  input->length -= count;
  input->text[input->length] = '\0';
  if (input->viewPosition > input->length) input->viewPosition = input->length;
}

void CopySelection(TextInputRecord* input, const TextEditServices& services) {
  if (!HasSelection(input) || services.copyText == nullptr) return;
  // After a Shift move to the left the selection can run backwards, so its ends are put in order.
  // The length is passed because the copied range has no terminator.
  const int32_t low = std::min(input->selectionStart, input->selectionEnd);
  const int32_t high = std::max(input->selectionStart, input->selectionEnd);
  services.copyText(input->text + low, high - low);
}

void Cut(TextInputRecord* input, const TextEditServices& services) {
  // The copy must come before the delete, because the deletion clears the selection and would
  // leave nothing to copy.
  CopySelection(input, services);
  DeleteInputSelection(input);
}

bool AcceptsNumberCharacter(const TextInputRecord* input, char c) {
  if (c >= '0' && c <= '9') return true;
  // A minus sign is accepted only as the first character, and a point only while the text has
  // none.
  if (c == '-') return input->cursor == 0;
  if (c == '.') return std::memchr(input->text, '.', static_cast<size_t>(input->length)) == nullptr;
  return false;
}

void Insert(TextInputRecord* input, const char* character, int32_t bytes) {
  // The selection is removed even when the character is then refused. It is removed before the
  // number check, so a selected point can be typed over with a point.
  DeleteInputSelection(input);
  if (input->numbersOnly != 0 && (bytes != 1 || !AcceptsNumberCharacter(input, character[0]))) return;
  if (input->singleByteOnly != 0 && bytes != 1) return;
  // A character longer than the whole field can never fit, for example two bytes with maxLength 1.
  if (bytes > input->maxLength) return;
  // Room is made by dropping characters from the end.
  while (input->length + bytes > input->maxLength && input->length > 0) {
    const int32_t last = PreviousCharStart(input->text, input->length);
    const bool cursor_at_end = input->cursor == input->length;
    RemoveBytes(input, last, input->length - last);
    if (cursor_at_end || input->cursor > input->length) input->cursor = input->length;
  }
  // The gap opens at the cursor, and the text block of maxLength + 1 bytes has room for the
  // terminator written after it.
  std::memmove(input->text + input->cursor + bytes, input->text + input->cursor,
               static_cast<size_t>(input->length - input->cursor));
  std::memcpy(input->text + input->cursor, character, static_cast<size_t>(bytes));
  input->cursor += bytes;
  input->length += bytes;
  input->text[input->length] = '\0';
}

}  // namespace

int32_t MakeTextInputHandle(int32_t slot, int32_t checkId) {
  return MakeEngineHandle(slot, checkId, HandleKind::TextInput);
}

TextInputRecord* FindTextInput(int32_t handle) {
  return TextInputs.inputs.Find(handle);
}

int32_t PreviousCharStart(const char* text, int32_t at) {
  // A lead byte just before a zero counts as one byte. Example: for 'a', one two-byte character,
  // then 'b', asking at 3 makes the walk visit 0, 1 and 3 and return 1. Asking at 0 returns 0.
  int32_t previous = 0;
  for (int32_t walk = 0; walk < at;) {
    previous = walk;
    walk += IsLead(text + walk) && text[walk + 1] != 0 ? 2 : 1;
  }
  return previous;
}

int32_t CharBytesAt(const char* text, int32_t at, int32_t length) {
  // The result is 0 at or past the end, and a lead byte in the last position counts as one byte.
  if (at >= length) return 0;
  return IsLead(text + at) && at + 1 < length ? 2 : 1;
}

bool InputFieldsFit(const TextInputRecord* input) {
  const auto within_text = [input](int32_t at) { return at >= 0 && at <= input->length; };
  if (input->text == nullptr || input->length < 0 || input->length > input->maxLength) return false;
  if (!within_text(input->cursor)) return false;
  // The selection's ends are checked only when a selection exists.
  return !HasSelection(input) || (within_text(input->selectionStart) && within_text(input->selectionEnd));
}

int DeleteInputSelection(TextInputRecord* input) {
  if (!HasSelection(input)) return 0;
  // The ends are clamped, so a selection reaching past the text removes only what exists; the
  // cursor ends at the lower end.
  const int32_t low = std::clamp(std::min(input->selectionStart, input->selectionEnd), 0, input->length);
  const int32_t high = std::clamp(std::max(input->selectionStart, input->selectionEnd), 0, input->length);
  RemoveBytes(input, low, high - low);
  input->text[input->length] = '\0';
  input->cursor = low;
  ClearSelection(input);
  if (input->viewPosition > input->length) input->viewPosition = input->length;
  return 0;
}

void ApplyTypedCharacter(TextInputRecord* input, const char* character, int32_t bytes,
                         const TextEditServices& services) {
  const bool shift = services.shiftHeld != nullptr && services.shiftHeld() != 0;
  const auto code = static_cast<uint8_t>(character[0]);
  // A two-byte character is always treated as text.
  if (bytes == 2) {
    Insert(input, character, 2);
    return;
  }
  switch (code) {
    case 3:
      CopySelection(input, services);
      return;
    case 8:
      // Code 8 removes the selection if there is one, else the whole character before the cursor.
      if (HasSelection(input)) {
        DeleteInputSelection(input);
      } else if (input->cursor > 0) {
        const int32_t start = PreviousCharStart(input->text, input->cursor);
        RemoveBytes(input, start, input->cursor - start);
        input->cursor = start;
      }
      return;
    case 13:
      input->ended = 1;
      return;
    case 16:
      // Code 16 removes the character at the cursor or the selection; with Shift held and a
      // selection, it cuts.
      if (!HasSelection(input))
        RemoveBytes(input, input->cursor, CharBytesAt(input->text, input->cursor, input->length));
      else if (shift)
        Cut(input, services);
      else
        DeleteInputSelection(input);
      return;
    case 22:
      // The clipboard's bytes are pushed into the ring and then popped like typed characters.
      if (services.pasteIntoRing != nullptr) services.pasteIntoRing();
      return;
    case 24:
      if (HasSelection(input)) Cut(input, services);
      return;
    case 25:
      // Codes 25 and 26 move to the end and the start, and 28 and 29 move one character right and
      // left; each extends the selection while Shift is held.
      MoveCursor(input, input->length, shift);
      return;
    case 26:
      MoveCursor(input, 0, shift);
      return;
    case 27:
      // Escape ends the input only when escapeCancels is set.
      if (input->escapeCancels != 0) {
        input->cancelled = 1;
        input->ended = 1;
      }
      return;
    case 28:
      MoveCursor(input, input->cursor + CharBytesAt(input->text, input->cursor, input->length), shift);
      return;
    case 29:
      MoveCursor(input, PreviousCharStart(input->text, input->cursor), shift);
      return;
    default:
      // Tab, Up, Down and every other control code edit nothing; they are not text.
      if (code < 0x20 || code == 0x7F) return;
      Insert(input, character, 1);
      return;
  }
}

}  // namespace quelt
