// The platform I/O layer: the only code that touches descriptors. POSIX and
// Windows each implement this interface in a file of their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace eolconv::io {

inline constexpr int stdin_fd = 0;
inline constexpr int stdout_fd = 1;

// Turns off newline and Ctrl-Z translation where the platform has a text mode.
void set_binary_mode(int fd);

struct ReadResult {
    std::size_t size = 0;  // 0 at end of input
    int error = 0;         // errno value; nonzero means the read failed
};

// Reads what is available, up to buf.size() bytes, waiting for at least one
// byte or end of input. Interrupted calls are retried; a non-blocking
// descriptor is waited on rather than taken for end of input.
ReadResult read_some(int fd, std::span<std::uint8_t> buf);

// Writes all of `data`, continuing short writes. Returns 0 or an errno value.
int write_all(int fd, std::span<const std::uint8_t> data);

// Steps a seekable input back over `count` bytes that were read but not used,
// so that whoever reads the descriptor next gets them. Does nothing on a pipe
// or a terminal.
void unread(int fd, std::size_t count);

// Writes "eolconv: <what>: <reason>" as one line to standard error.
void report_error(const char* what, int error);

}  // namespace eolconv::io
