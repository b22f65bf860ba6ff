// Line terminators: the three bytes that mean something, and the one style
// type every layer uses for the terminator that is written.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "eolconv.h"

namespace eolconv {

inline constexpr std::uint8_t CR = 0x0D;
inline constexpr std::uint8_t LF = 0x0A;
inline constexpr std::uint8_t SUB = 0x1A;  // Ctrl-Z: ends the run, is not written

// The terminator written, with the C interface's codes as values, so that a
// code the library was given is a style once checked. Named after the
// terminator: `unix` is a macro under GNU extensions.
enum class EolStyle : std::uint8_t {
    crlf = EOLCONV_DOS,
    cr = EOLCONV_MAC,
    lf = EOLCONV_UNIX,
};

inline constexpr std::array<EolStyle, 3> all_styles = {EolStyle::crlf, EolStyle::cr, EolStyle::lf};

// Whether `code` is one of the C interface's styles.
constexpr bool is_style_code(int code) {
    return code == EOLCONV_DOS || code == EOLCONV_MAC || code == EOLCONV_UNIX;
}

// The style's place in a table of three, in the order of the codes.
constexpr std::size_t index_of(EolStyle style) {
    return static_cast<std::size_t>(style) - EOLCONV_DOS;
}

// The bytes of one terminator.
struct Terminator {
    std::array<std::uint8_t, 2> bytes = {};
    std::size_t size = 0;
};

constexpr Terminator terminator_of(EolStyle style) {
    switch (style) {
        case EolStyle::cr:
            return {{CR, 0}, 1};
        case EolStyle::lf:
            return {{LF, 0}, 1};
        case EolStyle::crlf:
            break;
    }
    return {{CR, LF}, 2};
}

// Appends one terminator of `style` at `out` and returns the new end.
constexpr std::uint8_t* write_terminator(EolStyle style, std::uint8_t* out) {
    const Terminator t = terminator_of(style);
    out[0] = t.bytes[0];
    if (t.size == 2) {
        out[1] = t.bytes[1];
    }
    return out + t.size;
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

// Whether the output of `style` is never longer than its input.
constexpr bool never_longer(EolStyle style) {
    return terminator_of(style).size == 1;
}

}  // namespace eolconv
