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
// a kernel that writes past it is caught by the address sanitizer.
inline CoreRun convert_in_pieces(convert_fn convert, std::span<const std::uint8_t> in,
                                 std::span<const std::size_t> cuts) {
    CoreRun run;
    ConvertState state;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= cuts.size(); ++i) {
        const std::size_t stop = i < cuts.size() ? cuts[i] : in.size();
        const auto piece = in.subspan(start, stop - start);
        std::vector<std::uint8_t> out(max_output_size(piece.size()));
        const ConvertResult result = convert(state, piece, out.data());
        EXPECT_LE(result.produced, 2 * piece.size());
        run.out.insert(run.out.end(), out.begin(),
                       out.begin() + static_cast<std::ptrdiff_t>(result.produced));
        if (result.hit_sub) {
            EXPECT_LT(result.consumed, piece.size());
            run.hit_sub = true;
            run.sub_offset = start + result.consumed;
            return run;
        }
        EXPECT_EQ(result.consumed, piece.size());
        start = stop;
    }
    return run;
}

}  // namespace eolconv::testing
