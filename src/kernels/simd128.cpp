// The WebAssembly kernel: 64 bytes as four 128-bit SIMD values. Bit masks
// come from bitmask; changed blocks are rewritten eight bytes at a time
// through swizzles with index tables, as the AArch64 kernel does with tbl.
// Built only into the module that the engine validates with SIMD, so it
// needs no check at run time.
#include <wasm_simd128.h>

#include <cstddef>
#include <cstdint>

#include "kernels/block_loop.h"
#include "kernels/count_loop.h"
#include "kernels/kernel.h"
#include "kernels/shuffle_tables.h"
#include "kernels/vector_ops.h"

namespace eolconv {
namespace {

// Plain arrays rather than std::array, as in the other kernels: nothing here
// may become an inline function shared with files built for another target.

// Byte j: the number of set bits in bytes 0 to j of `mask`. Each byte's
// count is at most 8 and their sums at most 64, so nothing carries into the
// next byte.
constexpr std::uint64_t running_counts(std::uint64_t mask) {
    std::uint64_t x = mask - ((mask >> 1) & 0x5555555555555555ULL);
    x = (x & 0x3333333333333333ULL) + ((x >> 2) & 0x3333333333333333ULL);
    x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
    return x * 0x0101010101010101ULL;
}

struct Simd128 {
    static constexpr VectorChoices choices{
        // Two blocks a turn: with compact inlined, a few percent faster than
        // one in node 20 on x86-64 (C headers, both directions).
        .step_blocks = 2,
        // Blocks without an edit are stored as they are: expanding costs a
        // swizzle per eight bytes.
        .expand_always = false,
        // Blocks that drop bytes are compacted: in node 20 on x86-64 that was
        // a few percent faster than copying around the dropped bytes (C
        // headers, CR LF to LF).
        .drop_by_copy = false,
        // No optional operations: the generic tests are compares and ors.
    };

    struct Block {
        v128_t v[4];  // NOLINT(modernize-avoid-c-arrays)
    };
    using Mask = Block;

    template <class Op>
    static Block each(Op op) {
        return {{op(0), op(1), op(2), op(3)}};
    }

    static Block load(const std::uint8_t* p) {
        return each([p](int i) { return wasm_v128_load(p + std::ptrdiff_t{16} * i); });
    }

    static void store(std::uint8_t* o, const Block& b) {
        for (int i = 0; i < 4; ++i) {
            wasm_v128_store(o + std::ptrdiff_t{16} * i, b.v[i]);
        }
    }

    static Block splat(std::uint8_t c) {
        const v128_t v = wasm_u8x16_splat(c);
        return {{v, v, v, v}};
    }

    static Mask eq(const Block& b, std::uint8_t c) {
        const v128_t needle = wasm_u8x16_splat(c);
        return each([&](int i) { return wasm_i8x16_eq(b.v[i], needle); });
    }

    static Mask either(const Mask& a, const Mask& b) {
        return each([&](int i) { return wasm_v128_or(a.v[i], b.v[i]); });
    }

    static Mask differ(const Mask& a, const Mask& b) {
        return each([&](int i) { return wasm_v128_xor(a.v[i], b.v[i]); });
    }

    // Byte 0 from the last byte of the value before, bytes 1 to 15 from
    // bytes 0 to 14 of this one.
    static Mask shifted_up(const Mask& prev, const Mask& m) {
        return each([&](int i) {
            return wasm_i8x16_shuffle(i == 0 ? prev.v[3] : m.v[i - 1], m.v[i], 15, 16, 17, 18, 19,
                                      20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30);
        });
    }

    static Block blend(const Mask& m, const Block& set, const Block& clear) {
        return each([&](int i) { return wasm_v128_bitselect(set.v[i], clear.v[i], m.v[i]); });
    }

    static bool none(const Mask& m) {
        return !wasm_v128_any_true(
            wasm_v128_or(wasm_v128_or(m.v[0], m.v[1]), wasm_v128_or(m.v[2], m.v[3])));
    }

    static std::uint64_t bits(const Mask& m) {
        std::uint64_t mask = 0;
        for (int i = 0; i < 4; ++i) {
            mask |= static_cast<std::uint64_t>(wasm_i8x16_bitmask(m.v[i])) << (16 * i);
        }
        return mask;
    }

    // Text that only swaps one terminator for the other drops nothing.
    // Otherwise eight bytes at a time: each half of a value picks its kept
    // bytes and stores them where the groups before it end. Inlined by force
    // (expand_to_crlf too): clang kept it out of line, and the call passed
    // the block through the module's stack in memory, a fifth slower (CR LF
    // to LF, C headers, node 20).
    [[gnu::always_inline]] static std::uint8_t* compact(const Block& b, std::uint64_t keep,
                                                        std::uint8_t* o) {
        if (keep == ~std::uint64_t{0}) {
            store(o, b);
            return o + vector_block_bytes;
        }
        const std::uint64_t ends = running_counts(keep);
        for (unsigned g = 0; g < 8; ++g) {
            const CompactTable& table = g % 2 == 0 ? compact_low : compact_high;
            const v128_t packed = wasm_i8x16_swizzle(
                b.v[g / 2], wasm_v128_load64_zero(table.shuffle[(keep >> (8 * g)) & 0xFF]));
            wasm_v128_store64_lane(o + (g == 0 ? 0 : (ends >> (8 * (g - 1))) & 0xFF), packed, 0);
        }
        return o + (ends >> 56);
    }

    // Eight bytes at a time into sixteen: each half of a value, with a CR
    // and an LF after it, swizzled and stored where the groups before it end
    // (eight bytes each, one more per CR LF).
    [[gnu::always_inline]] static std::uint8_t* expand_to_crlf(const Block& b, std::uint64_t dup,
                                                               std::uint8_t* o) {
        const v128_t crlf = wasm_u8x16_make(CR, LF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
        const std::uint64_t ends = running_counts(dup) + 0x4038302820181008ULL;
        for (unsigned g = 0; g < 8; ++g) {
            const v128_t x = b.v[g / 2];
            const v128_t half = g % 2 == 0 ? wasm_i8x16_shuffle(x, crlf, 0, 1, 2, 3, 4, 5, 6, 7, 16,
                                                                17, 18, 19, 20, 21, 22, 23)
                                           : wasm_i8x16_shuffle(x, crlf, 8, 9, 10, 11, 12, 13, 14,
                                                                15, 16, 17, 18, 19, 20, 21, 22, 23);
            const v128_t spread = wasm_i8x16_swizzle(
                half, wasm_v128_load(expand_table.shuffle[(dup >> (8 * g)) & 0xFF]));
            wasm_v128_store(o + (g == 0 ? 0 : (ends >> (8 * (g - 1))) & 0xFF), spread);
        }
        return o + (ends >> 56);
    }
};

// The module holding this kernel is only instantiated where the engine
// validated its SIMD instructions.
bool always_there() {
    return true;
}

}  // namespace

const Kernel simd128_kernel = with_count<Simd128>(make_kernel<Simd128>("simd128", always_there));

}  // namespace eolconv
