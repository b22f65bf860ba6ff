// What this x86-64 CPU and its operating system let a kernel use. Built
// without any instruction-set flag, so it is safe to call on every x86-64.
#pragma once

namespace eolconv {

bool cpu_has_sse2();
// AVX2 with BMI1, BMI2 and POPCNT, and the OS saving YMM state.
bool cpu_has_avx2();
// AVX-512 F, BW and VBMI2 on top of the above, and the OS saving ZMM state.
bool cpu_has_avx512();

}  // namespace eolconv
