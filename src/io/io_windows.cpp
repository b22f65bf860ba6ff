#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "io/io.h"

namespace eolconv::io {
namespace {

// The C runtime counts in unsigned int; keep each call well inside it.
constexpr std::size_t max_chunk = 1U << 30;

}  // namespace

void set_binary_mode(int fd) {
    // Text mode would turn CR LF into LF on input and stop reading at a Ctrl-Z.
    (void)_setmode(fd, _O_BINARY);
}

ReadResult read_some(int fd, std::span<std::uint8_t> buf) {
    const auto want = static_cast<unsigned>(buf.size() < max_chunk ? buf.size() : max_chunk);
    const int n = _read(fd, buf.data(), want);
    if (n >= 0) {
        return {static_cast<std::size_t>(n), 0};
    }
    // A pipe whose writer has gone is the end of input, not an error.
    if (errno == EPIPE) {
        return {0, 0};
    }
    return {0, errno};
}

int write_all(int fd, std::span<const std::uint8_t> data) {
    while (!data.empty()) {
        const auto want = static_cast<unsigned>(data.size() < max_chunk ? data.size() : max_chunk);
        const int n = _write(fd, data.data(), want);
        if (n < 0) {
            return errno;
        }
        if (n == 0) {
            return ENOSPC;
        }
        data = data.subspan(static_cast<std::size_t>(n));
    }
    return 0;
}

void unread(int fd, std::size_t count) {
    // Seeking a pipe or console gives an undefined result on Windows: only files.
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    if (count > 0 && handle != INVALID_HANDLE_VALUE && GetFileType(handle) == FILE_TYPE_DISK) {
        (void)_lseeki64(fd, -static_cast<long long>(count), SEEK_CUR);
    }
}

void report_error(const char* what, int error) {
    (void)std::fprintf(stderr, "eolconv: %s: %s\n", what, std::strerror(error));
}

}  // namespace eolconv::io
