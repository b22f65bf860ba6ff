// How a fuzzer input is read: one byte picks the style, the next gives the
// number of cuts, two bytes per cut give its offset, and the rest is the
// data to convert. The fuzz target and the regression test in the normal
// suite both decode inputs this way, so a finding replays byte for byte.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/eol.h"

namespace eolconv::fuzzing {

inline constexpr std::size_t max_cuts = 15;

struct FuzzCase {
    EolStyle style = EolStyle::crlf;
    std::vector<std::size_t> cuts;  // ascending offsets into data
    std::span<const std::uint8_t> data;
};

inline FuzzCase decode_fuzz_case(std::span<const std::uint8_t> bytes) {
    FuzzCase fuzz_case;
    if (bytes.empty()) {
        return fuzz_case;
    }
    fuzz_case.style = all_styles[bytes[0] % all_styles.size()];
    bytes = bytes.subspan(1);
    std::size_t cut_count = 0;
    if (!bytes.empty()) {
        cut_count = std::min<std::size_t>(bytes[0] % (max_cuts + 1), (bytes.size() - 1) / 2);
        bytes = bytes.subspan(1);
    }
    std::vector<std::size_t> raw_cuts;
    for (std::size_t i = 0; i < cut_count; ++i) {
        raw_cuts.push_back(static_cast<std::size_t>(bytes[2 * i]) |
                           static_cast<std::size_t>(bytes[2 * i + 1]) << 8);
    }
    fuzz_case.data = bytes.subspan(2 * cut_count);
    for (const std::size_t raw : raw_cuts) {
        fuzz_case.cuts.push_back(raw % (fuzz_case.data.size() + 1));
    }
    std::sort(fuzz_case.cuts.begin(), fuzz_case.cuts.end());
    return fuzz_case;
}

}  // namespace eolconv::fuzzing
