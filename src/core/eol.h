// Line terminators: the three bytes that mean something, and the writer
// routines that append one terminator of each style to an output block.
#pragma once

#include <cstdint>

namespace eolconv {

inline constexpr std::uint8_t CR = 0x0D;
inline constexpr std::uint8_t LF = 0x0A;
inline constexpr std::uint8_t SUB = 0x1A;  // Ctrl-Z: ends the run, is not written

// Appends one terminator at `out` and returns the new end. The style is
// chosen once by picking one of the three; the loop never tests a style value.
using eol_writer = std::uint8_t* (*)(std::uint8_t* out);

constexpr std::uint8_t* eol_dos(std::uint8_t* out) {
    out[0] = CR;
    out[1] = LF;
    return out + 2;
}

constexpr std::uint8_t* eol_mac(std::uint8_t* out) {
    out[0] = CR;
    return out + 1;
}

constexpr std::uint8_t* eol_unix(std::uint8_t* out) {
    out[0] = LF;
    return out + 1;
}

}  // namespace eolconv
