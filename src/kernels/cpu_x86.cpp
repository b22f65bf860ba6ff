// Run-time CPU detection with cpuid and xgetbv. <cpuid.h> comes with GCC and
// Clang on every x86 target, mingw-w64 included.
#include "kernels/cpu_x86.h"

#include <cpuid.h>

#include <atomic>
#include <cstdint>

namespace eolconv {
namespace {

struct CpuidRegs {
    unsigned eax = 0;
    unsigned ebx = 0;
    unsigned ecx = 0;
    unsigned edx = 0;
};

CpuidRegs cpuid(unsigned leaf, unsigned subleaf) {
    CpuidRegs r;
    if (__get_cpuid_count(leaf, subleaf, &r.eax, &r.ebx, &r.ecx, &r.edx) == 0) {
        return {};
    }
    return r;
}

constexpr bool has_bit(unsigned reg, unsigned bit) {
    return ((reg >> bit) & 1U) != 0;
}

// The state components the OS saves on a context switch (XCR0). Only valid
// when the CPU reports OSXSAVE; the caller checks that first.
std::uint64_t os_saved_state() {
    unsigned lo = 0;
    unsigned hi = 0;
    __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    return (static_cast<std::uint64_t>(hi) << 32) | lo;
}

struct Features {
    bool sse2 = false;
    bool avx2 = false;
    bool avx512 = false;
};

Features detect() noexcept {
    Features f;
    const CpuidRegs basic = cpuid(1, 0);
    f.sse2 = has_bit(basic.edx, 26);
    const bool osxsave = has_bit(basic.ecx, 27);
    const bool avx = has_bit(basic.ecx, 28);
    const bool popcnt = has_bit(basic.ecx, 23);
    if (!osxsave || !avx || !popcnt) {
        return f;
    }
    const std::uint64_t xcr0 = os_saved_state();
    constexpr std::uint64_t sse_ymm = 0x6;      // XMM and upper YMM halves
    constexpr std::uint64_t opmask_zmm = 0xE0;  // k0-k7, upper ZMM0-15, ZMM16-31
    if (cpuid(0, 0).eax < 7 || (xcr0 & sse_ymm) != sse_ymm) {
        return f;
    }
    const CpuidRegs ext = cpuid(7, 0);
    const bool bmi1 = has_bit(ext.ebx, 3);
    const bool bmi2 = has_bit(ext.ebx, 8);
    f.avx2 = has_bit(ext.ebx, 5) && bmi1 && bmi2;
    const bool avx512f = has_bit(ext.ebx, 16);
    const bool avx512bw = has_bit(ext.ebx, 30);
    const bool avx512vbmi2 = has_bit(ext.ecx, 6);
    f.avx512 = f.avx2 && avx512f && avx512bw && avx512vbmi2 && (xcr0 & opmask_zmm) == opmask_zmm;
    return f;
}

// Read on first use, not by a static initializer: a constructor elsewhere
// (a program's own, linked with the static library) may convert before any
// initializer has run, and would get no vector kernel. An atomic, set up at
// compile time, rather than a function-local static, whose guard would drag
// the C++ runtime's exception machinery into the statically linked program.
// Racing first calls detect the same features.
constexpr unsigned detected_bit = 1;
constexpr unsigned sse2_bit = 2;
constexpr unsigned avx2_bit = 4;
constexpr unsigned avx512_bit = 8;
std::atomic<unsigned> cpu_features{0};

unsigned features() {
    unsigned bits = cpu_features.load(std::memory_order_relaxed);
    if (bits == 0) {
        const Features f = detect();
        bits = detected_bit | (f.sse2 ? sse2_bit : 0) | (f.avx2 ? avx2_bit : 0) |
               (f.avx512 ? avx512_bit : 0);
        cpu_features.store(bits, std::memory_order_relaxed);
    }
    return bits;
}

}  // namespace

bool cpu_has_sse2() {
    return (features() & sse2_bit) != 0;
}

bool cpu_has_avx2() {
    return (features() & avx2_bit) != 0;
}

bool cpu_has_avx512() {
    return (features() & avx512_bit) != 0;
}

}  // namespace eolconv
