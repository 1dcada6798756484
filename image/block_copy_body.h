#pragma once
// Block copies of at least four vector blocks, whose blocks do not overlap, built once per
// vector width: each file that includes this gets its own copy (internal linkage), compiled
// for that file's instruction set. Runs of more than eight blocks store between their first
// and last block to aligned destination addresses, so none of those stores straddles a cache
// line.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace quelt::block_copy {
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

// Four blocks from the start of the run and four from its end, overlapping in the middle
// (bytes from 4 to 8 blocks).
template <int kBytes>
inline void CopyEnds(uint8_t* dp, const uint8_t* sp, size_t bytes) {
  using B = Block<kBytes>;
  const auto a = B::Load(sp), b = B::Load(sp + kBytes), c = B::Load(sp + 2 * kBytes), d = B::Load(sp + 3 * kBytes);
  const uint8_t* st = sp + bytes - 4 * kBytes;
  const auto e = B::Load(st), f = B::Load(st + kBytes), g = B::Load(st + 2 * kBytes), h = B::Load(st + 3 * kBytes);
  uint8_t* dt = dp + bytes - 4 * kBytes;
  B::Store(dp, a);
  B::Store(dp + kBytes, b);
  B::Store(dp + 2 * kBytes, c);
  B::Store(dp + 3 * kBytes, d);
  B::Store(dt, e);
  B::Store(dt + kBytes, f);
  B::Store(dt + 2 * kBytes, g);
  B::Store(dt + 3 * kBytes, h);
}

// `bytes` (at least four blocks) from sp to dp.
template <int kBytes>
inline void AlignedCopy(uint8_t* dp, const uint8_t* sp, size_t bytes) {
  using B = Block<kBytes>;
  // Up to eight blocks go by no loop, whose turns would vary from run to run (longer runs
  // store faster aligned).
  if (bytes <= 8 * kBytes) {
    CopyEnds<kBytes>(dp, sp, bytes);
    return;
  }
  // The first and last blocks go unaligned; between them, from the first aligned address.
  const auto head = B::Load(sp), tail = B::Load(sp + bytes - kBytes);
  size_t i = kBytes - (reinterpret_cast<uintptr_t>(dp) & (kBytes - 1));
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
}  // namespace quelt::block_copy
