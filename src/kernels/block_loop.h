// The loop every vector kernel shares: it looks at 64 input bytes at a time
// as bit masks (one bit per byte), stores blocks that need no change as they
// are, and hands blocks that do to the instruction set's own compaction or
// expansion. A SUB and the last few bytes go to the scalar routine.
//
// Everything here is a template over the kernel's vector type, which lives
// in an anonymous namespace of its file: each instantiation is compiled with
// that file's instruction-set flags and never shared with another file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "core/convert.h"
#include "core/eol.h"
#include "kernels/terminator.h"

namespace eolconv {

inline constexpr std::size_t block_bytes = 64;

// V provides, for one block of 64 bytes held in registers:
//   Block load(const uint8_t*)         uint64_t eq(const Block&, uint8_t)
//   void store(uint8_t*, const Block&)  Block replace(const Block&, uint8_t from, uint8_t to)
//   uint8_t* compact(const Block&, uint64_t keep, uint8_t* out)  // keeps the set bits
//   uint8_t* expand_to_crlf(const Block&, uint64_t dup, uint8_t* out)  // set bits -> CR LF
// Stores may run up to one block past the bytes they keep.
template <class V, eol_writer write_eol>
ConvertResult convert_blocks(ConvertState& state, std::span<const std::uint8_t> in,
                             std::uint8_t* out, convert_fn finish) {
    constexpr Terminator term = terminator_of<write_eol>();
    static_assert(term.size == 1 || (term.bytes[0] == CR && term.bytes[1] == LF));

    const std::uint8_t* const begin = in.data();
    const std::uint8_t* const end = begin + in.size();
    const std::uint8_t* p = begin;
    std::uint8_t* o = out;
    if (p == end) {
        return {};
    }
    if (state.after_cr) {
        state.after_cr = false;
        if (*p == LF) {
            ++p;
        }
    }

    // Inside the loop the last byte of the previous block was a CR. With one
    // byte terminators its LF is dropped; with CR LF the pair stays as it is.
    std::uint64_t prev_cr = 0;
    // Strictly more than a block left: CR LF output peeks at the byte after it.
    while (static_cast<std::size_t>(end - p) > block_bytes) {
        const typename V::Block v = V::load(p);
        if (V::eq(v, SUB) != 0) {
            break;
        }
        const std::uint64_t cr = V::eq(v, CR);
        const std::uint64_t lf = V::eq(v, LF);
        const std::uint64_t cr_before = (cr << 1) | prev_cr;
        if constexpr (term.size == 2) {
            const std::uint64_t next_lf = p[block_bytes] == LF ? 1 : 0;
            const std::uint64_t lf_after = (lf >> 1) | (next_lf << (block_bytes - 1));
            const std::uint64_t dup = (lf & ~cr_before) | (cr & ~lf_after);
            if (dup == 0) {
                V::store(o, v);
                o += block_bytes;
            } else {
                o = V::expand_to_crlf(v, dup, o);
            }
        } else {
            constexpr std::uint8_t to = term.bytes[0];
            constexpr std::uint8_t from = to == LF ? CR : LF;
            const std::uint64_t drop = lf & cr_before;
            const std::uint64_t changed = to == LF ? cr : lf;
            if ((drop | changed) == 0) {
                V::store(o, v);
                o += block_bytes;
            } else {
                o = V::compact(V::replace(v, from, to), ~drop, o);
            }
        }
        prev_cr = cr >> (block_bytes - 1);
        p += block_bytes;
    }

    // Hand over in the scalar routine's terms, where a carried CR means its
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
    ConvertResult rest = finish(state, {p, end}, o);
    rest.consumed += static_cast<std::size_t>(p - begin);
    rest.produced += static_cast<std::size_t>(o - out);
    return rest;
}

}  // namespace eolconv
