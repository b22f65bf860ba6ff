// How an input drives the C interface, for the fuzz target that calls
// eolconv_convert and for its replay in the normal suite: the stream as
// decode_fuzz_case reads it, and from what byte 0 leaves after the style,
// whether SUB is data, where the output goes and how much room it has past
// the bound. Every kept input whose first byte is below 3 (all the seeds of
// the kernels' target) replays here as a plain stream with room of exactly
// the bound.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "api_pieces.h"
#include "fuzz_case.h"

namespace eolconv::fuzzing {

struct ApiFuzzCase {
    FuzzCase stream;
    int style = EOLCONV_DOS;
    unsigned flags = 0;
    testing::Room room = testing::Room::exact;
    std::size_t spare = 0;  // room past the bound, for Room::spare
};

inline ApiFuzzCase decode_api_fuzz_case(std::span<const std::uint8_t> bytes) {
    ApiFuzzCase fuzz_case;
    fuzz_case.stream = decode_fuzz_case(bytes);
    fuzz_case.style = static_cast<int>(fuzz_case.stream.style);
    const unsigned rest = bytes.empty() ? 0U : bytes[0] / all_styles.size();
    fuzz_case.flags = (rest & 1U) != 0 ? unsigned{EOLCONV_SUB_IS_DATA} : 0U;
    fuzz_case.room = static_cast<testing::Room>((rest >> 1U) & 3U);
    // CR LF output cannot be written in place: it goes past the bound, guarded.
    if (fuzz_case.room == testing::Room::in_place && fuzz_case.style == EOLCONV_DOS) {
        fuzz_case.room = testing::Room::guarded;
    }
    fuzz_case.spare = 1 + (rest >> 3U) * 37;
    return fuzz_case;
}

// Runs the case through `kernel` (the library's own pick when null) against
// the reference; returns the first difference or broken promise, or "".
inline std::string check_api_fuzz_case(const ApiFuzzCase& fuzz_case, const Kernel* kernel) {
    const testing::Bytes data(fuzz_case.stream.data.begin(), fuzz_case.stream.data.end());
    const testing::Expected expected =
        testing::expected_for(data, fuzz_case.style, fuzz_case.flags);
    const testing::Outcome actual =
        testing::convert_in_pieces(kernel, data, fuzz_case.stream.cuts, fuzz_case.style,
                                   fuzz_case.flags, fuzz_case.room, fuzz_case.spare);
    if (!actual.fault.empty()) {
        return actual.fault;
    }
    if (actual.out != expected.out) {
        return "output differs from the reference";
    }
    if (actual.ended != expected.ended) {
        return "end at a SUB differs from the reference";
    }
    if (expected.ended && actual.sub_offset != expected.sub_offset) {
        return "SUB offset differs from the reference";
    }
    return "";
}

// The kernels this CPU runs, then null for eolconv_convert itself.
inline std::vector<const Kernel*> api_fuzz_kernels() {
    std::vector<const Kernel*> kernels;
    for (const Kernel* kernel : all_kernels()) {
        if (kernel->is_supported()) {
            kernels.push_back(kernel);
        }
    }
    kernels.push_back(nullptr);
    return kernels;
}

}  // namespace eolconv::fuzzing
