// Conversion kernels: one per instruction set, each with a routine per style.
// All give the same bytes; they differ only in speed. dispatch.cpp is the one
// place that decides which of them runs.
#pragma once

#include <span>
#include <string_view>

#include "core/convert.h"
#include "core/eol.h"

namespace eolconv {

struct Kernel {
    std::string_view name;
    bool (*is_supported)();  // by this CPU
    StyleRoutines to_dos;
    StyleRoutines to_mac;
    StyleRoutines to_unix;
};

// The portable kernel: runs on any CPU and is the yardstick for the others.
extern const Kernel scalar_kernel;
// x86-64 only: SSE2 (the baseline), AVX2, AVX-512 BW with VBMI2.
extern const Kernel sse2_kernel;
extern const Kernel avx2_kernel;
extern const Kernel avx512_kernel;

// Every kernel built into this program, fastest first; the scalar one is last.
std::span<const Kernel* const> all_kernels();

// The fastest kernel this CPU supports.
const Kernel& best_kernel();

// A kernel by name, or nullptr when none of that name is built in.
const Kernel* find_kernel(std::string_view name);

// The kernel's routine for the style that `writer` writes.
convert_fn converter_for(const Kernel& kernel, eol_writer writer);

// The kernel's verbatim scan for the style that `writer` writes.
verbatim_fn verbatim_for(const Kernel& kernel, eol_writer writer);

// Both routines of the kernel for that style.
StyleRoutines routines_for(const Kernel& kernel, eol_writer writer);

}  // namespace eolconv
