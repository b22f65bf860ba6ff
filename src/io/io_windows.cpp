#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "io/error_line.h"
#include "io/io.h"

namespace eolconv::io {
namespace {

// The C runtime counts in unsigned int; keep each call well inside it.
constexpr std::size_t max_chunk = 1U << 30;

// The Windows handle behind a descriptor, which the C runtime hands out as an
// integer.
HANDLE os_handle(int fd) {
    return reinterpret_cast<HANDLE>(_get_osfhandle(fd));  // NOLINT(performance-no-int-to-ptr)
}

// The errno value for a failed WriteFile. Windows has no SIGPIPE: a pipe
// whose reader has gone gives ERROR_NO_DATA (ERROR_PIPE_NOT_CONNECTED under
// wine), reported as EPIPE so that the run ends with "write error: Broken
// pipe" and status 74.
int errno_for(DWORD os_error) {
    switch (os_error) {
        case ERROR_NO_DATA:
        case ERROR_PIPE_NOT_CONNECTED:
        case ERROR_BROKEN_PIPE:
            return EPIPE;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return ENOSPC;
        case ERROR_INVALID_HANDLE:
            return EBADF;
        case ERROR_ACCESS_DENIED:
            return EACCES;
        default:
            return EIO;
    }
}

// A file on disk: its volume and its index there, whatever name or link
// opened it, and its size.
struct FileIdentity {
    unsigned long long volume = 0;
    std::array<unsigned char, sizeof(FILE_ID_128::Identifier)> id{};
    long long size = 0;
};

// FileIdInfo has the 128-bit index that ReFS needs (and the only one wine
// answers for a redirected stream); systems before Windows 8 and some file
// systems give only the 64-bit one.
bool identify(HANDLE handle, FileIdentity& file) {
    FILE_STANDARD_INFO standard{};
    if (handle == INVALID_HANDLE_VALUE || GetFileType(handle) != FILE_TYPE_DISK ||
        GetFileInformationByHandleEx(handle, FileStandardInfo, &standard, sizeof standard) == 0 ||
        standard.Directory != FALSE) {
        return false;
    }
    file.size = standard.EndOfFile.QuadPart;
    FILE_ID_INFO id_info{};
    if (GetFileInformationByHandleEx(handle, FileIdInfo, &id_info, sizeof id_info) != 0) {
        file.volume = id_info.VolumeSerialNumber;
        std::memcpy(file.id.data(), id_info.FileId.Identifier, file.id.size());
        return true;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileInformationByHandle(handle, &info) == 0) {
        return false;
    }
    file.volume = info.dwVolumeSerialNumber;
    const std::array<DWORD, 2> index{info.nFileIndexHigh, info.nFileIndexLow};
    std::memcpy(file.id.data(), index.data(), sizeof index);
    return true;
}

}  // namespace

void set_binary_mode(int fd) {
    // Text mode would turn CR LF into LF on input and stop reading at a Ctrl-Z.
    (void)_setmode(fd, _O_BINARY);
}

std::uint8_t* allocate(std::size_t size) {
    return static_cast<std::uint8_t*>(
        VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
}

void release(std::uint8_t* memory, std::size_t /*size*/) {
    (void)VirtualFree(memory, 0, MEM_RELEASE);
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

namespace {

int write_part(HANDLE handle, std::span<const std::uint8_t> data) {
    while (!data.empty()) {
        const auto want = static_cast<DWORD>(data.size() < max_chunk ? data.size() : max_chunk);
        DWORD written = 0;
        if (WriteFile(handle, data.data(), want, &written, nullptr) == 0) {
            return errno_for(GetLastError());
        }
        if (written == 0) {
            return ENOSPC;
        }
        data = data.subspan(written);
    }
    return 0;
}

}  // namespace

int write_all(int fd, std::span<const std::uint8_t> head, std::span<const std::uint8_t> tail) {
    // WriteFile rather than _write: some C runtimes turn a short write into a
    // failure without a reason, and their errno for a gone reader is EINVAL.
    // Windows has a gathering write only for unbuffered files: the parts go
    // out in turn.
    auto* const handle = os_handle(fd);
    if (handle == INVALID_HANDLE_VALUE) {
        return EBADF;
    }
    const int error = write_part(handle, head);
    return error != 0 ? error : write_part(handle, tail);
}

// Windows pipes keep the size they were made with.
void enlarge_pipe(int /*fd*/, std::size_t /*size*/) {}

bool reads_own_output(int in_fd, int out_fd) {
    FileIdentity in{};
    FileIdentity out{};
    if (!identify(os_handle(in_fd), in) || !identify(os_handle(out_fd), out) ||
        in.volume != out.volume || in.id != out.id) {
        return false;
    }
    const long long offset = _lseeki64(in_fd, 0, SEEK_CUR);
    return offset < 0 || offset < in.size;
}

int unread(int fd, std::size_t count) {
    // Seeking a pipe or console gives an undefined result on Windows: only files.
    auto* const handle = os_handle(fd);
    if (count == 0 || handle == INVALID_HANDLE_VALUE || GetFileType(handle) != FILE_TYPE_DISK) {
        return 0;
    }
    return _lseeki64(fd, -static_cast<long long>(count), SEEK_CUR) < 0 ? errno : 0;
}

int close_output(int fd) {
    // The C runtime's check of a descriptor it does not know can end the
    // program; a handle that was never open is no failure of the output.
    if (os_handle(fd) == INVALID_HANDLE_VALUE) {
        return 0;
    }
    // Writes go straight to the handle, so nothing is left to flush: closing
    // it reports what the file system held back. _doserrno keeps the
    // system's own error, which errno_for reads as the write path does.
    if (_close(fd) == 0 || errno == EBADF) {
        return 0;
    }
    return errno_for(static_cast<DWORD>(_doserrno));
}

void report_error(const char* what, int error) {
    // Standard error is a text stream on Windows: its lines end in CR LF.
    (void)write_all(stderr_fd, error_line(what, error, "\r\n").bytes(), {});
}

}  // namespace eolconv::io
