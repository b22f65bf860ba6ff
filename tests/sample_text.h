// Deterministic text for tests that push much data through the program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

#include "core/eol.h"

namespace eolconv::testing {

// Letters with terminators of every kind and no SUB, so a run goes to the end.
inline std::vector<std::uint8_t> make_text(std::size_t size, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<std::uint8_t> text(size);
    for (std::uint8_t& b : text) {
        const auto roll = rng() % 40;
        b = roll == 0 ? CR : roll == 1 ? LF : static_cast<std::uint8_t>('a' + roll % 26);
    }
    return text;
}

}  // namespace eolconv::testing
