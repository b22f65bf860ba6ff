// Line terminators: the three bytes that mean something, and the writer
// routines that append one terminator of each style to an output block.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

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

// The three styles by name, for code that lists them or picks one from data
// (tests, fuzzer, benchmark). Named after the terminator: `unix` is a macro
// under GNU extensions.
enum class EolStyle : std::uint8_t { crlf, cr, lf };

inline constexpr std::array<EolStyle, 3> all_styles = {EolStyle::crlf, EolStyle::cr, EolStyle::lf};

constexpr eol_writer writer_of(EolStyle style) {
    switch (style) {
        case EolStyle::cr:
            return eol_mac;
        case EolStyle::lf:
            return eol_unix;
        case EolStyle::crlf:
            break;
    }
    return eol_dos;
}

// The option word without its dash.
constexpr std::string_view name_of(EolStyle style) {
    switch (style) {
        case EolStyle::cr:
            return "mac";
        case EolStyle::lf:
            return "unix";
        case EolStyle::crlf:
            break;
    }
    return "dos";
}

// The style a writer writes; the three writers are the only ones there are.
constexpr EolStyle style_of(eol_writer writer) {
    if (writer == eol_mac) {
        return EolStyle::cr;
    }
    if (writer == eol_unix) {
        return EolStyle::lf;
    }
    return EolStyle::crlf;
}

}  // namespace eolconv
