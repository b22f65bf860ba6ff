// The portable kernel: finds the next CR, LF or SUB a machine word at a time,
// copies the run before it in bulk and calls the style's writer for each
// terminator. It needs nothing of the CPU, so it is always there.
#include <cstdint>
#include <cstring>

#include "kernels/kernel.h"

namespace eolconv {
namespace {

constexpr std::uint64_t repeat_byte(std::uint8_t b) {
    return 0x0101010101010101ULL * b;
}

// Nonzero when some byte of `v` is zero (exact; only its location is unknown).
constexpr std::uint64_t has_zero_byte(std::uint64_t v) {
    return (v - repeat_byte(0x01)) & ~v & repeat_byte(0x80);
}

constexpr bool is_special(std::uint8_t c) {
    return c == CR || c == LF || c == SUB;
}

const std::uint8_t* find_special(const std::uint8_t* p, const std::uint8_t* end) {
    while (end - p >= 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, p, sizeof word);
        if (has_zero_byte(word ^ repeat_byte(CR)) | has_zero_byte(word ^ repeat_byte(LF)) |
            has_zero_byte(word ^ repeat_byte(SUB))) {
            break;
        }
        p += 8;
    }
    while (p < end && !is_special(*p)) {
        ++p;
    }
    return p;
}

template <eol_writer write_eol>
ConvertResult convert_scalar(ConvertState& state, std::span<const std::uint8_t> in,
                             std::uint8_t* out) {
    const std::uint8_t* const begin = in.data();
    const std::uint8_t* const end = begin + in.size();
    const std::uint8_t* p = begin;
    std::uint8_t* o = out;

    if (state.after_cr && p < end) {
        state.after_cr = false;
        if (*p == LF) {
            ++p;
        }
    }
    while (p < end) {
        const std::uint8_t* const stop = find_special(p, end);
        const auto run = static_cast<std::size_t>(stop - p);
        std::memcpy(o, p, run);
        o += run;
        p = stop;
        if (p == end) {
            break;
        }
        const std::uint8_t c = *p;
        if (c == SUB) {
            return {static_cast<std::size_t>(p - begin), static_cast<std::size_t>(o - out), true};
        }
        o = write_eol(o);
        ++p;
        if (c == CR) {
            if (p == end) {
                state.after_cr = true;
            } else if (*p == LF) {
                ++p;
            }
        }
    }
    return {in.size(), static_cast<std::size_t>(o - out), false};
}

bool always_supported() {
    return true;
}

}  // namespace

const Kernel scalar_kernel = {
    "scalar",
    always_supported,
    convert_scalar<eol_dos>,
    convert_scalar<eol_mac>,
    convert_scalar<eol_unix>,
};

}  // namespace eolconv
