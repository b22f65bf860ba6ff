// The one line of an error message, built in place: no heap and no stdio, so
// that it can be written with the I/O layer's own write loop.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

namespace eolconv::io {

struct ErrorLine {
    std::array<char, 512> text{};
    std::size_t size = 0;

    void append(std::string_view part) {
        const std::size_t length = std::min(part.size(), text.size() - size);
        std::memcpy(text.data() + size, part.data(), length);
        size += length;
    }

    [[nodiscard]] std::span<const std::uint8_t> bytes() const {
        return {reinterpret_cast<const std::uint8_t*>(text.data()),
                size};  // NOLINT(cppcoreguidelines-pro-type-reinterpret-cast)
    }
};

// "eolconv: <what>: <reason>", without "<what>: " when `what` is null and
// without ": <reason>" when `error` is 0, ended by `eol`, which always fits.
inline ErrorLine error_line(const char* what, int error, std::string_view eol) {
    ErrorLine line;
    line.append("eolconv: ");
    if (what != nullptr) {
        line.append(what);
    }
    if (what != nullptr && error != 0) {
        line.append(": ");
    }
    if (error != 0) {
        line.append(std::strerror(error));
    }
    line.size = std::min(line.size, line.text.size() - eol.size());
    line.append(eol);
    return line;
}

}  // namespace eolconv::io
