// The platform I/O layer: the only code that touches descriptors. POSIX and
// Windows each implement this interface in a file of their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace eolconv::io {

inline constexpr int stdin_fd = 0;
inline constexpr int stdout_fd = 1;
inline constexpr int stderr_fd = 2;

// Turns off newline and Ctrl-Z translation where the platform has a text mode.
void set_binary_mode(int fd);

// Memory straight from the system, page-aligned and not filled by us: pages
// cost nothing until touched. nullptr when the system refuses.
std::uint8_t* allocate(std::size_t size);
void release(std::uint8_t* memory, std::size_t size);

struct ReadResult {
    std::size_t size = 0;  // 0 at end of input
    int error = 0;         // errno value; nonzero means the read failed
};

// Reads what is available, up to buf.size() bytes, waiting for at least one
// byte or end of input. Interrupted calls are retried; a non-blocking
// descriptor is waited on rather than taken for end of input.
ReadResult read_some(int fd, std::span<std::uint8_t> buf);

// Writes all of `head`, then all of `tail`, in one call where the platform
// can, continuing short writes. Returns 0 or an errno value.
int write_all(int fd, std::span<const std::uint8_t> head, std::span<const std::uint8_t> tail);

// Makes a pipe hold at least `size` bytes, so that the program on its other
// end and this one take turns less often. A pipe already that large (someone
// may have made it larger on purpose), anything that is not a pipe, and a
// refusal (the user's pipe quota spent) are left as they are.
void enlarge_pipe(int fd, std::size_t size);

// True when `in_fd` and `out_fd` are the same regular file and input is left
// to read: each block written would be read again, and the file would grow
// until the disk is full. An empty input, or one already at its end, reads
// nothing back and is let through.
bool reads_own_output(int in_fd, int out_fd);

// Steps a seekable input back over `count` bytes that were read but not used,
// so that whoever reads the descriptor next gets them. Returns 0, also on a
// pipe or a terminal, which cannot seek, or the errno value of a failed seek.
int unread(int fd, std::size_t count);

// Closes the output descriptor at the end of a run and returns 0 or the
// errno value of a failed close: some file systems (NFS, some quotas) report
// a write error only then. Only this process's reference goes: a terminal,
// or a file or pipe that others hold too (a dup'd or inherited descriptor),
// stays open for them. A descriptor that was never open gives 0: nothing
// was written to it, as any write would have failed first.
int close_output(int fd);

// Writes "eolconv: <what>: <reason>" (without "<what>: " when `what` is
// null, without ": <reason>" when `error` is 0) as one line to standard
// error, in one write retried like any other.
void report_error(const char* what, int error);

}  // namespace eolconv::io
