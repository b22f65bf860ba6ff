// Quiet runs: stretches of quiet_run_bytes already in the wanted style, which
// the block loop copies (or the verbatim scan passes) with one test each, and
// the schedule of when the loop tries them.
//
// Everything here sits in an anonymous namespace, as in block_loop.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/eol.h"
#include "kernels/kernel.h"
#include "kernels/vector_ops.h"

namespace eolconv {
namespace {  // NOLINT(google-build-namespaces,misc-anonymous-namespace-in-header)

// Whether no byte of the quiet_run_bytes at `p` is flagged by `check`,
// copying them to `o` on the way when `copy` (a run that fails may leave
// some copied). Two blocks are tested at a time: one accumulated test for
// the run would keep it all in registers.
template <VectorOps V, bool copy, class Check>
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

// For CR LF output: whether each CR and LF of the run is in a pair, and no
// SUB. Each LF must follow a CR and each CR precede an LF: the CR flags moved
// up one byte equal the LF flags. Reads one byte either side of the run.
// The instruction set's own tests are written out at each use rather than
// wrapped: an extra call level changes what the compiler inlines.
template <VectorOps V, bool copy>
bool paired_run(const std::uint8_t* p, std::uint8_t* o) {
    // Only its last byte moves into the run: whether the byte before is a CR.
    typename V::Mask prev_cr = V::eq(V::splat(p[-1]), CR);
    const bool clean = run_is_clean<V, copy>(p, o, [&prev_cr](const typename V::Block& x) {
        const typename V::Mask cr = V::eq(x, CR);
        const typename V::Mask cr_before = V::shifted_up(prev_cr, cr);
        prev_cr = cr;
        // Flags each LF not after a CR, each other byte after one, each SUB.
        if constexpr (V::choices.has_run_tests) {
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
template <VectorOps V, Terminator term, bool copy>
bool quiet_run(const std::uint8_t* p, std::uint8_t* o) {
    if constexpr (term.size == 2) {
        return paired_run<V, copy>(p, o);
    } else {
        constexpr std::uint8_t other = term.bytes[0] == LF ? CR : LF;
        return run_is_clean<V, copy>(p, o, [](const typename V::Block& x) {
            if constexpr (V::choices.has_run_tests) {
                return V::template eq_either<other, SUB>(x);
            } else {
                return V::either(V::eq(x, other), V::eq(x, SUB));
            }
        });
    }
}

// When the loop tries quiet runs: after blocks_before_runs unchanged blocks
// in a row. In binary data about half the blocks need no change, and a run
// tried after each of those nearly always fails; so a try that copies
// nothing waits one block longer next time, up to 64.
struct RunSchedule {
    static constexpr std::uint64_t recent_blocks = (std::uint64_t{1} << blocks_before_runs) - 1;
    // One bit per block, newest lowest: whether it changed. Kept as bits
    // rather than a count that resets: compilers turn the reset into a branch
    // on the blocks' contents, which text with long lines mispredicts.
    std::uint64_t changed = ~std::uint64_t{0};
    // The unchanged blocks wanted before the next try, one bit each.
    std::uint64_t wait = recent_blocks;

    // Notes a turn of `step` blocks.
    template <std::size_t step>
    void record(bool unchanged) {
        static_assert(blocks_before_runs % step == 0);
        changed = (changed << step) | (unchanged ? 0 : (1U << step) - 1);
    }
    [[nodiscard]] bool due() const { return (changed & wait) == 0; }
    void tried(bool copied) { wait = copied ? recent_blocks : (wait << 1) | 1; }
};

}  // namespace
}  // namespace eolconv
