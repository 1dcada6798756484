#include "softrender/long_run_copy.h"

#include "image/block_copy_body.h"

namespace quelt::softblit {

static_assert(kLongRunBytes >= 4 * 32, "a long run holds four blocks of the widest copy");

void LongRunCopySse2(uint8_t* dp, const uint8_t* sp, int32_t bytes) {
  block_copy::AlignedCopy<16>(dp, sp, static_cast<size_t>(bytes));
}

bool ProcessorHasAvx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}

// The 16-byte form until start-up has looked at the processor, so a copy made before then
// (by another file's start-up code) is still sound.
LongRunCopyFn LongRunCopy = LongRunCopySse2;
LongColourHalvesFn LongColourHalves = nullptr;

namespace {
const bool kWidestChosen = [] {
  if (ProcessorHasAvx2()) {
    LongRunCopy = LongRunCopyAvx2;
    LongColourHalves = LongColourHalvesAvx2;
  }
  return true;
}();
}  // namespace

}  // namespace quelt::softblit
