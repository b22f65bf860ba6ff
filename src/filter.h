// The run: read a block, convert it, write it out, until end of input or a SUB.
#pragma once

#include "core/convert.h"

namespace eolconv {

inline constexpr int status_end_of_input = -1;  // 255 where only 8 bits are kept
inline constexpr int status_sub = 26;
inline constexpr int status_io_error = 74;  // EX_IOERR

// Input is read in blocks of this size; output needs at most twice as much.
// 64 KiB measured faster than 32, 128 or 256 KiB: the input, the output and
// the kernel's copy from the page cache all stay in a 1 MiB L2 cache.
inline constexpr std::size_t input_block_size = std::size_t{64} * 1024;

// Converts everything from `in_fd` to `out_fd` and returns the exit status.
int run_filter(convert_fn convert, int in_fd, int out_fd);

}  // namespace eolconv
