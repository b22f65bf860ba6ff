// The bytes a writer appends, found at compile time, so that a kernel picks
// its algorithm once per style and never tests the style per terminator.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/eol.h"

namespace eolconv {

struct Terminator {
    std::uint8_t bytes[2] = {};
    std::size_t size = 0;
};

template <eol_writer write_eol>
constexpr Terminator terminator_of() {
    Terminator t;
    t.size = static_cast<std::size_t>(write_eol(t.bytes) - t.bytes);
    return t;
}

}  // namespace eolconv
