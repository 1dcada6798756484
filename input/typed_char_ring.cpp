#include "input/typed_char_ring.h"

#include "core/engine_state.h"
#include "core/sjis_string.h"

namespace quelt {

TypedCharRing TypedChars{};

namespace {

constexpr int32_t LastIndex = TypedCharRingSlots - 1;

int32_t Next(int32_t index) { return index >= LastIndex ? 0 : index + 1; }
int32_t Previous(int32_t index) { return index <= 0 ? LastIndex : index - 1; }

bool IsEmpty() { return TypedChars.readIndex == TypedChars.writeIndex; }

int32_t FreeSlots() {
  const int32_t held = (TypedChars.writeIndex - TypedChars.readIndex + TypedCharRingSlots) % TypedCharRingSlots;
  return LastIndex - held;
}

bool LeadsTwoBytes(const char* byte) {
  return IsMappedControlCode(static_cast<uint8_t>(*byte)) == 0 && IsLeadByte(byte, CharSetMode) != 0;
}

bool IsTypedControlByte(uint32_t code) {
  switch (code) {
    case 1: case 3: case 8: case 9: case 13: case 16: case 22: case 24: case 27:
      return true;
    default:
      return code >= 32;
  }
}

}  // namespace

void ClearTypedCharRing() { TypedChars = {}; }

bool IsTypedCharRingFull() {
  return Next(TypedChars.writeIndex) == TypedChars.readIndex ||
         (TypedChars.readIndex == 0 && TypedChars.writeIndex == LastIndex);
}

int PushTypedChar(uint8_t byte) {
  if (IsTypedCharRingFull()) return -1;
  TypedChars.bytes[static_cast<size_t>(TypedChars.writeIndex)] = byte;
  TypedChars.writeIndex = Next(TypedChars.writeIndex);
  return 0;
}

int PushTypedText(const char* text, size_t length, int32_t skipped) {
  for (size_t at = 0; at < length && text[at] != '\0';) {
    const auto byte = static_cast<uint8_t>(text[at]);
    if (!LeadsTwoBytes(text + at)) {
      if (byte != skipped && PushTypedChar(byte) != 0) return -1;
      ++at;
      continue;
    }
    // A first byte before the text's end, or before a byte no character ends with (a
    // control byte, a space, a digit), stands alone: it is left out, and the byte after it
    // stays a character or key of its own.
    if (at + 1 >= length || !CanBeTrailByte(text[at + 1])) {
      ++at;
      continue;
    }
    if (FreeSlots() < 2) return -1;
    PushTypedChar(byte);
    PushTypedChar(static_cast<uint8_t>(text[at + 1]));
    at += 2;
  }
  return 0;
}

int PopTypedChar(char* out, int32_t consume) {
  out[0] = 0;
  out[1] = 0;
  if (IsEmpty()) return 0;
  const char first = static_cast<char>(TypedChars.bytes[static_cast<size_t>(TypedChars.readIndex)]);
  TypedChars.readIndex = Next(TypedChars.readIndex);
  int result = 1;
  if (LeadsTwoBytes(&first)) {
    if (IsEmpty()) {
      // Half a character: it waits for its second byte. One step back is all it takes.
      TypedChars.readIndex = Previous(TypedChars.readIndex);
      return 0;
    }
    out[1] = static_cast<char>(TypedChars.bytes[static_cast<size_t>(TypedChars.readIndex)]);
    if (consume != 0) TypedChars.readIndex = Next(TypedChars.readIndex);
    result = 2;
  }
  out[0] = first;
  if (consume == 0) TypedChars.readIndex = Previous(TypedChars.readIndex);
  return result;
}

int IsMappedControlCode(uint8_t byte) {
  for (const KeyControlCode& entry : KeyControlCodeTable) {
    if (entry.virtualKey == 0) break;
    if (entry.code == byte) return 1;
  }
  return 0;
}

uint8_t ControlCodeOfKey(uint32_t virtualKey) {
  for (const KeyControlCode& entry : KeyControlCodeTable) {
    if (entry.virtualKey == 0) break;
    if (entry.virtualKey == virtualKey) return entry.code;
  }
  return 0;
}

void PushCharMessage(uint32_t code) {
  if (code == 10) code = 13;
  if (code > 0xFF || !IsTypedControlByte(code)) return;
  const auto byte = static_cast<uint8_t>(code);
  // Half a character in the ring would take the next key typed as its second byte, and a
  // second byte alone would be a character of its own: both bytes go in together.
  if (const uint8_t lead = TypedChars.heldLeadByte; lead != 0) {
    TypedChars.heldLeadByte = 0;
    if (CanBeTrailByte(static_cast<char>(byte))) {
      if (FreeSlots() >= 2) {
        PushTypedChar(lead);
        PushTypedChar(byte);
      }
      return;
    }
    // A byte no character ends with (a control byte, a space, a digit): the first byte
    // stood alone and is left out; this one is a key or character of its own.
  }
  const char first = static_cast<char>(byte);
  if (LeadsTwoBytes(&first)) {
    TypedChars.heldLeadByte = byte;
    return;
  }
  PushTypedChar(byte);
}

void PushKeyDownMessage(uint32_t virtualKey) {
  const uint8_t code = ControlCodeOfKey(virtualKey);
  if (code != 0 && !IsTypedCharRingFull()) PushTypedChar(code);
}

int CountCharsInBytes(const char* text, int32_t count) {
  if (count < 1) return 0;
  int chars = 0;
  for (int32_t at = 0; at < count && text[at] != 0;) {
    at += IsLeadByte(text + at, CharSetMode) != 0 && text[at + 1] != 0 ? 2 : 1;
    ++chars;
  }
  return chars;
}

}  // namespace quelt
