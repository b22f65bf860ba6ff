// The one algorithm every vector kernel runs: it looks at 64 input bytes at a
// time as bit masks (one bit per byte), stores blocks that need no change as
// they are, copies long stretches already in style in runs with one test
// each, and hands blocks that change to the instruction set's compaction or
// expansion. A SUB and the last few bytes go to the portable routines.
//
// An instruction set supplies only its primitives, in a struct V:
//   Block, Mask                    64 bytes; one flag per byte of a block (a
//                                  vector of 0/0xFF bytes, or a bit mask)
//   step_blocks                    blocks converted per turn, 1 or 2: two give
//                                  the core two independent rewrites, where
//                                  the registers hold both
//   expand_always                  CR LF output: whether blocks without an
//                                  edit go through expand_to_crlf too
//   drop_by_copy                   one byte terminators: whether blocks that
//                                  drop one or two bytes are copied around
//                                  them rather than compacted
//   Block load(const uint8_t*)     void store(uint8_t*, const Block&)
//   Block splat(uint8_t)           Block blend(Mask, const Block& set, const Block& clear)
//   Mask eq(const Block&, uint8_t) Mask either(Mask, Mask)     Mask differ(Mask, Mask)
//   Mask shifted_up(Mask prev, Mask m)  // byte i is m's byte i-1; byte 0 is prev's byte 63
//   bool none(Mask)                uint64_t bits(Mask)         // bit i: byte i
//   uint8_t* compact(const Block&, uint64_t keep, uint8_t* out)     // keeps the set bits
//   uint8_t* expand_to_crlf(const Block&, uint64_t dup, uint8_t* out)
//                                  // each set bit's byte (CR or LF) becomes CR LF
// Stores may run up to one block past the bytes they keep.
// Optionally, shorter tests for quiet runs (both or neither):
//   template <uint8_t a, uint8_t b> Mask eq_either(const Block&)  // a or b
//   Mask unpaired_or_sub(const Mask& cr_before, const Block&)
// and both bit masks of a block at once: CrLfBits cr_lf_bits(const Block&)
// and, with one block a turn, a SUB and another byte found in one test, which
// lets one byte terminators skip the bit masks of blocks without the wanted
// terminator:
//   template <uint8_t c> SubAnd sub_and(const Block&)  // a SUB; a c
// LF output may go through a routine of the instruction set's own, which
// converts a group of blocks whose byte before is readable, or returns
// nullptr, writing nothing, when one holds a SUB (both or neither):
//   lf_group_blocks                blocks per group
//   uint8_t* to_lf(const uint8_t* p, uint8_t* o)   // the output's end
//
// Everything here sits in an anonymous namespace: each kernel's file compiles
// its own copy with its own instruction set, and no copy is ever shared with
// a file built for another (the linker merges inline functions of the same
// name, whichever file they were compiled in).
#pragma once

#include <array>
#include <bit>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/convert.h"
#include "core/eol.h"
#include "kernels/kernel.h"
#include "kernels/scalar.h"

namespace eolconv {
namespace {  // NOLINT(google-build-namespaces,misc-anonymous-namespace-in-header)

// Whether no byte of the quiet_run_bytes at `p` is flagged by `check`,
// copying them to `o` on the way when `copy` (a run that fails may leave
// some copied). Two blocks are tested at a time: one accumulated test for
// the run would keep it all in registers.
template <class V, bool copy, class Check>
bool run_is_clean(const std::uint8_t* p, std::uint8_t* o, Check check) {
    for (std::size_t i = 0; i < quiet_run_bytes; i += 2 * vector_block_bytes) {
        const typename V::Block x = V::load(p + i);
        const typename V::Block y = V::load(p + i + vector_block_bytes);
        if constexpr (copy) {
            V::store(o + i, x);
            V::store(o + i + vector_block_bytes, y);
        }
        // In order: a check may carry state from one block to the next.
        const typename V::Mask first = check(x);
        const typename V::Mask second = check(y);
        if (!V::none(V::either(first, second))) {
            return false;
        }
    }
    return true;
}

struct CrLfBits {
    std::uint64_t cr = 0;
    std::uint64_t lf = 0;
};

// Whether the instruction set has its own shorter tests (written out at each
// use rather than wrapped: an extra call level changes what the compiler
// inlines in the other kernels).
template <class V>
constexpr bool has_run_tests = requires(const typename V::Block& x, const typename V::Mask& m) {
    V::template eq_either<LF, SUB>(x);
    V::unpaired_or_sub(m, x);
};
template <class V>
constexpr bool has_cr_lf_bits = requires(const typename V::Block& x) {
    V::cr_lf_bits(x);
};

template <class V>
constexpr bool has_lf_groups = requires(const std::uint8_t* p, std::uint8_t* o) {
    { V::to_lf(p, o) } -> std::same_as<std::uint8_t*>;
    { V::lf_group_blocks } -> std::convertible_to<std::size_t>;
};

// LF output with the instruction set's own routine: converts whole groups
// of blocks from `p` up to the first group with a SUB or the last, moving
// `p` and `o` past them. The byte before `p` lies in the input.
template <class V>
[[gnu::always_inline]] inline void lf_groups(const std::uint8_t*& p, const std::uint8_t* end,
                                             std::uint8_t*& o) {
    constexpr std::size_t group = V::lf_group_blocks * vector_block_bytes;
    while (static_cast<std::size_t>(end - p) > group) {
        std::uint8_t* const next = V::to_lf(p, o);
        if (next == nullptr) {
            return;
        }
        o = next;
        p += group;
    }
}

// Whether a block holds a SUB, and whether another byte.
struct SubAnd {
    bool sub = false;
    bool other = false;
};
template <class V>
constexpr bool has_sub_and_test = requires(const typename V::Block& x) {
    { V::template sub_and<CR>(x) } -> std::same_as<SubAnd>;
};

// For CR LF output: whether each CR and LF of the run is in a pair, and no
// SUB. Each LF must follow a CR and each CR precede an LF: the CR flags moved
// up one byte equal the LF flags. Reads one byte either side of the run.
template <class V, bool copy>
bool paired_run(const std::uint8_t* p, std::uint8_t* o) {
    // Only its last byte moves into the run: whether the byte before is a CR.
    typename V::Mask prev_cr = V::eq(V::splat(p[-1]), CR);
    const bool clean = run_is_clean<V, copy>(p, o, [&prev_cr](const typename V::Block& x) {
        const typename V::Mask cr = V::eq(x, CR);
        const typename V::Mask cr_before = V::shifted_up(prev_cr, cr);
        prev_cr = cr;
        // Flags each LF not after a CR, each other byte after one, each SUB.
        if constexpr (has_run_tests<V>) {
            return V::unpaired_or_sub(cr_before, x);
        } else {
            return V::either(V::differ(cr_before, V::eq(x, LF)), V::eq(x, SUB));
        }
    });
    return clean && (p[quiet_run_bytes - 1] != CR || p[quiet_run_bytes] == LF);
}

// Whether quiet_run_bytes bytes are already in the style, copying them when
// `copy`: for CR LF output, every CR and LF in a pair; otherwise no byte of
// the other terminator. Never a SUB. The run is preceded by at least one
// block and followed by at least one byte.
template <class V, Terminator term, bool copy>
bool quiet_run(const std::uint8_t* p, std::uint8_t* o) {
    if constexpr (term.size == 2) {
        return paired_run<V, copy>(p, o);
    } else {
        constexpr std::uint8_t other = term.bytes[0] == LF ? CR : LF;
        return run_is_clean<V, copy>(p, o, [](const typename V::Block& x) {
            if constexpr (has_run_tests<V>) {
                return V::template eq_either<other, SUB>(x);
            } else {
                return V::either(V::eq(x, other), V::eq(x, SUB));
            }
        });
    }
}

// Inlined by force: called from two loops, these would otherwise become
// calls in some kernels, passing blocks through memory.
template <class V>
[[gnu::always_inline]] inline CrLfBits cr_lf_of(const typename V::Block& v) {
    if constexpr (has_cr_lf_bits<V>) {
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
template <class V, Terminator term>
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

// Converts `count` consecutive blocks without a SUB, the first at `p`, to
// `o`, moving `o` and `prev_cr` (whether the byte before was a CR) past them.
// With `room`, two more blocks of input follow them. One byte terminators:
// the wanted terminator's bits are added to `to_bits`.
// Returns whether they were already in style. Two blocks at a time give the
// core two independent rewrites: both masks are known before either store,
// and the second store's address needs only the first block's count.
template <class V, Terminator term, std::size_t count, bool room>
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
        if (V::expand_always || any_edit != 0) {
            for (std::size_t i = 0; i < count; ++i) {
                o = V::expand_to_crlf(v[i], edit[i], o);
            }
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
            for (std::size_t i = 0; i < count; ++i) {
                if constexpr (V::drop_by_copy && room) {
                    // Of a pair, one block may drop nothing.
                    if ((count == 1 || edit[i] != 0) &&
                        drop_by_copy<V, term>(v[i], bits[i], edit[i], p + i * block, o)) {
                        continue;
                    }
                }
                o = V::compact(swapped[i], ~edit[i], o);
            }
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
template <class V, Terminator term>
[[gnu::always_inline]] inline bool swap_step(const typename V::Block& v, std::uint8_t*& o) {
    constexpr std::uint8_t to = term.bytes[0];
    const typename V::Mask from = V::eq(v, to == LF ? CR : LF);
    V::store(o, V::blend(from, V::splat(to), v));
    o += vector_block_bytes;
    return V::none(from);
}

template <class V, EolStyle style>
ConvertResult convert_blocks(ConvertState& state, std::span<const std::uint8_t> in,
                             std::uint8_t* out) {
    constexpr Terminator term = terminator_of(style);
    static_assert(term.size == 1 || (term.bytes[0] == CR && term.bytes[1] == LF));
    constexpr std::size_t block = vector_block_bytes;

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
    // One bit per block, newest lowest: whether it changed. Kept as bits
    // rather than a count that resets: compilers turn the reset into a branch
    // on the blocks' contents, which text with long lines mispredicts.
    std::uint64_t changed_history = ~std::uint64_t{0};
    constexpr std::size_t step = V::step_blocks;
    static_assert((step == 1 || step == 2) && blocks_before_runs % step == 0);
    constexpr std::uint64_t recent_blocks = (std::uint64_t{1} << blocks_before_runs) - 1;
    // The unchanged blocks wanted before the next try at runs, one bit each.
    std::uint64_t wait_mask = recent_blocks;
    // One byte terminators: the one wanted, and whether the last block had none.
    constexpr std::uint8_t to = term.bytes[0];
    bool to_free = true;
    // Strictly more than the blocks taken: CR LF output peeks at the byte
    // after them. Copying around dropped bytes reads two blocks further.
    constexpr std::size_t ahead = V::drop_by_copy && term.size == 1 ? 2 : 0;
    while (static_cast<std::size_t>(end - p) > (step + ahead) * block) {
        if constexpr (has_lf_groups<V> && term.bytes[0] == LF) {
            // Its own routine, once the byte before p lies in the input.
            if (p != begin) {
                lf_groups<V>(p, end, o);
                prev_cr = p[-1] == CR ? 1 : 0;
                if (static_cast<std::size_t>(end - p) <= (step + ahead) * block) {
                    break;
                }
            }
        }
        std::array<typename V::Block, step> v;
        for (std::size_t i = 0; i < step; ++i) {
            v[i] = V::load(p + i * block);
        }
        bool unchanged = false;
        if constexpr (has_sub_and_test<V> && term.size == 1) {
            static_assert(step == 1);
            // Only an LF after a CR is dropped: a block of text in the other
            // terminator, without the wanted one, just swaps its terminators,
            // without the bit masks. The one test looks for the wanted
            // terminator too only while the block before had none.
            bool swap_only = false;
            if (to_free) {
                const SubAnd found = V::template sub_and<to>(v[0]);
                if (found.sub) {
                    break;
                }
                swap_only = !found.other && (to == LF || prev_cr == 0);
            } else if (!V::none(V::eq(v[0], SUB))) {
                break;
            }
            if (swap_only) {
                unchanged = swap_step<V, term>(v[0], o);
                prev_cr = to == CR ? 0 : (p[block - 1] == CR ? 1 : 0);
            } else {
                std::uint64_t to_bits = 0;
                unchanged = convert_step<V, term, step, true>(v, p, o, prev_cr, to_bits);
                to_free = to_bits == 0;
            }
        } else {
            typename V::Mask sub = V::eq(v[0], SUB);
            if constexpr (step == 2) {
                sub = V::either(sub, V::eq(v[1], SUB));
            }
            if (!V::none(sub)) {
                break;
            }
            std::uint64_t to_bits = 0;
            unchanged = convert_step<V, term, step, true>(v, p, o, prev_cr, to_bits);
        }
        p += step * block;

        // Text already in the wanted style: copy runs that hold none of the
        // bytes that could change, one test per run. A run starting after a
        // CR fails at its first byte when that is an LF, as it must. Runs
        // are tried only after a few unchanged blocks: in binary data about
        // half the blocks need no change, and a run tried after each of
        // those nearly always fails.
        changed_history = (changed_history << step) | (unchanged ? 0 : (1U << step) - 1);
        if ((changed_history & wait_mask) == 0) {
            const std::uint8_t* const run_start = p;
            while (static_cast<std::size_t>(end - p) > quiet_run_bytes &&
                   quiet_run<V, term, true>(p, o)) {
                p += quiet_run_bytes;
                o += quiet_run_bytes;
                prev_cr = p[-1] == CR ? 1 : 0;
            }
            // A try that copies nothing waits one block longer next time, up
            // to 64: in random bytes unchanged stretches are short, and each
            // failed try cost a mispredicted branch or two.
            wait_mask = p != run_start ? recent_blocks : (wait_mask << 1) | 1;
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
template <class V, EolStyle style>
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
            std::uint64_t cr = 0;
            std::uint64_t lf = 0;
            if constexpr (has_cr_lf_bits<V>) {
                const CrLfBits both = V::cr_lf_bits(v);
                cr = both.cr;
                lf = both.lf;
            } else {
                cr = V::bits(V::eq(v, CR));
                lf = V::bits(V::eq(v, LF));
            }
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
template <class V>
constexpr Kernel make_kernel(std::string_view name, bool (*is_supported)()) {
    return {name,
            is_supported,
            {{{verbatim_blocks<V, EolStyle::crlf>, convert_blocks<V, EolStyle::crlf>},
              {verbatim_blocks<V, EolStyle::cr>, convert_blocks<V, EolStyle::cr>},
              {verbatim_blocks<V, EolStyle::lf>, convert_blocks<V, EolStyle::lf>}}}};
}

}  // namespace
}  // namespace eolconv
