#pragma once
// The one loop of the long-run copies, built once per vector width: each file that includes
// this gets its own copy (internal linkage), compiled for that file's instruction set.
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace quelt::softblit {
namespace {

typedef int64_t Vector16 __attribute__((vector_size(16)));
typedef int64_t Vector32 __attribute__((vector_size(32)));

template <int kBytes>
struct Block {
  static_assert(kBytes == 16 || kBytes == 32);
  using Type = std::conditional_t<kBytes == 16, Vector16, Vector32>;
  static Type Load(const uint8_t* p) {
    Type v;
    std::memcpy(&v, p, kBytes);
    return v;
  }
  static void Store(uint8_t* p, Type v) { std::memcpy(p, &v, kBytes); }
};

template <int kBytes>
inline void AlignedCopy(uint8_t* dp, const uint8_t* sp, int32_t bytes) {
  using B = Block<kBytes>;
  // The first and last blocks go unaligned; between them, from the first aligned address.
  const auto head = B::Load(sp), tail = B::Load(sp + bytes - kBytes);
  int32_t i = kBytes - static_cast<int32_t>(reinterpret_cast<uintptr_t>(dp) & (kBytes - 1));
  for (; i + 4 * kBytes <= bytes; i += 4 * kBytes) {
    const auto a = B::Load(sp + i), b = B::Load(sp + i + kBytes);
    const auto c = B::Load(sp + i + 2 * kBytes), d = B::Load(sp + i + 3 * kBytes);
    B::Store(dp + i, a);
    B::Store(dp + i + kBytes, b);
    B::Store(dp + i + 2 * kBytes, c);
    B::Store(dp + i + 3 * kBytes, d);
  }
  for (; i + kBytes <= bytes; i += kBytes) B::Store(dp + i, B::Load(sp + i));
  B::Store(dp, head);
  B::Store(dp + bytes - kBytes, tail);
}

}  // namespace
}  // namespace quelt::softblit
