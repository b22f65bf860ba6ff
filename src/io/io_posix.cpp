#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "io/error_line.h"
#include "io/io.h"

namespace eolconv::io {
namespace {

// A descriptor opened non-blocking by whoever started us: wait until it is
// ready instead of spinning or mistaking EAGAIN for an error.
bool wait_until_ready(int fd, short events) {
    pollfd entry{fd, events, 0};
    for (;;) {
        const int ready = poll(&entry, 1, -1);
        if (ready >= 0) {
            return true;
        }
        if (errno != EINTR) {
            return false;
        }
    }
}

bool is_would_block(int error) {
    return error == EAGAIN || error == EWOULDBLOCK;
}

iovec to_iovec(std::span<const std::uint8_t> part) {
    // writev only reads through iov_base; the cast is the interface's, not a write.
    return {const_cast<std::uint8_t*>(part.data()),
            part.size()};  // NOLINT(cppcoreguidelines-pro-type-const-cast)
}

}  // namespace

void set_binary_mode(int /*fd*/) {}

std::uint8_t* allocate(std::size_t size) {
    void* const memory =
        mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return memory == MAP_FAILED ? nullptr : static_cast<std::uint8_t*>(memory);
}

void release(std::uint8_t* memory, std::size_t size) {
    (void)munmap(memory, size);
}

ReadResult read_some(int fd, std::span<std::uint8_t> buf) {
    for (;;) {
        const ssize_t n = read(fd, buf.data(), buf.size());
        if (n >= 0) {
            return {static_cast<std::size_t>(n), 0};
        }
        const int error = errno;
        if (error == EINTR) {
            continue;
        }
        if (is_would_block(error) && wait_until_ready(fd, POLLIN)) {
            continue;
        }
        return {0, error};
    }
}

int write_all(int fd, std::span<const std::uint8_t> head, std::span<const std::uint8_t> tail) {
    while (!head.empty() || !tail.empty()) {
        const std::array<iovec, 2> parts{to_iovec(head), to_iovec(tail)};
        const bool both = !head.empty() && !tail.empty();
        const ssize_t n = writev(fd, head.empty() ? &parts[1] : parts.data(), both ? 2 : 1);
        if (n > 0) {
            auto done = static_cast<std::size_t>(n);
            const std::size_t from_head = done < head.size() ? done : head.size();
            head = head.subspan(from_head);
            tail = tail.subspan(done - from_head);
            continue;
        }
        // Nothing written and no reason given: retrying would spin for ever.
        const int error = n == 0 ? EIO : errno;
        if (error == EINTR) {
            continue;
        }
        if (is_would_block(error) && wait_until_ready(fd, POLLOUT)) {
            continue;
        }
        return error;
    }
    return 0;
}

void enlarge_pipe(int fd, std::size_t size) {
#ifdef __linux__
    // Asking for less than the pipe holds would shrink it, or fail with EBUSY
    // while it is full. Anything but a pipe fails the first call.
    const int current = fcntl(fd, F_GETPIPE_SZ);
    if (current >= 0 && static_cast<std::size_t>(current) < size) {
        (void)fcntl(fd, F_SETPIPE_SZ, static_cast<int>(size));
    }
#else
    (void)fd;
    (void)size;
#endif
}

bool reads_own_output(int in_fd, int out_fd) {
    struct stat in {};
    struct stat out {};
    if (fstat(in_fd, &in) != 0 || fstat(out_fd, &out) != 0 || !S_ISREG(in.st_mode) ||
        in.st_dev != out.st_dev || in.st_ino != out.st_ino) {
        return false;
    }
    // A file whose offset cannot be read counts as having input left.
    const off_t offset = lseek(in_fd, 0, SEEK_CUR);
    return offset < 0 || offset < in.st_size;
}

int unread(int fd, std::size_t count) {
    if (count == 0 || lseek(fd, -static_cast<off_t>(count), SEEK_CUR) >= 0) {
        return 0;
    }
    // A pipe or a terminal has no offset to restore: nothing was promised there.
    return errno == ESPIPE ? 0 : errno;
}

int close_output(int fd) {
    if (close(fd) == 0) {
        return 0;
    }
    // Not retried on EINTR: Linux has closed the descriptor by then, and a
    // second close could close one that another thread has just opened.
    return errno == EBADF ? 0 : errno;
}

void report_error(const char* what, int error) {
    (void)write_all(stderr_fd, error_line(what, error, "\n").bytes(), {});
}

}  // namespace eolconv::io
