#pragma once
// The typed-character ring: bytes of typed characters, control codes of editing keys and
// finished input-method conversions, read by text input once per frame.
#include <array>
#include <cstddef>
#include <cstdint>

namespace quelt {

// 1025 bytes, indexes 0..1024 wrapping to 0: at most 1024 bytes are held.
inline constexpr int32_t TypedCharRingSlots = 1025;

struct TypedCharRing {
  std::array<uint8_t, TypedCharRingSlots> bytes;
  int32_t writeIndex;
  int32_t readIndex;
  // The first byte of a two-byte character typed as two character messages, held until
  // its second byte comes; 0 when none is held.
  uint8_t heldLeadByte;
};
extern TypedCharRing TypedChars;

void ClearTypedCharRing();
bool IsTypedCharRingFull();
// 0, -1 when the ring is full (the byte is dropped).
int PushTypedChar(uint8_t byte);
// Pushes the first `length` bytes of a text (up to a 0 byte) whole character by whole
// character, leaving out one-byte characters equal to `skipped`. A two-byte
// character goes in only when both its bytes fit, and a lead byte with nothing after it, or
// before a byte no character ends with (a control byte, say), is left out: half a
// character in the ring would take the next byte typed as its second.
// 0; -1 when the ring filled up (the rest is dropped).
inline constexpr int32_t NoSkippedByte = -1;
int PushTypedText(const char* text, size_t length, int32_t skipped);
// The next character into out[0..1]: 0 nothing (out zeroed), 1 one byte, 2 two bytes. A
// lead byte whose second byte has not arrived stays in the ring and gives 0. Without
// `consume` the character stays in the ring.
int PopTypedChar(char* out, int32_t consume);

// Control codes of editing keys, {virtual key, code} pairs closed by a 0 byte.
struct KeyControlCode {
  uint8_t virtualKey;
  uint8_t code;
};
inline constexpr std::array<KeyControlCode, 10> KeyControlCodeTable = {{
    {0x2E, 0x10},  // Delete
    {0x25, 0x1D},  // Left
    {0x27, 0x1C},  // Right
    {0x26, 0x1E},  // Up
    {0x28, 0x1F},  // Down
    {0x24, 0x1A},  // Home
    {0x23, 0x19},  // End
    {0x21, 0x17},  // Page Up
    {0x22, 0x15},  // Page Down
    {0, 0},
}};

// 1 when the byte is one of the table's control codes.
int IsMappedControlCode(uint8_t byte);
// The table's control code of a virtual key, 0 for a key not in it.
uint8_t ControlCodeOfKey(uint32_t virtualKey);
// What the window procedure does with WM_CHAR and WM_KEYDOWN: a line feed becomes a
// carriage return; text bytes and the control codes text input handles go in. A two-byte
// character, which comes as two character messages, goes in whole when both its bytes fit,
// else not at all; a first byte before a byte no character ends with is left out.
void PushCharMessage(uint32_t code);
void PushKeyDownMessage(uint32_t virtualKey);

// Characters in the first `count` bytes of the text (stopping at a 0 byte); 0 for
// count < 1.
int CountCharsInBytes(const char* text, int32_t count);

}  // namespace quelt
