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

std::int64_t prepare_output(int in_fd, int out_fd) {
#ifdef __linux__
    // 1 MiB is the most an unprivileged process may ask for by default. Only
    // a pipe takes it. One that refuses it (a user over the pipe quota) gets
    // plain writes: splice would move a block in several calls.
    if (fcntl(out_fd, F_SETPIPE_SZ, 1 << 20) < 0) {
        return -1;
    }
    struct stat in {};
    if (fstat(in_fd, &in) != 0 || !S_ISREG(in.st_mode)) {
        return -1;
    }
    const off_t offset = lseek(in_fd, 0, SEEK_CUR);
    return offset < 0 ? -1 : static_cast<std::int64_t>(offset);
#else
    (void)in_fd;
    (void)out_fd;
    return -1;
#endif
}

// The pipe takes references to the file's cached pages, not copies. So the
// reader gets the file's bytes as they are when it reads them: should another
// program rewrite that part of the file in between, the reader sees the new
// bytes unconverted. Nothing cheap tells a file that nobody will write, and
// splicing takes a third off the time of text already in style, so files are
// spliced and the README says not to convert a file while it is being written.
std::size_t splice_file(int in_fd, std::int64_t offset, int out_fd, std::size_t size) {
#ifdef __linux__
    auto from = static_cast<loff_t>(offset);
    std::size_t moved = 0;
    while (moved < size) {
        const ssize_t n = splice(in_fd, &from, out_fd, nullptr, size - moved, 0);
        if (n > 0) {
            moved += static_cast<std::size_t>(n);
            continue;
        }
        // The file became shorter than when it was read, or the call was
        // refused: the caller writes the rest from the bytes it read, and a
        // failure of the pipe itself (EPIPE) comes back from that write.
        if (n == 0) {
            break;
        }
        const int error = errno;
        if (error == EINTR) {
            continue;
        }
        if (is_would_block(error) && wait_until_ready(out_fd, POLLOUT)) {
            continue;
        }
        break;
    }
    return moved;
#else
    (void)in_fd;
    (void)offset;
    (void)out_fd;
    (void)size;
    return 0;
#endif
}

int unread(int fd, std::size_t count) {
    if (count == 0 || lseek(fd, -static_cast<off_t>(count), SEEK_CUR) >= 0) {
        return 0;
    }
    // A pipe or a terminal has no offset to restore: nothing was promised there.
    return errno == ESPIPE ? 0 : errno;
}

void report_error(const char* what, int error) {
    (void)write_all(stderr_fd, error_line(what, error, "\n").bytes(), {});
}

}  // namespace eolconv::io
