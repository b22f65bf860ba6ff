// One object with two ends, the program's end used as both its standard
// input and its standard output: what the other end sends is read, what is
// written goes back to the other end. A socket pair, and a pseudo-terminal.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace eolconv::testing {

struct TwoEnds {
    int ours = -1;
    int theirs = -1;      // the program's end
    std::string why_not;  // why there are none, when ours is -1
    bool terminal = false;
};

inline TwoEnds socket_ends() {
    std::array<int, 2> ends{};
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends.data()) != 0) {
        return {-1, -1, std::string("socketpair: ") + std::strerror(errno)};
    }
    return {ends[0], ends[1], "", false};
}

// Its end in canonical mode, so that VEOF at the start of a line is the end
// of input, with every other byte passed as it is both ways: no CR or LF
// translation, no echo, no signal keys.
inline TwoEnds terminal_ends() {
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    std::array<char, 64> name{};
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0 ||
        ptsname_r(master, name.data(), name.size()) != 0) {
        const std::string why = std::string("no pseudo-terminal: ") + std::strerror(errno);
        if (master >= 0) {
            close(master);
        }
        return {-1, -1, why};
    }
    const int terminal = open(name.data(), O_RDWR | O_NOCTTY);
    termios mode{};
    if (terminal < 0 || tcgetattr(terminal, &mode) != 0) {
        std::abort();
    }
    mode.c_iflag &= ~tcflag_t{ICRNL | INLCR | IGNCR | IXON | ISTRIP};
    mode.c_oflag &= ~tcflag_t{OPOST};
    mode.c_lflag &= ~tcflag_t{ECHO | ECHONL | ISIG | IEXTEN};
    mode.c_lflag |= ICANON;
    if (tcsetattr(terminal, TCSANOW, &mode) != 0) {
        std::abort();
    }
    return {master, terminal, "", true};
}

// Ends the input that `ours` sends: a shut write side, or VEOF.
inline void end_input(const TwoEnds& ends) {
    if (ends.terminal) {
        termios mode{};
        if (tcgetattr(ends.theirs, &mode) != 0 || write(ends.ours, &mode.c_cc[VEOF], 1) != 1) {
            std::abort();
        }
    } else if (shutdown(ends.ours, SHUT_WR) != 0) {
        std::abort();
    }
}

// Closes the program's end, then takes what arrives at `ours` until the end
// (a terminal's other end gives EIO there) or 5 s without a byte.
inline std::vector<std::uint8_t> close_theirs_and_read(TwoEnds& ends) {
    close(ends.theirs);
    ends.theirs = -1;
    std::vector<std::uint8_t> got;
    std::array<std::uint8_t, 4096> buf{};
    for (;;) {
        pollfd entry{ends.ours, POLLIN, 0};
        if (poll(&entry, 1, 5000) <= 0) {
            return got;
        }
        const ssize_t n = read(ends.ours, buf.data(), buf.size());
        if (n <= 0) {
            return got;
        }
        got.insert(got.end(), buf.begin(), buf.begin() + n);
    }
}

inline void close_both(const TwoEnds& ends) {
    for (const int fd : {ends.ours, ends.theirs}) {
        if (fd >= 0) {
            close(fd);
        }
    }
}

}  // namespace eolconv::testing
