// The portable kernel. It looks at the input a machine word at a time: a word
// with nothing to change is copied whole; any other word goes through a
// per-byte loop without branches on the data, so that short lines cost a
// few cycles per byte whatever their mixture. It needs nothing of the CPU,
// so it is always there, and the vector kernels finish their spans with it.
#include "kernels/scalar.h"

#include <bit>
#include <cstdint>
#include <cstring>

#include "core/count.h"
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

constexpr bool has_byte(std::uint64_t word, std::uint8_t b) {
    return has_zero_byte(word ^ repeat_byte(b)) != 0;
}

// 0x80 in each byte of `word` that equals `b`, 0 in every other byte. Exact,
// unlike has_zero_byte, so the flags can be used byte by byte.
constexpr std::uint64_t byte_flags(std::uint64_t word, std::uint8_t b) {
    const std::uint64_t x = word ^ repeat_byte(b);
    const std::uint64_t low7 = repeat_byte(0x7F);
    return ~(((x & low7) + low7) | x | low7);
}

// The eight bytes at `p` with the first in the low byte, whatever the CPU's
// byte order, so that the bit logic below reads bytes in memory order. On a
// little-endian CPU this is a plain load.
std::uint64_t load_word(const std::uint8_t* p) {
    std::uint64_t word = 0;
    std::memcpy(&word, p, sizeof word);
    if constexpr (std::endian::native == std::endian::big) {
        word = __builtin_bswap64(word);
    }
    return word;
}

constexpr bool is_special(std::uint8_t c) {
    return c == CR || c == LF || c == SUB;
}

const std::uint8_t* find_special(const std::uint8_t* p, const std::uint8_t* end) {
    while (end - p >= 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, p, sizeof word);
        if (has_byte(word, CR) || has_byte(word, LF) || has_byte(word, SUB)) {
            break;
        }
        p += 8;
    }
    while (p < end && !is_special(*p)) {
        ++p;
    }
    return p;
}

// The first of `a` or `b` at or after `p`, or `end`.
const std::uint8_t* find_either(const std::uint8_t* p, const std::uint8_t* end, std::uint8_t a,
                                std::uint8_t b) {
    while (end - p >= 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, p, sizeof word);
        if (has_byte(word, a) || has_byte(word, b)) {
            break;
        }
        p += 8;
    }
    while (p < end && *p != a && *p != b) {
        ++p;
    }
    return p;
}

// The plain byte-by-byte loop, for the last few bytes of a span and for the
// word that holds a SUB.
template <EolStyle style>
ConvertResult convert_rest(ConvertState& state, const std::uint8_t* const begin,
                           const std::uint8_t* p, const std::uint8_t* const end,
                           std::uint8_t* const out, std::uint8_t* o) {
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
        o = write_terminator(style, o);
        ++p;
        if (c == CR) {
            if (p == end) {
                state.after_cr = true;
            } else if (*p == LF) {
                ++p;
            }
        }
    }
    return {static_cast<std::size_t>(end - begin), static_cast<std::size_t>(o - out), false};
}

// The number of bytes flagged by byte_flags.
constexpr std::uint64_t flagged(std::uint64_t flags) {
    return ((flags >> 7) * repeat_byte(0x01)) >> 56;
}

bool always_supported() {
    return true;
}

}  // namespace

template <EolStyle style>
ConvertResult convert_scalar(ConvertState& state, std::span<const std::uint8_t> in,
                             std::uint8_t* out) {
    constexpr Terminator term = terminator_of(style);
    static_assert(term.size == 1 || (term.bytes[0] == CR && term.bytes[1] == LF));
    constexpr std::size_t word_bytes = scalar_word_bytes;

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

    // 0x80 in the top byte when the previous byte was a CR: with one-byte
    // terminators an LF after it is dropped; with CR LF the pair stays.
    std::uint64_t prev_cr = 0;
    // Strictly more than a word left: CR LF output peeks at the byte after it.
    while (static_cast<std::size_t>(end - p) > word_bytes) {
        std::uint64_t word = load_word(p);
        if (byte_flags(word, SUB) != 0) {
            break;
        }
        const std::uint64_t cr = byte_flags(word, CR);
        const std::uint64_t lf = byte_flags(word, LF);
        const std::uint64_t cr_before = (cr << 8) | (prev_cr >> 56);
        prev_cr = cr & (std::uint64_t{0x80} << 56);
        if constexpr (term.size == 2) {
            const std::uint64_t next_lf = p[word_bytes] == LF ? std::uint64_t{0x80} << 56 : 0;
            const std::uint64_t lone_lf = lf & ~cr_before;
            const std::uint64_t dup = lone_lf | (cr & ~((lf >> 8) | next_lf));
            if (dup == 0) {
                std::memcpy(o, p, word_bytes);
                o += word_bytes;
            } else {
                // A lone CR or LF becomes CR LF: the byte is written as CR and
                // an LF after it is kept by moving on two instead of one.
                word ^= (lone_lf >> 7) * (LF ^ CR);
                for (std::size_t k = 0; k < word_bytes; ++k) {
                    o[0] = static_cast<std::uint8_t>(word >> (8 * k));
                    o[1] = LF;
                    o += 1 + ((dup >> (8 * k + 7)) & 1);
                }
            }
        } else {
            constexpr std::uint8_t to = term.bytes[0];
            const std::uint64_t drop = lf & cr_before;
            const std::uint64_t changed = to == LF ? cr : lf;
            if ((drop | changed) == 0) {
                std::memcpy(o, p, word_bytes);
                o += word_bytes;
            } else {
                word ^= (changed >> 7) * (CR ^ LF);
                for (std::size_t k = 0; k < word_bytes; ++k) {
                    o[0] = static_cast<std::uint8_t>(word >> (8 * k));
                    o += 1 - ((drop >> (8 * k + 7)) & 1);
                }
            }
        }
        p += word_bytes;
    }

    // Hand over in the byte loop's terms, where a carried CR means its
    // terminator is complete and a following LF is dropped. p < end here.
    if (prev_cr != 0) {
        if constexpr (term.size == 2) {
            if (*p == LF) {
                *o++ = LF;
                ++p;
            }
        } else {
            state.after_cr = true;
        }
    }
    return convert_rest<style>(state, begin, p, end, out, o);
}

// Unchanged text is everything up to the first byte the style rewrites or
// drops, or a SUB: for CR LF output a CR or LF outside a pair, or a final CR
// whose LF may come in the next span; otherwise any byte of the other
// terminator. An LF that a carried CR drops ends it at once.
template <EolStyle style>
std::size_t verbatim_scalar(ConvertState& state, std::span<const std::uint8_t> in) {
    constexpr Terminator term = terminator_of(style);
    const std::uint8_t* const begin = in.data();
    const std::uint8_t* const end = begin + in.size();
    const std::uint8_t* p = begin;
    if (p == end || (state.after_cr && *p == LF)) {
        return 0;
    }
    if constexpr (term.size == 2) {
        for (;;) {
            p = find_special(p, end);
            if (end - p < 2 || p[0] != CR || p[1] != LF) {
                break;
            }
            p += 2;
        }
    } else {
        constexpr std::uint8_t other = term.bytes[0] == LF ? CR : LF;
        p = find_either(p, end, other, SUB);
    }
    // Only a CR that ends the prefix carries over.
    if (p != begin) {
        state.after_cr = p[-1] == CR;
    }
    return static_cast<std::size_t>(p - begin);
}

void add_totals(CountState& state, const SpanTotals& totals, bool ends_in_cr) {
    const std::uint64_t crs = totals.cr + (state.pending_cr ? 1 : 0) - (ends_in_cr ? 1 : 0);
    state.counts.crlf += totals.cr_lf;
    state.counts.cr += crs - totals.cr_lf;
    state.counts.lf += totals.lf - totals.cr_lf;
    state.pending_cr = ends_in_cr;
}

void count_scalar(CountState& state, std::span<const std::uint8_t> in) {
    if (in.empty()) {
        return;
    }
    const std::uint8_t* p = in.data();
    const std::uint8_t* const end = p + in.size();
    SpanTotals totals;
    constexpr std::uint64_t top_flag = std::uint64_t{0x80} << 56;
    std::uint64_t prev_cr = state.pending_cr ? top_flag : 0;
    while (static_cast<std::size_t>(end - p) >= scalar_word_bytes) {
        const std::uint64_t word = load_word(p);
        const std::uint64_t cr = byte_flags(word, CR);
        const std::uint64_t lf = byte_flags(word, LF);
        totals.cr += flagged(cr);
        totals.lf += flagged(lf);
        totals.cr_lf += flagged(lf & ((cr << 8) | (prev_cr >> 56)));
        prev_cr = cr & top_flag;
        p += scalar_word_bytes;
    }
    bool after_cr = prev_cr != 0;
    for (; p < end; ++p) {
        const bool is_cr = *p == CR;
        const bool is_lf = *p == LF;
        totals.cr += is_cr ? 1 : 0;
        totals.lf += is_lf ? 1 : 0;
        totals.cr_lf += is_lf && after_cr ? 1 : 0;
        after_cr = is_cr;
    }
    add_totals(state, totals, end[-1] == CR);
}

template ConvertResult convert_scalar<EolStyle::crlf>(ConvertState&, std::span<const std::uint8_t>,
                                                      std::uint8_t*);
template ConvertResult convert_scalar<EolStyle::cr>(ConvertState&, std::span<const std::uint8_t>,
                                                    std::uint8_t*);
template ConvertResult convert_scalar<EolStyle::lf>(ConvertState&, std::span<const std::uint8_t>,
                                                    std::uint8_t*);
template std::size_t verbatim_scalar<EolStyle::crlf>(ConvertState&, std::span<const std::uint8_t>);
template std::size_t verbatim_scalar<EolStyle::cr>(ConvertState&, std::span<const std::uint8_t>);
template std::size_t verbatim_scalar<EolStyle::lf>(ConvertState&, std::span<const std::uint8_t>);

const Kernel scalar_kernel = {
    "scalar",
    always_supported,
    {{
        {EolStyle::crlf, verbatim_scalar<EolStyle::crlf>, convert_scalar<EolStyle::crlf>},
        {EolStyle::cr, verbatim_scalar<EolStyle::cr>, convert_scalar<EolStyle::cr>},
        {EolStyle::lf, verbatim_scalar<EolStyle::lf>, convert_scalar<EolStyle::lf>},
    }},
    count_scalar,
};

}  // namespace eolconv
