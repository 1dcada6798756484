#pragma once
// Copies of long runs of opaque pixels (a sprite's rows), by the widest moves the processor
// has: 32-byte ones where it has AVX2, 16-byte ones otherwise. Chosen once, at start-up.
// Long runs store to aligned destination addresses, as the image layer's block copy does
// (destination rows start at any multiple of the pixel size).
#include <cstdint>

namespace quelt::softblit {

// Runs this long or longer go by LongRunCopy; shorter ones are cheaper inline.
inline constexpr int32_t kLongRunBytes = 128;

using LongRunCopyFn = void (*)(uint8_t* dp, const uint8_t* sp, int32_t bytes);

// `bytes` (at least kLongRunBytes) from sp to dp; the blocks do not overlap.
extern LongRunCopyFn LongRunCopy;

// The colour halves (bytes 0-1) of `n` (at least kLongHalvesPixels) 16-bit alpha pixels of 4
// bytes from sp, as n 2-byte pixels at dp; null where the processor has no AVX2, and the
// inline 16-byte form serves every run.
inline constexpr int32_t kLongHalvesPixels = 64;
using LongColourHalvesFn = void (*)(uint8_t* dp, const uint8_t* sp, int32_t n);
extern LongColourHalvesFn LongColourHalves;
void LongColourHalvesAvx2(uint8_t* dp, const uint8_t* sp, int32_t n);

// The two forms LongRunCopy chooses from; the AVX2 ones only where the processor has it.
void LongRunCopySse2(uint8_t* dp, const uint8_t* sp, int32_t bytes);
void LongRunCopyAvx2(uint8_t* dp, const uint8_t* sp, int32_t bytes);
bool ProcessorHasAvx2();

}  // namespace quelt::softblit
