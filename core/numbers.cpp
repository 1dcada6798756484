#include "core/numbers.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/sjis_string.h"

namespace quelt {

void RectDoublesToInts(const double source[4], int32_t destination[4]) {
  for (int i = 0; i < 4; ++i) destination[i] = DoubleToInt(source[i]);
}

float AbsFloat(float value) { return std::fabs(value); }

float SqrtFloat(float value) { return std::sqrt(value); }

void SinCosFloat(float angle, float* sine, float* cosine) {
#if defined(__i386__) || defined(__x86_64__)
  // The x87 instruction keeps its own argument reduction and precision, which the
  // renderers' fixed-point set-up depends on bit for bit. It reduces only arguments below
  // 2^63 in magnitude: a larger one it leaves as it is (the cosine came out as the angle
  // itself and the sine as NaN), so those, infinities and NaN go by the library.
  constexpr float kFsincosLimit = 9223372036854775808.0f;  // 2^63
  if (std::fabs(angle) < kFsincosLimit) {
    long double s;
    long double c;
    __asm__("fsincos" : "=t"(c), "=u"(s) : "0"(static_cast<long double>(angle)));
    *sine = static_cast<float>(s);
    *cosine = static_cast<float>(c);
    return;
  }
#endif
  *sine = static_cast<float>(std::sin(static_cast<long double>(angle)));
  *cosine = static_cast<float>(std::cos(static_cast<long double>(angle)));
}

int32_t ParseInt(const char* text) {
  const char* p = text;
  while (*p && *p != '-' && !(*p >= '0' && *p <= '9')) ++p;
  if (*p == 0) return -1;
  bool negative = false;
  if (*p == '-') {
    negative = true;
    ++p;
  }
  uint32_t value = 0;
  for (int digits = 0; digits < 32 && *p >= '0' && *p <= '9'; ++digits, ++p) {
    value = value * 10u + static_cast<uint32_t>(*p - '0');
  }
  if (negative) value = 0u - value;
  return static_cast<int32_t>(value);
}

char* FormatIntRadix(int32_t value, char* buffer, int32_t radix) {
  if (radix < 2 || radix > 36) {
    buffer[0] = 0;
    return nullptr;
  }
  char* out = buffer;
  uint32_t magnitude = static_cast<uint32_t>(value);
  if (value < 0) {
    *out++ = '-';
    magnitude = 0u - magnitude;
  }
  char digits[32];
  int count = 0;
  do {
    uint32_t digit = magnitude % static_cast<uint32_t>(radix);
    digits[count++] = static_cast<char>(digit < 10 ? '0' + digit : 'a' + (digit - 10));
    magnitude /= static_cast<uint32_t>(radix);
  } while (magnitude != 0);
  while (count > 0) *out++ = digits[--count];
  *out = 0;
  return buffer;
}

void Multiply64To128(uint64_t a, uint64_t b, uint32_t product[4]) {
  const uint64_t aLow = a & 0xFFFFFFFFu, aHigh = a >> 32;
  const uint64_t bLow = b & 0xFFFFFFFFu, bHigh = b >> 32;
  const uint64_t lowLow = aLow * bLow;
  const uint64_t lowHigh = aLow * bHigh;
  const uint64_t highLow = aHigh * bLow;
  const uint64_t highHigh = aHigh * bHigh;
  const uint64_t middle = (lowLow >> 32) + (lowHigh & 0xFFFFFFFFu) + (highLow & 0xFFFFFFFFu);
  const uint64_t upper = highHigh + (lowHigh >> 32) + (highLow >> 32) + (middle >> 32);
  product[0] = static_cast<uint32_t>(lowLow);
  product[1] = static_cast<uint32_t>(middle);
  product[2] = static_cast<uint32_t>(upper);
  product[3] = static_cast<uint32_t>(upper >> 32);
}

uint64_t Divide128By64(const uint32_t dividend[4], uint64_t divisor) {
  uint64_t high = (static_cast<uint64_t>(dividend[3]) << 32) | dividend[2];
  uint64_t low = (static_cast<uint64_t>(dividend[1]) << 32) | dividend[0];
  uint64_t remainder = 0;
  uint64_t quotient = 0;
  for (int bit = 127; bit >= 0; --bit) {
    const uint64_t next = bit >= 64 ? (high >> (bit - 64)) & 1u : (low >> bit) & 1u;
    const bool carry = (remainder >> 63) != 0;  // the remainder briefly needs 65 bits
    remainder = (remainder << 1) | next;
    if (carry || remainder >= divisor) {
      remainder -= divisor;
      if (bit < 64) quotient |= uint64_t{1} << bit;
    }
  }
  return quotient;
}

namespace {

// Fields wider or more precise than this show nothing more in any buffer the engine formats
// into, while the C runtime's formatter may build a whole integer field on the stack (MinGW's
// does, and overruns a thread's stack at a few megabytes).
constexpr int64_t kFormatFieldLimit = 65536;

enum class FormatArgument { kInt, kLong, kLongLong, kIntMax, kSize, kPtrDiff, kPointer, kDouble, kLongDouble };

// A field's digits, held just above the limit; `p` ends after them.
int64_t ReadFieldDigits(const char*& p) {
  int64_t value = 0;
  for (; *p >= '0' && *p <= '9'; ++p) value = std::min<int64_t>(value * 10 + (*p - '0'), kFormatFieldLimit + 1);
  return value;
}

// A length modifier and the argument it makes an integer conversion take ("L" also makes a
// floating-point one take a long double). Longer spellings come before their prefixes. The
// two formatters differ: MinGW's takes an int for "L" on an integer and knows no "q" (it
// prints it and takes nothing), the C library's takes a long long for both.
struct LengthModifier {
  const char* letters;
  FormatArgument integer;
};
#if defined(_WIN32)
constexpr FormatArgument kLongDoubleLetterInteger = FormatArgument::kInt;
#else
constexpr FormatArgument kLongDoubleLetterInteger = FormatArgument::kLongLong;
#endif
constexpr LengthModifier kLengthModifiers[] = {
    {"hh", FormatArgument::kInt},       {"h", FormatArgument::kInt},     {"ll", FormatArgument::kLongLong},
    {"l", FormatArgument::kLong},       {"L", kLongDoubleLetterInteger}, {"j", FormatArgument::kIntMax},
    {"z", FormatArgument::kSize},       {"t", FormatArgument::kPtrDiff}, {"I64", FormatArgument::kLongLong},
    {"I32", FormatArgument::kInt},      {"I", FormatArgument::kSize},
#if !defined(_WIN32)
    {"q", FormatArgument::kLongLong},
#endif
};

// The argument of the conversion at `p` (its length letters are stepped over, `p` ends on the
// conversion letter); false for a conversion not known.
bool ConversionArgument(const char*& p, FormatArgument* argument) {
  FormatArgument integer = FormatArgument::kInt;
  bool longDouble = false;
  for (const LengthModifier& modifier : kLengthModifiers) {
    const size_t length = std::strlen(modifier.letters);
    if (std::strncmp(p, modifier.letters, length) != 0) continue;
    integer = modifier.integer;
    longDouble = modifier.letters[0] == 'L';
    p += length;
    break;
  }
  const char conversion = *p;
  if (conversion == 0) return false;
  if (std::strchr("eEfFgGaA", conversion)) *argument = longDouble ? FormatArgument::kLongDouble : FormatArgument::kDouble;
  else if (std::strchr("sSpn", conversion)) *argument = FormatArgument::kPointer;
  else if (std::strchr("cC", conversion)) *argument = FormatArgument::kInt;
  else if (std::strchr("diouxX", conversion)) *argument = integer;
  else return false;
  return true;
}

// False when a field's width, or a precision other than a text's (which only bounds how much
// of it is read), passes the limit, whether written out or taken from the arguments. The
// walk follows the arguments up to a conversion it does not know or a numbered argument.
bool FormatFieldsFit(const char* format, va_list args) {
  for (const char* p = format; *p; ++p) {
    if (*p != '%') continue;
    ++p;
    if (*p == '%') continue;
    while (*p && std::strchr("-+ #0'", *p)) ++p;
    int64_t width = 0;
    if (*p == '*') {
      width = std::abs(int64_t{va_arg(args, int)});  // a negative width justifies left
      ++p;
    } else {
      width = ReadFieldDigits(p);
      if (*p == '$') return true;
    }
    int64_t precision = 0;
    if (*p == '.') {
      ++p;
      if (*p == '*') {
        precision = va_arg(args, int);
        ++p;
      } else {
        precision = ReadFieldDigits(p);
      }
    }
    FormatArgument argument{};
    if (!ConversionArgument(p, &argument)) return true;
    const bool text = *p == 's' || *p == 'S';
    if (width > kFormatFieldLimit || (!text && precision > kFormatFieldLimit)) return false;
    // Taken here, not in a helper: a va_list handed on by value is a copy on 32-bit x86.
    switch (argument) {
      case FormatArgument::kInt: (void)va_arg(args, int); break;
      case FormatArgument::kLong: (void)va_arg(args, long); break;
      case FormatArgument::kLongLong: (void)va_arg(args, long long); break;
      case FormatArgument::kIntMax: (void)va_arg(args, intmax_t); break;
      case FormatArgument::kSize: (void)va_arg(args, size_t); break;
      case FormatArgument::kPtrDiff: (void)va_arg(args, ptrdiff_t); break;
      case FormatArgument::kPointer: (void)va_arg(args, void*); break;
      case FormatArgument::kDouble: (void)va_arg(args, double); break;
      case FormatArgument::kLongDouble: (void)va_arg(args, long double); break;
    }
  }
  return true;
}

}  // namespace

int FormatToBufferV(char* buffer, size_t capacity, const char* format, va_list args) {
  if (capacity == 0) return 0;
  va_list check;
  va_copy(check, args);
  const bool fits = FormatFieldsFit(format, check);
  va_end(check);
  if (!fits) {
    buffer[0] = 0;
    return 0;
  }
  int written = std::vsnprintf(buffer, capacity, format, args);
  if (written < 0) {
    buffer[0] = 0;
  } else if (static_cast<size_t>(written) >= capacity) {
    buffer[WholeCharacterLength(buffer, capacity - 1)] = 0;
  }
  return 0;
}

int FormatToBuffer(char* buffer, size_t capacity, const char* format, ...) {
  va_list args;
  va_start(args, format);
  FormatToBufferV(buffer, capacity, format, args);
  va_end(args);
  return 0;
}

}  // namespace quelt
