#include "softrender/long_run_copy.h"

#include "softrender/long_run_copy_body.h"

namespace quelt::softblit {

void LongRunCopySse2(uint8_t* dp, const uint8_t* sp, int32_t bytes) { AlignedCopy<16>(dp, sp, bytes); }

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
