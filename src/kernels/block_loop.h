// The one algorithm every vector kernel runs, over the primitives of an
// instruction set V (vector_ops.h):
//
//   convert(in, out):
//     drop an LF at the start that ends a CR of the piece before
//     while more than a turn's blocks (and what they peek at) are left:
//       LF output on sets with to_lf:
//         convert groups of blocks, one SUB test each, up to a SUB or the end
//       load 1 or 2 blocks of 64 bytes
//       a SUB among them: stop
//       one byte terminators, a block without the wanted one (sub_and):
//         store it with its terminators swapped
//       otherwise, from each block's bit masks of CR and LF (and the CR
//       before it), the bytes that become CR LF or are dropped:
//         none: store the blocks (swapped, for one byte terminators)
//         a few to expand a segment, on sets with slot_bytes: store each
//           block as it is and put a CR LF and the input after it in place
//           of each such byte
//         more: expand or compact the blocks into out
//       after a few unchanged blocks in a row (RunSchedule):
//         copy quiet runs, 512 bytes each, while each is already in style
//     the last blocks, up to a SUB, one at a time; the rest, byte by byte
//
// Stores may run up to one block past the bytes they keep, but never past
// the output of the input loaded: for one byte terminators output never
// runs ahead of input, for CR LF never ahead of twice it.
//
// Everything here sits in an anonymous namespace: each kernel's file compiles
// its own copy with its own instruction set, and no copy is ever shared with
// a file built for another (the linker merges inline functions of the same
// name, whichever file they were compiled in).
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>
#include <utility>

#include "core/convert.h"
#include "core/eol.h"
#include "kernels/kernel.h"
#include "kernels/quiet_run.h"
#include "kernels/scalar.h"
#include "kernels/vector_ops.h"

namespace eolconv {
namespace {  // NOLINT(google-build-namespaces,misc-anonymous-namespace-in-header)

// Inlined by force: called from two loops, these would otherwise become
// calls in some kernels, passing blocks through memory.
template <VectorOps V>
[[gnu::always_inline]] inline CrLfBits cr_lf_of(const typename V::Block& v) {
    if constexpr (V::choices.has_cr_lf_bits) {
        return V::cr_lf_bits(v);
    } else {
        return {V::bits(V::eq(v, CR)), V::bits(V::eq(v, LF))};
    }
}

// One byte terminators: a block with nothing to swap that drops one or two
// bytes is stored as it is, then the input after each dropped byte again,
// one byte back, over the rest. For instruction sets whose compaction costs
// many instructions per block; returns false, writing nothing, for any other
// block that drops something. Reads up to two blocks past `p`. CR LF to LF
// keeps the LF: the CR goes, or, for an LF that starts the block after a CR,
// the LF.
template <VectorOps V, Terminator term>
[[gnu::always_inline]] inline bool drop_by_copy(const typename V::Block& v, const CrLfBits& bits,
                                                std::uint64_t edit, const std::uint8_t* p,
                                                std::uint8_t*& o) {
    const std::uint64_t drop = term.bytes[0] == CR ? edit : (edit >> 1) | (edit & 1);
    const std::uint64_t from = term.bytes[0] == CR ? bits.lf : bits.cr;
    const std::uint64_t later = drop & (drop - 1);  // all but the first
    if ((from & ~drop) != 0 || (later & (later - 1)) != 0) {
        return false;
    }
    V::store(o, v);
    const int first = std::countr_zero(drop);
    V::store(o + first, V::load(p + first + 1));
    // Without a second, this stores past the 63 bytes kept.
    const int second = std::countr_zero(later);
    V::store(o + second - 1, V::load(p + second + 1));
    o += vector_block_bytes - 1 - (later != 0 ? 1 : 0);
    return true;
}

// Calls `f` with each block index of a turn as a constant, so that blocks
// held in an array stay in registers whatever branches `f` takes.
template <std::size_t count, class F>
[[gnu::always_inline]] inline void each_block(F f) {
    [&]<std::size_t... i>(std::index_sequence<i...>) {
        (f(std::integral_constant<std::size_t, i>{}), ...);
    }
    (std::make_index_sequence<count>{});
}

// Sparse blocks (slot_bytes): the bits of `marks` in the segment at byte `at`.
template <std::size_t segment>
[[gnu::always_inline]] inline std::uint64_t segment_bits(std::uint64_t marks, std::size_t at) {
    return (marks >> at) & ((std::uint64_t{1} << segment) - 1);
}

// Whether a block takes slots: each of its segments holds at most slot_max
// bits of `marks` (the bytes to drop or expand) and of `lfs`. Counting the
// LFs too keeps text of short lines on the other path whatever the mix of
// its terminators, rather than mispredicting the choice block by block; a
// first count over the whole block keeps such text off the longer test.
template <VectorOps V>
[[gnu::always_inline]] inline bool takes_slots(std::uint64_t marks, std::uint64_t lfs) {
    constexpr std::size_t segment = V::choices.slot_bytes;
    constexpr int most = V::choices.slot_max;
    if (std::popcount(lfs) > int{vector_block_bytes / segment} * most) {
        return false;
    }
    bool fits = true;
    for (std::size_t at = 0; at < vector_block_bytes; at += segment) {
        fits &= std::max(std::popcount(segment_bits<segment>(marks, at)),
                         std::popcount(segment_bits<segment>(lfs, at))) <= most;
    }
    return fits;
}

// The block at `p` with each byte of `dup` (a CR or an LF) made CR LF, at
// most slot_max a segment: each segment stored as it is, then for each such
// byte a CR LF and the input after it. Every segment takes slot_max slots,
// without a branch on the data: past its last one, each lands past the
// segment's output, where the next segment is stored later. Reads up to a
// segment and slot_max bytes past the block.
template <VectorOps V>
[[gnu::always_inline]] inline void expand_by_slots(std::uint64_t dup, const std::uint8_t* p,
                                                   std::uint8_t*& o) {
    constexpr std::size_t segment = V::choices.slot_bytes;
    for (std::size_t at = 0; at < vector_block_bytes; at += segment) {
        const std::uint64_t here = segment_bits<segment>(dup, at);
        std::uint64_t marks = here | (~std::uint64_t{0} << segment);
        V::copy_slot(o, p + at);
        for (std::size_t j = 1; j <= V::choices.slot_max; ++j) {
            const auto byte = static_cast<std::size_t>(std::countr_zero(marks));
            std::uint8_t* const pair = o + byte + j - 1;
            pair[0] = CR;
            pair[1] = LF;
            V::copy_slot(pair + 2, p + at + byte + 1);
            marks &= marks - 1;
        }
        o += segment + static_cast<std::size_t>(std::popcount(here));
    }
}

// Converts `count` consecutive blocks without a SUB, the first at `p`, to
// `o`, moving `o` and `prev_cr` (whether the byte before was a CR) past them.
// With `room`, two more blocks of input follow them. One byte terminators:
// the wanted terminator's bits are added to `to_bits`.
// Returns whether they were already in style. Two blocks at a time give the
// core two independent rewrites: both masks are known before either store,
// and the second store's address needs only the first block's count.
template <VectorOps V, Terminator term, std::size_t count, bool room>
[[gnu::always_inline]] inline bool convert_step(const std::array<typename V::Block, count>& v,
                                                const std::uint8_t* p, std::uint8_t*& o,
                                                std::uint64_t& prev_cr, std::uint64_t& to_bits) {
    constexpr std::size_t block = vector_block_bytes;
    std::array<CrLfBits, count> bits;
    for (std::size_t i = 0; i < count; ++i) {
        bits[i] = cr_lf_of<V>(v[i]);
    }
    // Per block, the bytes that become CR LF (CR LF output) or are dropped.
    std::array<std::uint64_t, count> edit = {};
    std::uint64_t any_edit = 0;
    std::uint64_t any_change = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint64_t carried = i == 0 ? prev_cr : bits[i - 1].cr >> (block - 1);
        const std::uint64_t cr_before = (bits[i].cr << 1) | carried;
        if constexpr (term.size == 2) {
            const std::uint64_t next_lf =
                i + 1 < count ? bits[i + 1].lf & 1 : (p[count * block] == LF ? 1 : 0);
            const std::uint64_t lf_after = (bits[i].lf >> 1) | (next_lf << (block - 1));
            edit[i] = (bits[i].lf & ~cr_before) | (bits[i].cr & ~lf_after);
            any_change |= edit[i];
        } else {
            edit[i] = bits[i].lf & cr_before;
            any_change |= edit[i] | (term.bytes[0] == LF ? bits[i].cr : bits[i].lf);
        }
        any_edit |= edit[i];
    }
    prev_cr = bits[count - 1].cr >> (block - 1);
    for (std::size_t i = 0; i < count; ++i) {
        to_bits |= term.bytes[0] == CR ? bits[i].cr : bits[i].lf;
    }

    if constexpr (term.size == 2) {
        // Blocks without a change are stored as they are, unless expanding
        // costs the instruction set so little that a branch on the data,
        // mispredicted in random bytes and long lines, costs more.
        if (V::choices.expand_always || any_edit != 0) {
            each_block<count>([&](auto i) {
                if constexpr (V::choices.slot_bytes != 0 && room) {
                    if (takes_slots<V>(edit[i], bits[i].lf)) {
                        expand_by_slots<V>(edit[i], p + i * block, o);
                        return;
                    }
                }
                o = V::expand_to_crlf(v[i], edit[i], o);
            });
            return any_change == 0;
        }
        for (std::size_t i = 0; i < count; ++i) {
            V::store(o + i * block, v[i]);
        }
    } else {
        // Only a dropped LF moves bytes: blocks that just swap one terminator
        // for the other are stored as they are blended, so text with lone
        // terminators takes one predictable path.
        constexpr std::uint8_t to = term.bytes[0];
        constexpr std::uint8_t from = to == LF ? CR : LF;
        std::array<typename V::Block, count> swapped;
        for (std::size_t i = 0; i < count; ++i) {
            swapped[i] = V::blend(V::eq(v[i], from), V::splat(to), v[i]);
        }
        if (any_edit != 0) {
            each_block<count>([&](auto i) {
                if constexpr (V::choices.drop_by_copy && room) {
                    // Of a pair, one block may drop nothing.
                    if ((count == 1 || edit[i] != 0) &&
                        drop_by_copy<V, term>(v[i], bits[i], edit[i], p + i * block, o)) {
                        return;
                    }
                }
                o = V::compact(swapped[i], ~edit[i], o);
            });
            return false;
        }
        for (std::size_t i = 0; i < count; ++i) {
            V::store(o + i * block, swapped[i]);
        }
    }
    o += count * block;
    return any_change == 0;
}

// One byte terminators, a block that drops nothing: stores it with the other
// terminator swapped to the wanted one, and returns whether it had none.
template <VectorOps V, Terminator term>
[[gnu::always_inline]] inline bool swap_step(const typename V::Block& v, std::uint8_t*& o) {
    constexpr std::uint8_t to = term.bytes[0];
    const typename V::Mask from = V::eq(v, to == LF ? CR : LF);
    V::store(o, V::blend(from, V::splat(to), v));
    o += vector_block_bytes;
    return V::none(from);
}

// LF output on sets with to_lf: converts whole groups of blocks from `p` up
// to the first group with a SUB or the last group, moving `p`, `o` and
// `prev_cr` past them.
template <VectorOps V>
[[gnu::always_inline]] inline void to_lf_groups(const std::uint8_t*& p, const std::uint8_t* end,
                                                std::uint8_t*& o, std::uint64_t& prev_cr) {
    constexpr std::size_t group = V::choices.to_lf_blocks * vector_block_bytes;
    while (static_cast<std::size_t>(end - p) > group) {
        std::uint8_t* const next = V::to_lf(p, o, prev_cr);
        if (next == nullptr) {
            return;
        }
        o = next;
        p += group;
    }
}

// Whether the turn's blocks hold a SUB.
template <VectorOps V>
[[gnu::always_inline]] inline bool holds_sub(
    const std::array<typename V::Block, V::choices.step_blocks>& v) {
    typename V::Mask sub = V::eq(v[0], SUB);
    if constexpr (V::choices.step_blocks == 2) {
        sub = V::either(sub, V::eq(v[1], SUB));
    }
    return !V::none(sub);
}

template <VectorOps V, EolStyle style>
ConvertResult convert_blocks(ConvertState& state, std::span<const std::uint8_t> in,
                             std::uint8_t* out) {
    constexpr Terminator term = terminator_of(style);
    static_assert(term.size == 1 || (term.bytes[0] == CR && term.bytes[1] == LF));
    constexpr std::size_t block = vector_block_bytes;
    constexpr std::size_t step = V::choices.step_blocks;
    // One byte terminators: the one wanted.
    constexpr std::uint8_t to = term.bytes[0];
    // Strictly more than the blocks taken: CR LF output peeks at the byte
    // after them. Copying around dropped bytes reads two blocks further.
    // Slots (CR LF output) read up to a segment and a few bytes further.
    constexpr std::size_t ahead = V::choices.drop_by_copy && term.size == 1      ? 2
                                  : V::choices.slot_bytes != 0 && term.size == 2 ? 1
                                                                                 : 0;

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
    // Inside the loops the byte before p was a CR. With one byte terminators
    // its LF is dropped; with CR LF the pair stays as it is.
    std::uint64_t prev_cr = 0;
    // Whether the last block had none of the wanted terminator (see below).
    bool to_free = true;
    RunSchedule schedule;
    while (static_cast<std::size_t>(end - p) > (step + ahead) * block) {
        // The hook of sets with to_lf.
        if constexpr (V::choices.to_lf_blocks != 0 && to == LF) {
            to_lf_groups<V>(p, end, o, prev_cr);
            if (static_cast<std::size_t>(end - p) <= (step + ahead) * block) {
                break;
            }
        }
        std::array<typename V::Block, step> v;
        for (std::size_t i = 0; i < step; ++i) {
            v[i] = V::load(p + i * block);
        }
        // The hook of sets with sub_and, for one byte terminators: while the
        // block before had none of the wanted terminator, one test looks for
        // it and for a SUB. Only an LF after a CR is dropped, so a block
        // without it (and, for CR output, not after a CR) just swaps one
        // terminator for the other, without the bit masks.
        bool swap_only = false;
        if constexpr (V::choices.has_sub_and && term.size == 1) {
            if (to_free) {
                const SubAnd found = V::template sub_and<to>(v[0]);
                if (found.sub) {
                    break;
                }
                swap_only = !found.other && (to == LF || prev_cr == 0);
            } else if (holds_sub<V>(v)) {
                break;
            }
        } else if (holds_sub<V>(v)) {
            break;
        }
        bool unchanged = false;
        if (swap_only) {
            unchanged = swap_step<V, term>(v[0], o);
            prev_cr = to == CR ? 0 : (p[block - 1] == CR ? 1 : 0);
        } else {
            std::uint64_t to_bits = 0;
            unchanged = convert_step<V, term, step, true>(v, p, o, prev_cr, to_bits);
            to_free = to_bits == 0;
        }
        p += step * block;

        // Text already in style: copy runs that hold none of the bytes that
        // could change, one test per run. A run starting after a CR fails
        // at its first byte when that is an LF, as it must.
        schedule.record<step>(unchanged);
        if (schedule.due()) {
            const std::uint8_t* const run_start = p;
            while (static_cast<std::size_t>(end - p) > quiet_run_bytes) {
                // Read before the run is stored: read after, it may wait on
                // the run's last store whenever input and output lie a
                // multiple of 4 KiB apart.
                const std::uint64_t last_cr = p[quiet_run_bytes - 1] == CR ? 1 : 0;
                if (!quiet_run<V, term, true>(p, o)) {
                    break;
                }
                p += quiet_run_bytes;
                o += quiet_run_bytes;
                prev_cr = last_cr;
            }
            schedule.tried(p != run_start);
        }
    }
    // The last blocks, or those up to a SUB, one at a time.
    while (static_cast<std::size_t>(end - p) > block) {
        const std::array<typename V::Block, 1> v = {V::load(p)};
        if (!V::none(V::eq(v[0], SUB))) {
            break;
        }
        std::uint64_t to_bits = 0;
        convert_step<V, term, 1, false>(v, p, o, prev_cr, to_bits);
        p += block;
    }

    // Hand over in the portable routine's terms, where a carried CR means its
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
    ConvertResult rest = convert_scalar<style>(state, {p, end}, o);
    rest.consumed += static_cast<std::size_t>(p - begin);
    rest.produced += static_cast<std::size_t>(o - out);
    return rest;
}

// The verbatim scan over 64-byte blocks: loads and compares only. It stops
// in the first block with a byte the style changes, a SUB, or for CR LF
// output a CR or LF outside a pair; the last few bytes go to the portable scan.
template <VectorOps V, EolStyle style>
std::size_t verbatim_blocks(ConvertState& state, std::span<const std::uint8_t> in) {
    constexpr Terminator term = terminator_of(style);
    constexpr std::size_t block = vector_block_bytes;
    const std::uint8_t* const begin = in.data();
    const std::uint8_t* const end = begin + in.size();
    const std::uint8_t* p = begin;
    if (p == end || (state.after_cr && *p == LF)) {
        return 0;
    }
    // Only a CR that ends the prefix carries over.
    const auto verbatim_up_to = [&](std::size_t size) {
        if (size != 0) {
            state.after_cr = begin[size - 1] == CR;
        }
        return size;
    };

    std::uint64_t prev_cr = 0;
    while (static_cast<std::size_t>(end - p) > block) {
        const typename V::Block v = V::load(p);
        std::uint64_t bad = 0;
        if constexpr (term.size == 2) {
            const auto [cr, lf] = cr_lf_of<V>(v);
            const std::uint64_t next_lf = p[block] == LF ? 1 : 0;
            const std::uint64_t lf_after = (lf >> 1) | (next_lf << (block - 1));
            bad = V::bits(V::eq(v, SUB)) | (lf & ~((cr << 1) | prev_cr)) | (cr & ~lf_after);
            prev_cr = cr >> (block - 1);
        } else {
            bad = V::bits(V::either(V::eq(v, SUB), V::eq(v, term.bytes[0] == LF ? CR : LF)));
        }
        if (bad != 0) {
            const auto at = static_cast<std::size_t>(p - begin) +
                            static_cast<std::size_t>(__builtin_ctzll(bad));
            return verbatim_up_to(at);
        }
        p += block;
        // Long unchanged stretches: one test per run, as in convert_blocks.
        while (static_cast<std::size_t>(end - p) > quiet_run_bytes &&
               quiet_run<V, term, false>(p, nullptr)) {
            p += quiet_run_bytes;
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
    const std::size_t rest = verbatim_scalar<style>(fresh, {p, end});
    return verbatim_up_to(static_cast<std::size_t>(p - begin) + rest);
}

// The kernel of instruction set V: its routines for each style.
template <VectorOps V>
constexpr Kernel make_kernel(std::string_view name, bool (*is_supported)()) {
    return {
        name,
        is_supported,
        {{{EolStyle::crlf, verbatim_blocks<V, EolStyle::crlf>, convert_blocks<V, EolStyle::crlf>},
          {EolStyle::cr, verbatim_blocks<V, EolStyle::cr>, convert_blocks<V, EolStyle::cr>},
          {EolStyle::lf, verbatim_blocks<V, EolStyle::lf>, convert_blocks<V, EolStyle::lf>}}},
        count_scalar};
}

}  // namespace
}  // namespace eolconv
