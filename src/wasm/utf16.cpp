// The conversion of UTF-16 code units, for the npm package's strings: its
// JavaScript face writes a string's code units into the module's memory and
// reads the converted ones back, with no encoding between, so that any
// string (lone surrogates too) costs two copies and this one pass. Only the
// WebAssembly modules have it. It holds no state: a CR that ends a piece is a
// whole terminator, and the caller drops an LF that starts the next piece.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "eolconv.h"

namespace {

constexpr std::uint16_t cr = 0x0D;
constexpr std::uint16_t lf = 0x0A;
constexpr std::uint16_t sub = 0x1A;

constexpr std::uint64_t in_each_lane(std::uint64_t unit) {
    return unit * 0x0001000100010001ULL;
}

// Whether one of four code units is below U+0020, the only ones (CR, LF,
// SUB) that may need more than a copy: true for every lane that is, and for
// no word whose lanes are all at or above it (no borrow leaves such a lane).
bool any_control(std::uint64_t units) {
    return ((units - in_each_lane(0x20)) & ~units & in_each_lane(0x8000)) != 0;
}

}  // namespace

// Converts in[0, in_units) to the terminator of `style` (an EOLCONV_ style)
// into out, which holds twice in_units for EOLCONV_DOS, in_units otherwise.
// Returns EOLCONV_OK with every unit consumed, EOLCONV_SUB where a SUB ended
// the text (in[*consumed] is that SUB, unless `flags` has
// EOLCONV_SUB_IS_DATA), or EOLCONV_ESTYLE.
extern "C" int eolconv_convert_utf16(int style, unsigned flags, const std::uint16_t* in,
                                     std::size_t in_units, std::uint16_t* out,
                                     std::size_t* consumed, std::size_t* produced) {
    if (style != EOLCONV_DOS && style != EOLCONV_MAC && style != EOLCONV_UNIX) {
        *consumed = 0;
        *produced = 0;
        return EOLCONV_ESTYLE;
    }
    const std::uint16_t terminator = style == EOLCONV_MAC ? cr : lf;
    const bool two = style == EOLCONV_DOS;
    const bool sub_ends = (flags & EOLCONV_SUB_IS_DATA) == 0;
    std::size_t i = 0;
    std::size_t o = 0;
    int status = EOLCONV_OK;
    while (i < in_units && status == EOLCONV_OK) {
        // Text without control units is copied a word at a time.
        std::uint64_t units = 0;
        while (in_units - i >= 4) {
            std::memcpy(&units, in + i, sizeof units);
            if (any_control(units)) {
                break;
            }
            std::memcpy(out + o, &units, sizeof units);
            i += 4;
            o += 4;
        }
        // Then up to four units one at a time (fewer at the end).
        const std::size_t stop = in_units - i >= 4 ? i + 4 : in_units;
        while (i < stop) {
            const std::uint16_t unit = in[i];
            if (unit == cr || unit == lf) {
                if (two) {
                    out[o++] = cr;
                }
                out[o++] = terminator;
                ++i;
                if (unit == cr && i < in_units && in[i] == lf) {
                    ++i;
                }
            } else if (unit == sub && sub_ends) {
                status = EOLCONV_SUB;
                break;
            } else {
                out[o++] = unit;
                ++i;
            }
        }
    }
    *consumed = i;
    *produced = o;
    return status;
}
