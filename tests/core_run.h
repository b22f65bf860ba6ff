// Drives a conversion routine over an input cut into pieces, the way the
// filter drives it over successive reads.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/convert.h"

namespace eolconv::testing {

struct CoreRun {
    std::vector<std::uint8_t> out;
    bool hit_sub = false;
    std::size_t sub_offset = 0;
};

// `cuts` are ascending offsets into `in` where one piece ends and the next
// begins. Each piece gets an output buffer of exactly the promised size, so
// a kernel that writes past it is caught by the address sanitizer. With a
// verbatim scan, each piece goes as the filter sends it: the unchanged
// prefix as it is, then the rest converted.
inline CoreRun run_in_pieces(StyleRoutines style, std::span<const std::uint8_t> in,
                             std::span<const std::size_t> cuts) {
    CoreRun run;
    ConvertState state;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= cuts.size(); ++i) {
        const std::size_t stop = i < cuts.size() ? cuts[i] : in.size();
        auto piece = in.subspan(start, stop - start);
        std::size_t verbatim = 0;
        if (style.verbatim != nullptr) {
            verbatim = style.verbatim(state, piece);
            EXPECT_LE(verbatim, piece.size());
            run.out.insert(run.out.end(), piece.begin(),
                           piece.begin() + static_cast<std::ptrdiff_t>(verbatim));
            piece = piece.subspan(verbatim);
        }
        std::vector<std::uint8_t> out(max_output_size(piece.size()));
        const ConvertResult result = style.convert(state, piece, out.data());
        EXPECT_LE(result.produced, 2 * piece.size());
        run.out.insert(run.out.end(), out.begin(),
                       out.begin() + static_cast<std::ptrdiff_t>(result.produced));
        if (result.hit_sub) {
            EXPECT_LT(result.consumed, piece.size());
            run.hit_sub = true;
            run.sub_offset = start + verbatim + result.consumed;
            return run;
        }
        EXPECT_EQ(result.consumed, piece.size());
        start = stop;
    }
    return run;
}

inline CoreRun convert_in_pieces(convert_fn convert, std::span<const std::uint8_t> in,
                                 std::span<const std::size_t> cuts) {
    return run_in_pieces({nullptr, convert}, in, cuts);
}

}  // namespace eolconv::testing
