/*
 * Rewrites or counts the line terminators of UTF-16 text given in pieces cut at any byte.
 * for_each_unit joins bytes into 16-bit units in the state's byte order and carries an odd
 * trailing byte into the next piece. utf16_convert writes each CR, LF or CR LF as the state's
 * style and copies other units; utf16_count tallies the three kinds. after_cr carries a CR across
 * pieces, so a CR LF split between them is one terminator, and the finish calls must end each
 * stream.
 */
#include "eolfix/utf16.h"

#include <eolconv.h>

namespace eolconv::fix {
namespace {

constexpr std::uint16_t unit_cr = 0x0D;
constexpr std::uint16_t unit_lf = 0x0A;

// For example, the bytes 0D 00 give 0x000D in little-endian order, a CR, but 0x0D00 in big-endian
// order, which is no terminator.
std::uint16_t make_unit(const Utf16State& state, std::uint8_t first, std::uint8_t second) {
    return state.big_endian ? static_cast<std::uint16_t>(first << 8 | second)
                            : static_cast<std::uint16_t>(second << 8 | first);
}

// Calls on_unit for each whole unit of the piece, the odd byte of the
// previous piece first; keeps a byte left over for the next.
template <typename OnUnit>
void for_each_unit(Utf16State& state, std::span<const std::uint8_t> in, OnUnit on_unit) {
    std::size_t at = 0;
    if (state.has_odd && !in.empty()) {
        on_unit(make_unit(state, state.odd, in[0]));
        state.has_odd = false;
        at = 1;
    }
    for (; at + 1 < in.size(); at += 2) {
        on_unit(make_unit(state, in[at], in[at + 1]));
    }
    if (at < in.size()) {
        state.has_odd = true;
        state.odd = in[at];
    }
}

// The inverse of make_unit: the unit goes back in the same byte order it was read in.
std::uint8_t* put_unit(const Utf16State& state, std::uint16_t unit, std::uint8_t* out) {
    const auto high = static_cast<std::uint8_t>(unit >> 8);
    const auto low = static_cast<std::uint8_t>(unit & 0xFF);
    *out++ = state.big_endian ? high : low;
    *out++ = state.big_endian ? low : high;
    return out;
}

std::uint8_t* put_terminator(const Utf16State& state, std::uint8_t* out) {
    // DOS writes CR LF, MAC writes CR, and UNIX writes LF.
    if (state.style == EOLCONV_DOS || state.style == EOLCONV_MAC) {
        out = put_unit(state, unit_cr, out);
    }
    if (state.style == EOLCONV_DOS || state.style == EOLCONV_UNIX) {
        out = put_unit(state, unit_lf, out);
    }
    return out;
}

}  // namespace

std::size_t utf16_convert(Utf16State& state, std::span<const std::uint8_t> in, std::uint8_t* out) {
    std::uint8_t* const start = out;
    for_each_unit(state, in, [&](std::uint16_t unit) {
        // A CR writes the whole terminator at once; after_cr then makes a following LF be dropped.
        if (unit == unit_cr) {
            out = put_terminator(state, out);
            state.after_cr = true;
            return;
        }
        // The LF of a CR LF was written with its CR.
        if (unit == unit_lf && state.after_cr) {
            state.after_cr = false;
            return;
        }
        // For example, the units CR LF LF give one terminator for the CR LF and one for the lone
        // LF.
        state.after_cr = false;
        out = unit == unit_lf ? put_terminator(state, out) : put_unit(state, unit, out);
    });
    return static_cast<std::size_t>(out - start);
}

std::size_t utf16_finish(Utf16State& state, std::uint8_t* out) {
    // A final CR has already written its terminator, so only the odd byte remains to flush.
    state.after_cr = false;
    if (!state.has_odd) {
        return 0;
    }
    state.has_odd = false;
    *out = state.odd;
    return 1;
}

void utf16_count(Utf16State& state, std::span<const std::uint8_t> in, Counts& counts) {
    for_each_unit(state, in, [&](std::uint16_t unit) {
        if (unit == unit_lf) {
            // For example, CR then LF counts one crlf; CR then any other unit counts one cr when
            // that unit arrives.
            ++(state.after_cr ? counts.crlf : counts.lf);
            state.after_cr = false;
            return;
        }
        if (state.after_cr) {
            ++counts.cr;
        }
        state.after_cr = unit == unit_cr;
    });
}

void utf16_count_finish(Utf16State& state, Counts& counts) {
    // A CR still pending at the end had no LF after it.
    if (state.after_cr) {
        ++counts.cr;
    }
    state.after_cr = false;
    // An odd byte left at the end is dropped, not counted.
    state.has_odd = false;
}

}  // namespace eolconv::fix
