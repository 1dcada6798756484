// Built with AVX2 enabled (see CMakeLists.txt); called only where the processor has it.
#include "softrender/long_run_copy.h"
#include "image/block_copy_body.h"

#include <immintrin.h>

namespace quelt::softblit {

void LongRunCopyAvx2(uint8_t* dp, const uint8_t* sp, int32_t bytes) {
  block_copy::AlignedCopy<32>(dp, sp, static_cast<size_t>(bytes));
}

namespace {

// Sixteen pixels: the low halves of two vectors of eight, in order.
__m256i SixteenHalves(const uint8_t* sp) {
  const __m256i low = _mm256_set1_epi32(0xFFFF);
  const __m256i a = _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(sp)), low);
  const __m256i b = _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(sp + 32)), low);
  // The pack works within each 128-bit half; the permute puts the four quarters in order.
  return _mm256_permute4x64_epi64(_mm256_packus_epi32(a, b), 0xD8);
}

void StoreHalves(uint8_t* dp, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(dp), v); }

}  // namespace

void LongColourHalvesAvx2(uint8_t* dp, const uint8_t* sp, int32_t n) {
  // As the long copy: first and last sixteen unaligned, between them aligned stores.
  const __m256i head = SixteenHalves(sp), tail = SixteenHalves(sp + 4 * (n - 16));
  int32_t i = (32 - static_cast<int32_t>(reinterpret_cast<uintptr_t>(dp) & 31)) / 2;
  for (; i + 32 <= n; i += 32) {
    const __m256i a = SixteenHalves(sp + 4 * i), b = SixteenHalves(sp + 4 * i + 64);
    StoreHalves(dp + 2 * i, a);
    StoreHalves(dp + 2 * i + 32, b);
  }
  for (; i + 16 <= n; i += 16) StoreHalves(dp + 2 * i, SixteenHalves(sp + 4 * i));
  StoreHalves(dp, head);
  StoreHalves(dp + 2 * (n - 16), tail);
}

}  // namespace quelt::softblit
