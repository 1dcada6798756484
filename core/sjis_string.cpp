/*
 * Walks zero-terminated texts one character at a time, stepping over a Shift-JIS lead byte and the
 * byte after it, so that searching, upper-casing and truncation never act on the second byte of a
 * character. Only IsLeadByte looks at the character-set mode; every other walk uses the fixed lead
 * ranges. The byte helpers wrap the C library and do nothing for a count of zero or below.
 */
#include "core/sjis_string.h"

#include <cstring>

namespace quelt {

namespace {

// The fixed Shift-JIS lead ranges that string walking uses whatever the mode.
constexpr bool IsSjisLead(unsigned char byte) {
  return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

}  // namespace

int IsLeadByte(const char* byte, int32_t charSetMode) {
  unsigned char value = static_cast<unsigned char>(*byte);
  // 0xA1 counts as a lead byte in mode 2 but not in any other mode, because it lies between the
  // two Shift-JIS lead ranges.
  if (charSetMode == 2) return value >= 0x80 ? 1 : 0;
  return IsSjisLead(value) ? 1 : 0;
}

const char* FindByteSjis(const char* text, char byte) {
  const char* p = text;
  while (*p) {
    if (*p == byte) return p;
    // A lead byte followed by ':' moves on by one, so the ':' is still compared. A real pair is
    // skipped whole, so its second byte never matches, even when it equals `byte`.
    p += IsSjisLead(static_cast<unsigned char>(*p)) && CanBeTrailByte(p[1]) ? 2 : 1;
  }
  // Searching for the terminator returns its position; any other byte that is not found gives
  // null.
  return byte == 0 ? p : nullptr;
}

char* FindByteSjis(char* text, char byte) {
  return const_cast<char*>(FindByteSjis(static_cast<const char*>(text), byte));
}

void UpperCaseSjis(char* text) {
  for (char* p = text; *p;) {
    if (IsSjisLead(static_cast<unsigned char>(*p))) {
      // A lead byte just before the terminator ends the walk, so the walk never steps past the
      // terminator.
      if (p[1] == 0) break;
      p += 2;
      continue;
    }
    if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
    ++p;
  }
}

size_t WholeCharacterLength(const char* text, size_t length) {
  size_t i = 0;
  while (i < length && text[i]) {
    size_t step = IsSjisLead(static_cast<unsigned char>(text[i])) ? 2 : 1;
    // A pair that straddles `length` stops the count at its lead byte: for "a\x82\xA0" with length
    // 2, i reaches 1, the pair needs 3 bytes, and the result is 1.
    if (i + step > length) break;
    if (step == 2 && text[i + 1] == 0) step = 1;  // a lead byte before the terminator ends the text
    i += step;
  }
  return i;
}

// Measured before anything is written, then moved: a source that overlaps the destination
// (a text shifted within its own buffer, or appended to itself) comes out whole.
void CopyString(char* destination, const char* source) { std::memmove(destination, source, std::strlen(source) + 1); }

void AppendString(char* destination, const char* source) {
  const size_t sourceBytes = std::strlen(source) + 1;
  std::memmove(destination + std::strlen(destination), source, sourceBytes);
}

int StringsDiffer(const char* a, const char* b) { return std::strcmp(a, b) != 0 ? 1 : 0; }

// A count of zero or below compares nothing and reports the blocks as equal.
int BytesDiffer(const void* a, const void* b, int32_t count) {
  if (count <= 0) return 0;
  return std::memcmp(a, b, static_cast<size_t>(count)) != 0 ? 1 : 0;
}

int BlockDiffers(const void* a, const void* b, int32_t count) { return BytesDiffer(a, b, count); }

void FillBytes(void* destination, int value, int32_t count) {
  if (count > 0) std::memset(destination, value, static_cast<size_t>(count));
}

void MoveBytes(void* destination, const void* source, int32_t count) {
  if (count > 0) std::memmove(destination, source, static_cast<size_t>(count));
}

void* MoveBytesByteWise(void* destination, const void* source, int32_t count) {
  auto* to = static_cast<unsigned char*>(destination);
  const auto* from = static_cast<const unsigned char*>(source);
  // When the destination lies above the source, copying from the end reads each overlapping byte
  // before it is overwritten.
  if (reinterpret_cast<uintptr_t>(to) > reinterpret_cast<uintptr_t>(from)) {
    for (int32_t i = count - 1; i >= 0; --i) to[i] = from[i];
  } else {
    for (int32_t i = 0; i < count; ++i) to[i] = from[i];
  }
  return destination;
}

}  // namespace quelt
