// The index tables of the kernels that rewrite a block eight bytes at a time
// through byte shuffles (NEON's tbl, WebAssembly's swizzle): constant data
// built at compile time, the same for either.
//
// In an anonymous namespace, as block_loop.h: each kernel's file compiles its
// own copy. Plain arrays rather than std::array: nothing here may become an
// inline function shared with files built for another target.
#pragma once

#include <cstdint>

namespace eolconv {
namespace {  // NOLINT(google-build-namespaces,misc-anonymous-namespace-in-header)

// For one half of a register (low or high eight bytes) and each 8-bit keep
// mask: the indices of the kept bytes, packed to the front.
struct CompactTable {
    std::uint8_t shuffle[256][8];  // NOLINT(modernize-avoid-c-arrays)
};

// For each 8-bit mask of bytes that become CR LF: the indices that spread
// eight bytes over up to sixteen, from a register holding the eight bytes
// followed by a CR (index 8) and an LF (index 9).
struct ExpandTable {
    alignas(16) std::uint8_t shuffle[256][16];  // NOLINT(modernize-avoid-c-arrays)
};

constexpr CompactTable make_compact_table(unsigned half) {
    CompactTable t{};
    for (unsigned mask = 0; mask < 256; ++mask) {
        unsigned slot = 0;
        for (unsigned i = 0; i < 8; ++i) {
            if (((mask >> i) & 1U) != 0) {
                t.shuffle[mask][slot++] = static_cast<std::uint8_t>(8 * half + i);
            }
        }
    }
    return t;
}

constexpr ExpandTable make_expand_table() {
    ExpandTable t{};
    for (unsigned mask = 0; mask < 256; ++mask) {
        unsigned slot = 0;
        for (unsigned i = 0; i < 8; ++i) {
            if (((mask >> i) & 1U) != 0) {
                t.shuffle[mask][slot++] = 8;
                t.shuffle[mask][slot++] = 9;
            } else {
                t.shuffle[mask][slot++] = static_cast<std::uint8_t>(i);
            }
        }
    }
    return t;
}

constexpr CompactTable compact_low = make_compact_table(0);
constexpr CompactTable compact_high = make_compact_table(1);
constexpr ExpandTable expand_table = make_expand_table();

}  // namespace
}  // namespace eolconv
