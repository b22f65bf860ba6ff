// The bytes a style's writer appends, found at compile time, so that a kernel
// picks its algorithm once per style and never tests the style per terminator.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "core/eol.h"

namespace eolconv {

struct Terminator {
    std::array<std::uint8_t, 2> bytes = {};
    std::size_t size = 0;
};

template <EolStyle style>
constexpr Terminator terminator_of() {
    Terminator t;
    t.size = static_cast<std::size_t>(writer_of(style)(t.bytes.data()) - t.bytes.data());
    return t;
}

}  // namespace eolconv
