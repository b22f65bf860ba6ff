// Conversion kernels: one per instruction set, each with a routine per style.
// All give the same bytes; they differ only in speed. dispatch.cpp is the one
// place that decides which of them runs.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string_view>

#include "core/convert.h"
#include "core/count.h"
#include "core/eol.h"

namespace eolconv {

struct Kernel {
    std::string_view name;
    bool (*is_supported)();  // by this CPU
    // The routines of each style, at index_of(style).
    std::array<StyleRoutines, all_styles.size()> styles;
    count_fn count;
};

// The portable kernel: runs on any CPU and is the yardstick for the others.
extern const Kernel scalar_kernel;
// x86-64 only: SSE2 (the baseline), AVX2, AVX-512 BW with VBMI2.
extern const Kernel sse2_kernel;
extern const Kernel avx2_kernel;
extern const Kernel avx512_kernel;
// AArch64 only: Advanced SIMD, which every AArch64 CPU has.
extern const Kernel neon_kernel;
// The WebAssembly module built with SIMD only: simd128, which the JavaScript
// face loads only where the engine validates it.
extern const Kernel simd128_kernel;

// The shape of the work, for tests that must reach every path. The portable
// kernel takes a word at a time; the vector kernels convert blocks in pairs
// while more than two are left, then the last one or two alone, and after
// blocks_before_runs unchanged blocks in a row copy text already in style in
// runs of quiet_run_bytes. Each looks one byte past its word, block or pair.
inline constexpr std::size_t scalar_word_bytes = 8;
inline constexpr std::size_t vector_block_bytes = 64;
inline constexpr std::size_t quiet_run_bytes = 8 * vector_block_bytes;
inline constexpr unsigned blocks_before_runs = 4;

// Every kernel built into this program, fastest first; the scalar one is last.
std::span<const Kernel* const> all_kernels();

// The fastest kernel this CPU supports.
const Kernel& best_kernel();

// A kernel by name, or nullptr when none of that name is built in.
const Kernel* find_kernel(std::string_view name);

// The environment variable that forces a kernel, to tell a fault of one
// kernel from a fault elsewhere: every kernel gives the same bytes.
inline constexpr const char* kernel_variable = "EOLCONV_KERNEL";

// The kernel name EOLCONV_KERNEL holds, or nullptr where it is unset or empty.
const char* requested_kernel_name();

// The kernel of that name when it is built in and this CPU runs it, or nullptr.
const Kernel* usable_kernel(std::string_view name);

// The kernel EOLCONV_KERNEL names where this CPU runs it, else the fastest.
const Kernel& requested_or_best_kernel();

// Both routines of the kernel for a style.
StyleRoutines routines_for(const Kernel& kernel, EolStyle style);

}  // namespace eolconv
