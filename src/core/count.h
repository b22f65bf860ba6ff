// Counting terminators without converting: CR LF pairs, lone CRs and lone
// LFs over byte spans, with a CR that ends one span carried to the next.
// Every byte counts; a SUB is data here.
#pragma once

#include <cstdint>
#include <span>

namespace eolconv {

struct EolCounts {
    std::uint64_t crlf = 0;
    std::uint64_t cr = 0;  // not followed by LF
    std::uint64_t lf = 0;  // not after a CR
};

struct CountState {
    EolCounts counts;
    // The last byte seen was a CR, counted nowhere yet: the next byte decides.
    bool pending_cr = false;
};

// Adds a span's terminators to `state`.
using count_fn = void (*)(CountState& state, std::span<const std::uint8_t> in);

// A span's totals, from which every count follows: its CRs, its LFs, and its
// LFs right after a CR (for the first byte, a CR pending from before).
struct SpanTotals {
    std::uint64_t cr = 0;
    std::uint64_t lf = 0;
    std::uint64_t cr_lf = 0;
};

}  // namespace eolconv
