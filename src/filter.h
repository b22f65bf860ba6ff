// The run: read a block, convert it, write it out, until end of input or a SUB.
#pragma once

#include <cstdint>
#include <span>

#include "core/convert.h"
#include "io/io.h"

namespace eolconv {

inline constexpr int status_end_of_input = -1;  // 255 where only 8 bits are kept
inline constexpr int status_sub = 26;
// EX_USAGE: the command was set up to read its own output; nothing went wrong
// in the system, and nothing was read or written.
inline constexpr int status_same_file = 64;
// EX_USAGE too: EOLCONV_KERNEL names a kernel this program cannot run here.
inline constexpr int status_unusable_kernel = 64;
inline constexpr int status_out_of_memory = 71;  // EX_OSERR
inline constexpr int status_io_error = 74;       // EX_IOERR

// Input is read in blocks of this size; output needs as much (one byte
// terminators) or twice as much (CR LF).
// Each block costs one read and one write. 256 KiB measured
// faster than 64 and 128 KiB on 256 MiB of page-cached text already in style
// (0.9 x cat's time against 1.0 and 1.1 x) and no slower on conversions: the
// input block, the page-cache copy and the output of text in style still sit
// in a 1 MiB L2. Blocks of 128 and 512 KiB, and the output buffer moved
// 64 bytes to 32 KiB away from the input's 256 KiB stride, changed the
// kernel's time inside the loop less than the noise (1 GiB, cpu-clock
// samples, medians within 6 %). Inside the loop the kernel takes 1.0 to
// 1.35 x its time on the same blocks hot in the cache (256 MiB of C headers,
// UTF-8 lines, random bytes, short lines): mostly the TLB, emptied by every
// system call where there is no PCID.
inline constexpr std::size_t input_block_size = std::size_t{256} * 1024;

// What a pipe on either side is made to hold, when it holds less. The
// 64 KiB a pipe starts with bounds a pipeline: the program before us blocks
// every 64 KiB. Input: one whole block (the system rounds a size up to a
// power of two pages), which in `cat F | eolconv S | cat` on 256 MiB of C
// headers measured as fast as 1 MiB (0.75 against 0.77 x `cat | cat | cat`
// in style, 0.82 against 0.88 from LF to CR LF) and takes 48 more pages of
// the user's pipe quota instead of 240. Output: 1 MiB, the most an ordinary
// user may ask for; 512 KiB measured slower when we are the first stage
// (`eolconv S < F | cat`: 0.74 against 0.59 x `cat < F | cat`). 32 instances
// in parallel take 9216 of the default quota's 16384 pages, not 15360.
inline constexpr std::size_t input_pipe_size = input_block_size;
inline constexpr std::size_t output_pipe_size = std::size_t{1024} * 1024;

// The descriptor routines the loop goes through: the platform's own, unless a
// test puts a failing one in between.
struct FilterIo {
    io::ReadResult (*read_some)(int fd, std::span<std::uint8_t> buf) = io::read_some;
    int (*write_all)(int fd, std::span<const std::uint8_t> head,
                     std::span<const std::uint8_t> tail) = io::write_all;
    bool (*reads_own_output)(int in_fd, int out_fd) = io::reads_own_output;
    void (*enlarge_pipe)(int fd, std::size_t size) = io::enlarge_pipe;
    int (*unread)(int fd, std::size_t count) = io::unread;
    int (*close_output)(int fd) = io::close_output;
    void (*report_error)(const char* what, int error) = io::report_error;
};

// Converts everything from `in_fd` to `out_fd` and returns the exit status.
int run_filter(StyleRoutines style, int in_fd, int out_fd);
int run_filter(StyleRoutines style, int in_fd, int out_fd, const FilterIo& io);

// Closes `out_fd` after a run that ended well (end of input or a SUB) and
// returns the status to end with: an error that the system reports only at
// close makes it 74, as any write error does. Another status is returned as
// it is, its line already written.
int finish_run(int status, int out_fd);
int finish_run(int status, int out_fd, const FilterIo& io);

}  // namespace eolconv
