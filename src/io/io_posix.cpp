#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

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

}  // namespace

void set_binary_mode(int /*fd*/) {}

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

int write_all(int fd, std::span<const std::uint8_t> data) {
    while (!data.empty()) {
        const ssize_t n = write(fd, data.data(), data.size());
        if (n >= 0) {
            data = data.subspan(static_cast<std::size_t>(n));
            continue;
        }
        const int error = errno;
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

void unread(int fd, std::size_t count) {
    if (count > 0) {
        // Fails harmlessly with ESPIPE where the input cannot seek.
        (void)lseek(fd, -static_cast<off_t>(count), SEEK_CUR);
    }
}

void report_error(const char* what, int error) {
    (void)std::fprintf(stderr, "eolconv: %s: %s\n", what, std::strerror(error));
}

}  // namespace eolconv::io
