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
// After an unchanged block, text already in the wanted style is copied in
// runs of this many bytes with one test each (512 measured faster than 256
// for CR LF text).
inline constexpr std::size_t quiet_bytes = 8 * block_bytes;
// Unchanged blocks in a row after which such runs are tried.
inline constexpr unsigned blocks_before_runs = 4;

// Tells whether quiet_bytes bytes are already in the style, and copies them
// when `copy`: for CR LF output, every CR and LF in a pair; otherwise no byte
// of the other terminator. The run is preceded by at least one block and
// followed by at least one byte. It holds no SUB.
template <class V, Terminator term, bool copy>
bool quiet_run(const std::uint8_t* p, std::uint8_t* o) {
    if constexpr (term.size == 2) {
        return V::template paired_run<copy>(p, o);
    } else {
        constexpr std::uint8_t other = term.bytes[0] == LF ? CR : LF;
        return V::template quiet_run<copy>(p, o, other, SUB, SUB);
    }
}

// V provides, for one block of 64 bytes held in registers:
//   bool expand_always, compact_always  // rewrite even blocks without a change (CR LF output,
//                                       // one-byte output) rather than branch on it
//   Block load(const uint8_t*)         uint64_t eq(const Block&, uint8_t)
//   void store(uint8_t*, const Block&)  Block replace(const Block&, uint8_t from, uint8_t to)
//   uint8_t* compact(const Block&, uint64_t keep, uint8_t* out)  // keeps the set bits
//   uint8_t* expand_to_crlf(const Block&, uint64_t dup, uint8_t* out)  // set bits -> CR LF
//   template <bool copy> bool quiet_run(const uint8_t* in, uint8_t* out, uint8_t a, uint8_t b,
//                                       uint8_t c)
//       // tells whether none of quiet_bytes bytes is a, b or c; copies them when `copy`
//   template <bool copy> bool paired_run(const uint8_t* in, uint8_t* out)
//       // tells whether each CR and LF of quiet_bytes bytes is in a pair, and no SUB; copies
//       // them when `copy`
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

    constexpr std::uint8_t to = term.bytes[0];
    constexpr std::uint8_t from = to == LF ? CR : LF;

    // Inside the loop the last byte of the previous block was a CR. With one
    // byte terminators its LF is dropped; with CR LF the pair stays as it is.
    std::uint64_t prev_cr = 0;
    unsigned unchanged_blocks = 0;
    // Strictly more than a block left: CR LF output peeks at the byte after it.
    while (static_cast<std::size_t>(end - p) > block_bytes) {
        const typename V::Block v = V::load(p);
        if (V::eq(v, SUB) != 0) {
            break;
        }
        const std::uint64_t cr = V::eq(v, CR);
        const std::uint64_t lf = V::eq(v, LF);
        const std::uint64_t cr_before = (cr << 1) | prev_cr;
        bool unchanged = false;
        if constexpr (term.size == 2) {
            const std::uint64_t next_lf = p[block_bytes] == LF ? 1 : 0;
            const std::uint64_t lf_after = (lf >> 1) | (next_lf << (block_bytes - 1));
            const std::uint64_t dup = (lf & ~cr_before) | (cr & ~lf_after);
            unchanged = dup == 0;
            if (V::expand_always || !unchanged) {
                o = V::expand_to_crlf(v, dup, o);
            } else {
                V::store(o, v);
                o += block_bytes;
            }
        } else {
            const std::uint64_t drop = lf & cr_before;
            unchanged = (drop | (to == LF ? cr : lf)) == 0;
            if (V::compact_always || !unchanged) {
                o = V::compact(V::replace(v, from, to), ~drop, o);
            } else {
                V::store(o, v);
                o += block_bytes;
            }
        }
        prev_cr = cr >> (block_bytes - 1);
        p += block_bytes;

        // Text already in the wanted style: copy runs that hold none of the
        // bytes that could change, one test per run. A run starting after a
        // CR fails at its first byte when that is an LF, as it must. Runs
        // are tried only after a few unchanged blocks: in binary data about
        // half the blocks need no change, and a run tried after each of
        // those nearly always fails.
        unchanged_blocks = unchanged ? unchanged_blocks + 1 : 0;
        if (unchanged_blocks >= blocks_before_runs) {
            while (static_cast<std::size_t>(end - p) > quiet_bytes &&
                   quiet_run<V, term, true>(p, o)) {
                p += quiet_bytes;
                o += quiet_bytes;
                prev_cr = p[-1] == CR ? 1 : 0;
            }
        }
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

// The verbatim scan over 64-byte blocks: loads and compares only. It stops
// in the first block with a byte the style changes, a SUB, or for CR LF
// output a CR or LF outside a pair; the last few bytes go to the scalar scan.
template <class V, eol_writer write_eol>
std::size_t verbatim_blocks(ConvertState& state, std::span<const std::uint8_t> in,
                            verbatim_fn finish) {
    constexpr Terminator term = terminator_of<write_eol>();
    const std::uint8_t* const begin = in.data();
    const std::uint8_t* const end = begin + in.size();
    const std::uint8_t* p = begin;
    if (p == end || (state.after_cr && *p == LF)) {
        return 0;
    }
    // Only a CR that ends the prefix carries over. A lambda rather than a
    // helper function, so that it stays with this instruction set.
    const auto verbatim_up_to = [&](std::size_t size) {
        if (size != 0) {
            state.after_cr = begin[size - 1] == CR;
        }
        return size;
    };

    std::uint64_t prev_cr = 0;
    while (static_cast<std::size_t>(end - p) > block_bytes) {
        const typename V::Block v = V::load(p);
        std::uint64_t bad = V::eq(v, SUB);
        if constexpr (term.size == 2) {
            const std::uint64_t cr = V::eq(v, CR);
            const std::uint64_t lf = V::eq(v, LF);
            const std::uint64_t next_lf = p[block_bytes] == LF ? 1 : 0;
            const std::uint64_t lf_after = (lf >> 1) | (next_lf << (block_bytes - 1));
            bad |= (lf & ~((cr << 1) | prev_cr)) | (cr & ~lf_after);
            prev_cr = cr >> (block_bytes - 1);
        } else {
            bad |= V::eq(v, term.bytes[0] == LF ? CR : LF);
        }
        if (bad != 0) {
            const auto at = static_cast<std::size_t>(p - begin) +
                            static_cast<std::size_t>(__builtin_ctzll(bad));
            return verbatim_up_to(at);
        }
        p += block_bytes;
        // Long unchanged stretches: one test per run, as in convert_blocks.
        while (static_cast<std::size_t>(end - p) > quiet_bytes &&
               quiet_run<V, term, false>(p, nullptr)) {
            p += quiet_bytes;
            if constexpr (term.size == 2) {
                prev_cr = p[-1] == CR ? 1 : 0;
            }
        }
    }

    // A CR that ended the last block was checked against the LF after it,
    // which goes with it. Nothing else before p carries over.
    if (prev_cr != 0) {
        ++p;
    }
    ConvertState fresh{};
    const std::size_t rest = finish(fresh, {p, end});
    return verbatim_up_to(static_cast<std::size_t>(p - begin) + rest);
}

}  // namespace eolconv
