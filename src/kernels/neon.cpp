// The AArch64 kernel: 64 bytes as four NEON registers. NEON has no movemask,
// so the byte flags of a block are folded into a 64-bit mask by weighting
// each byte with its bit and adding neighbours pairwise. Changed blocks are
// rewritten eight bytes at a time through table lookups (tbl), so the cost
// per terminator does not depend on where the terminators are.
#include <arm_neon.h>

#include <bit>
#include <cstdint>

#include "kernels/block_loop.h"
#include "kernels/kernel.h"

namespace eolconv {
namespace {

// The 64-bit masks read lane 0 of a vector as a little-endian integer.
static_assert(std::endian::native == std::endian::little);

// Plain arrays rather than std::array, as in the other kernels: nothing here
// may become an inline function shared with files built for another target.

// For each 8-bit mask: the number of set bits.
struct CountTable {
    std::uint8_t count[256];  // NOLINT(modernize-avoid-c-arrays): see the note above
};

// For the low and the high eight bytes of a register and each 8-bit keep
// mask: the indices of the kept bytes, packed to the front.
struct CompactTable {
    std::uint8_t shuffle[2][256][8];  // NOLINT(modernize-avoid-c-arrays)
};

// For the low and the high eight bytes of a register and each 8-bit mask of
// bytes that become CR LF: the indices that spread them over up to sixteen
// bytes. 16 and 17 pick the CR and the LF from a second table register.
struct ExpandTable {
    alignas(16) std::uint8_t shuffle[2][256][16];  // NOLINT(modernize-avoid-c-arrays)
};

constexpr CountTable make_count_table() {
    CountTable t{};
    for (unsigned mask = 0; mask < 256; ++mask) {
        t.count[mask] = static_cast<std::uint8_t>(std::popcount(mask));
    }
    return t;
}

constexpr CompactTable make_compact_table() {
    CompactTable t{};
    for (unsigned half = 0; half < 2; ++half) {
        for (unsigned mask = 0; mask < 256; ++mask) {
            unsigned slot = 0;
            for (unsigned i = 0; i < 8; ++i) {
                if (((mask >> i) & 1U) != 0) {
                    t.shuffle[half][mask][slot++] = static_cast<std::uint8_t>(8 * half + i);
                }
            }
        }
    }
    return t;
}

constexpr ExpandTable make_expand_table() {
    ExpandTable t{};
    for (unsigned half = 0; half < 2; ++half) {
        for (unsigned mask = 0; mask < 256; ++mask) {
            unsigned slot = 0;
            for (unsigned i = 0; i < 8; ++i) {
                if (((mask >> i) & 1U) != 0) {
                    t.shuffle[half][mask][slot++] = 16;
                    t.shuffle[half][mask][slot++] = 17;
                } else {
                    t.shuffle[half][mask][slot++] = static_cast<std::uint8_t>(8 * half + i);
                }
            }
        }
    }
    return t;
}

constexpr CountTable count_table = make_count_table();
constexpr CompactTable compact_table = make_compact_table();
constexpr ExpandTable expand_table = make_expand_table();

struct Neon {
    static constexpr bool bit_masks = false;
    // A block without a change is stored as it is: rewriting it costs more
    // than a mispredicted branch.
    static constexpr bool expand_always = false;
    static constexpr bool compact_always = false;

    struct Block {
        uint8x16_t v[4];  // NOLINT(modernize-avoid-c-arrays)
    };
    using Mask = Block;

    template <class Op>
    static Block each(Op op) {
        return {{op(0), op(1), op(2), op(3)}};
    }

    static Block load(const std::uint8_t* p) {
        return each([p](int i) { return vld1q_u8(p + std::ptrdiff_t{16} * i); });
    }

    static void store(std::uint8_t* o, const Block& b) {
        for (int i = 0; i < 4; ++i) {
            vst1q_u8(o + std::ptrdiff_t{16} * i, b.v[i]);
        }
    }

    static Block splat(std::uint8_t c) {
        const uint8x16_t v = vdupq_n_u8(c);
        return {{v, v, v, v}};
    }

    static Mask eq(const Block& b, std::uint8_t c) {
        const uint8x16_t needle = vdupq_n_u8(c);
        return each([&](int i) { return vceqq_u8(b.v[i], needle); });
    }

    static Mask either(const Mask& a, const Mask& b) {
        return each([&](int i) { return vorrq_u8(a.v[i], b.v[i]); });
    }

    static Mask but_not(const Mask& a, const Mask& b) {
        return each([&](int i) { return vbicq_u8(a.v[i], b.v[i]); });
    }

    static Block blend(const Mask& m, const Block& set, const Block& clear) {
        return each([&](int i) { return vbslq_u8(m.v[i], set.v[i], clear.v[i]); });
    }

    static bool none(const Mask& m) {
        return vmaxvq_u8(vorrq_u8(vorrq_u8(m.v[0], m.v[1]), vorrq_u8(m.v[2], m.v[3]))) == 0;
    }

    // Each byte keeps only its own bit (1, 2, 4 ... 128 in each group of
    // eight); three rounds of pairwise adds then sum each group into a byte.
    static std::uint64_t bits(const Mask& m) {
        const uint8x16_t weights = vreinterpretq_u8_u64(vdupq_n_u64(0x8040201008040201ULL));
        const uint8x16_t low = vpaddq_u8(vandq_u8(m.v[0], weights), vandq_u8(m.v[1], weights));
        const uint8x16_t high = vpaddq_u8(vandq_u8(m.v[2], weights), vandq_u8(m.v[3], weights));
        const uint8x16_t quarters = vpaddq_u8(low, high);
        return vgetq_lane_u64(vreinterpretq_u64_u8(vpaddq_u8(quarters, quarters)), 0);
    }

    static std::uint8_t* compact(const Block& b, std::uint64_t keep, std::uint8_t* o) {
        for (const uint8x16_t x : b.v) {
            const unsigned lo = keep & 0xFF;
            const unsigned hi = (keep >> 8) & 0xFF;
            const uint8x16_t packed =
                vqtbl1q_u8(x, vcombine_u8(vld1_u8(compact_table.shuffle[0][lo]),
                                          vld1_u8(compact_table.shuffle[1][hi])));
            vst1_u8(o, vget_low_u8(packed));
            o += count_table.count[lo];
            vst1_u8(o, vget_high_u8(packed));
            o += count_table.count[hi];
            keep >>= 16;
        }
        return o;
    }

    static std::uint8_t* expand_to_crlf(const Block& b, std::uint64_t dup, std::uint8_t* o) {
        const uint8x16_t crlf = vreinterpretq_u8_u64(vdupq_n_u64(CR | (LF << 8)));
        for (const uint8x16_t x : b.v) {
            const uint8x16x2_t table = {{x, crlf}};
            const unsigned lo = dup & 0xFF;
            const unsigned hi = (dup >> 8) & 0xFF;
            vst1q_u8(o, vqtbl2q_u8(table, vld1q_u8(expand_table.shuffle[0][lo])));
            o += 8 + count_table.count[lo];
            vst1q_u8(o, vqtbl2q_u8(table, vld1q_u8(expand_table.shuffle[1][hi])));
            o += 8 + count_table.count[hi];
            dup >>= 16;
        }
        return o;
    }
};

bool always_there() {
    return true;
}

}  // namespace

const Kernel neon_kernel = make_kernel<Neon>("neon", always_there);

}  // namespace eolconv
