// Counting over 64-byte blocks with an instruction set's primitives, the
// same VectorOps that block_loop.h converts with; it uses only load, eq and
// bits, and cr_lf_bits where V's choices declare it.
// A block costs three population counts: its CRs, its LFs, and its LFs right
// after a CR, the CR bits moved up one with the last block's top bit below.
// The last bytes, fewer than a block, go to the portable count.
//
// In an anonymous namespace, as block_loop.h: each kernel's file compiles
// its own copy with its own instruction set. The population count is the
// builtin, not std::popcount, whose out-of-line copy (in a build without
// optimisation) one kernel could share with another built for less.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "core/count.h"
#include "core/eol.h"
#include "kernels/kernel.h"
#include "kernels/scalar.h"
#include "kernels/vector_ops.h"

namespace eolconv {
namespace {  // NOLINT(google-build-namespaces,misc-anonymous-namespace-in-header)

template <VectorOps V>
[[gnu::always_inline]] inline void add_block(const std::uint8_t* p, SpanTotals& totals,
                                             std::uint64_t& prev_cr) {
    const typename V::Block v = V::load(p);
    std::uint64_t cr = 0;
    std::uint64_t lf = 0;
    if constexpr (V::choices.has_cr_lf_bits) {
        const auto both = V::cr_lf_bits(v);
        cr = both.cr;
        lf = both.lf;
    } else {
        cr = V::bits(V::eq(v, CR));
        lf = V::bits(V::eq(v, LF));
    }
    totals.cr += static_cast<std::uint64_t>(__builtin_popcountll(cr));
    totals.lf += static_cast<std::uint64_t>(__builtin_popcountll(lf));
    totals.cr_lf += static_cast<std::uint64_t>(__builtin_popcountll(lf & ((cr << 1) | prev_cr)));
    prev_cr = cr >> (vector_block_bytes - 1);
}

template <VectorOps V>
void count_blocks(CountState& state, std::span<const std::uint8_t> in) {
    constexpr std::size_t block = vector_block_bytes;
    const std::uint8_t* p = in.data();
    const std::uint8_t* const end = p + in.size();
    if (in.size() >= block) {
        SpanTotals totals;
        std::uint64_t prev_cr = state.pending_cr ? 1 : 0;
        // Four blocks a turn: the loop's own count and test would otherwise
        // cost a fifth of the work.
        constexpr std::size_t turn = 4;
        for (; static_cast<std::size_t>(end - p) >= turn * block; p += turn * block) {
            for (std::size_t i = 0; i < turn; ++i) {
                add_block<V>(p + i * block, totals, prev_cr);
            }
        }
        for (; static_cast<std::size_t>(end - p) >= block; p += block) {
            add_block<V>(p, totals, prev_cr);
        }
        add_totals(state, totals, prev_cr != 0);
    }
    count_scalar(state, {p, end});
}

// `kernel` with its count done over V's blocks.
template <VectorOps V>
constexpr Kernel with_count(Kernel kernel) {
    kernel.count = count_blocks<V>;
    return kernel;
}

}  // namespace
}  // namespace eolconv
