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
inline constexpr int status_out_of_memory = 71;  // EX_OSERR
inline constexpr int status_io_error = 74;       // EX_IOERR

// Input is read in blocks of this size; output needs at most twice as much.
// Each block costs one read and one write. 256 KiB measured
// faster than 64 and 128 KiB on 256 MiB of page-cached text already in style
// (0.9 x cat's time against 1.0 and 1.1 x) and no slower on conversions: the
// input block, the page-cache copy and the output of text in style still sit
// in a 1 MiB L2.
inline constexpr std::size_t input_block_size = std::size_t{256} * 1024;

// The descriptor routines the loop goes through: the platform's own, unless a
// test puts a failing one in between.
struct FilterIo {
    io::ReadResult (*read_some)(int fd, std::span<std::uint8_t> buf) = io::read_some;
    int (*write_all)(int fd, std::span<const std::uint8_t> head,
                     std::span<const std::uint8_t> tail) = io::write_all;
    bool (*reads_own_output)(int in_fd, int out_fd) = io::reads_own_output;
    void (*prepare_output)(int out_fd) = io::prepare_output;
    int (*unread)(int fd, std::size_t count) = io::unread;
    void (*report_error)(const char* what, int error) = io::report_error;
};

// Converts everything from `in_fd` to `out_fd` and returns the exit status.
int run_filter(StyleRoutines style, int in_fd, int out_fd);
int run_filter(StyleRoutines style, int in_fd, int out_fd, const FilterIo& io);

}  // namespace eolconv
