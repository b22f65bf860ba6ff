// The C interface's conversion and counting with a kernel given rather than
// picked for the CPU, so that the tests can drive every kernel through them.
// Not exported.
#pragma once

#include <cstddef>

#include "eolconv.h"
#include "kernels/kernel.h"

namespace eolconv::api {

// eolconv_convert, converting with `kernel`.
int convert_with(const Kernel& kernel, eolconv_state* state, const void* in, std::size_t in_size,
                 void* out, std::size_t out_capacity, std::size_t* consumed,
                 std::size_t* produced) noexcept;

// eolconv_count, counting with `kernel`.
int count_with(const Kernel& kernel, eolconv_counts* counts, const void* in,
               std::size_t in_size) noexcept;

}  // namespace eolconv::api
