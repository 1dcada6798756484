// Built with AVX2 enabled (see CMakeLists.txt); called only where the processor has it.
#include "softrender/long_run_copy.h"
#include "softrender/long_run_copy_body.h"

namespace quelt::softblit {

void LongRunCopyAvx2(uint8_t* dp, const uint8_t* sp, int32_t bytes) { AlignedCopy<32>(dp, sp, bytes); }

}  // namespace quelt::softblit
