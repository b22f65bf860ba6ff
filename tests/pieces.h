// Drives a style's routines over an input cut into pieces, the way the filter
// drives them over successive reads. Shared by the test suite and the fuzzer,
// so both cut and check the same way; it needs no test framework.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "core/convert.h"
#include "core/count.h"

namespace eolconv::testing {

struct PiecesRun {
    std::vector<std::uint8_t> out;
    bool hit_sub = false;
    std::size_t sub_offset = 0;
    // The first broken promise of the routines, or nullptr.
    const char* fault = nullptr;
};

// `cuts` are ascending offsets into `in` where one piece ends and the next
// begins. A piece that ends before `in` does is copied into a buffer of its
// own size, and each output buffer holds exactly what a routine may use
// (output_room of the piece), so
// the address sanitizer catches a read or write past either (past the last
// piece, when `in` itself has its exact size). With a verbatim scan, each
// piece goes as the filter sends it: the unchanged prefix as it is, then the
// rest converted.
inline PiecesRun run_in_pieces(StyleRoutines style, std::span<const std::uint8_t> in,
                               std::span<const std::size_t> cuts) {
    PiecesRun run;
    ConvertState state;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= cuts.size(); ++i) {
        const std::size_t stop = i < cuts.size() ? cuts[i] : in.size();
        std::span<const std::uint8_t> piece = in.subspan(start, stop - start);
        std::vector<std::uint8_t> copy;
        if (stop != in.size()) {
            copy.assign(piece.begin(), piece.end());
            piece = copy;
        }
        if (style.verbatim != nullptr) {
            const std::size_t verbatim = style.verbatim(state, piece);
            if (verbatim > piece.size()) {
                run.fault = "verbatim prefix longer than the piece";
                return run;
            }
            run.out.insert(run.out.end(), piece.begin(),
                           piece.begin() + static_cast<std::ptrdiff_t>(verbatim));
            start += verbatim;
            piece = piece.subspan(verbatim);
        }
        // Not zeroed: the sanitizer's allocator fills it with garbage anyway.
        const std::unique_ptr<std::uint8_t[]> out(
            new std::uint8_t[output_room(style.style, piece.size())]);
        const ConvertResult result = style.convert(state, piece, out.get());
        if (result.produced > output_room(style.style, piece.size())) {
            run.fault = "produced more than the output room";
            return run;
        }
        run.out.insert(run.out.end(), out.get(), out.get() + result.produced);
        if (result.hit_sub) {
            if (result.consumed >= piece.size() || piece[result.consumed] != SUB) {
                run.fault = "hit_sub does not point at a SUB";
                return run;
            }
            run.hit_sub = true;
            run.sub_offset = start + result.consumed;
            return run;
        }
        if (result.consumed != piece.size()) {
            run.fault = "stopped early without a SUB";
            return run;
        }
        start = stop;
    }
    return run;
}

// Counts `in` cut at `cuts` with a kernel's count, each piece in a buffer of
// its own size, and closes the stream: a CR left pending is a lone one.
inline EolCounts count_in_pieces(count_fn count, std::span<const std::uint8_t> in,
                                 std::span<const std::size_t> cuts) {
    CountState state;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= cuts.size(); ++i) {
        const std::size_t stop = i < cuts.size() ? cuts[i] : in.size();
        const std::vector<std::uint8_t> piece(in.begin() + static_cast<std::ptrdiff_t>(start),
                                              in.begin() + static_cast<std::ptrdiff_t>(stop));
        count(state, piece);
        start = stop;
    }
    state.counts.cr += state.pending_cr ? 1 : 0;
    return state.counts;
}

}  // namespace eolconv::testing
