// The piece-cutting driver of pieces.h with its broken promises reported as
// test failures.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <span>

#include "core/convert.h"
#include "pieces.h"

namespace eolconv::testing {

using CoreRun = PiecesRun;

inline CoreRun run_checked(StyleRoutines style, std::span<const std::uint8_t> in,
                           std::span<const std::size_t> cuts) {
    CoreRun run = run_in_pieces(style, in, cuts);
    EXPECT_EQ(run.fault, nullptr) << (run.fault != nullptr ? run.fault : "");
    return run;
}

// Converted only, without the verbatim scan.
inline CoreRun convert_in_pieces(StyleRoutines style, std::span<const std::uint8_t> in,
                                 std::span<const std::size_t> cuts) {
    return run_checked({style.style, nullptr, style.convert}, in, cuts);
}

}  // namespace eolconv::testing
