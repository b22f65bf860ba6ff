// The one place that knows which kernels exist and picks among them.
#include <array>

#include "kernels/kernel.h"

namespace eolconv {
namespace {

#if defined(EOLCONV_X86_KERNELS)
// Fastest first: best_kernel takes the first entry whose is_supported answers true, so the order
// here decides which kernel runs.
const std::array<const Kernel*, 4> kernel_table = {&avx512_kernel, &avx2_kernel, &sse2_kernel,
                                                   &scalar_kernel};
#elif defined(EOLCONV_NEON_KERNEL)
const std::array<const Kernel*, 2> kernel_table = {&neon_kernel, &scalar_kernel};
#elif defined(EOLCONV_SIMD128_KERNEL)
const std::array<const Kernel*, 2> kernel_table = {&simd128_kernel, &scalar_kernel};
#else
const std::array<const Kernel*, 1> kernel_table = {&scalar_kernel};
#endif

}  // namespace

std::span<const Kernel* const> all_kernels() {
    return kernel_table;
}

const Kernel& best_kernel() {
    for (const Kernel* kernel : kernel_table) {
        if (kernel->is_supported()) {
            return *kernel;
        }
    }
    // Reached only when no entry in the table reports support.
    return scalar_kernel;
}

const Kernel* find_kernel(std::string_view name) {
    for (const Kernel* kernel : kernel_table) {
        // The whole name must match exactly; the first match in table order wins.
        if (kernel->name == name) {
            return kernel;
        }
    }
    return nullptr;
}

const Kernel* usable_kernel(std::string_view name) {
    const Kernel* const kernel = find_kernel(name);
    // An unknown name and one this CPU cannot run both give nullptr, so a caller cannot tell them
    // apart.
    return kernel != nullptr && kernel->is_supported() ? kernel : nullptr;
}

const Kernel& requested_or_best_kernel() {
    const char* const name = requested_kernel_name();
    const Kernel* const kernel = name != nullptr ? usable_kernel(name) : nullptr;
    // An unset or empty variable, or a name not usable here, falls back to the fastest supported
    // kernel.
    return kernel != nullptr ? *kernel : best_kernel();
}

StyleRoutines routines_for(const Kernel& kernel, EolStyle style) {
    return kernel.styles[index_of(style)];
}

}  // namespace eolconv
