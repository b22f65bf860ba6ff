// The AArch64 kernel: 64 bytes as four NEON registers. NEON has no movemask,
// so the byte flags of a block are folded into a 64-bit mask by weighting
// each byte with its bit and adding neighbours pairwise. Changed blocks are
// rewritten eight bytes at a time through table lookups (tbl), so the cost
// per terminator does not depend on where the terminators are.
#include <arm_neon.h>

#include <bit>
#include <cstddef>
#include <cstdint>

#include "kernels/block_loop.h"
#include "kernels/count_loop.h"
#include "kernels/kernel.h"
#include "kernels/shuffle_tables.h"
#include "kernels/vector_ops.h"

namespace eolconv {
namespace {

// The 64-bit masks read lane 0 of a vector as a little-endian integer.
static_assert(std::endian::native == std::endian::little);

// Plain arrays rather than std::array, as in the other kernels: nothing here
// may become an inline function shared with files built for another target.

// A flag for each byte below 32 (tbl gives 0 for any byte past the table):
// flag_a for a, flag_b for b, 0 for the others.
struct LowByteTable {
    alignas(16) std::uint8_t flag[32];  // NOLINT(modernize-avoid-c-arrays)
};

constexpr LowByteTable make_low_byte_table(std::uint8_t a, std::uint8_t flag_a, std::uint8_t b,
                                           std::uint8_t flag_b) {
    LowByteTable t{};
    t.flag[a] = flag_a;
    t.flag[b] = flag_b;
    return t;
}

// See Neon::unpaired_or_sub.
constexpr LowByteTable lf_sub_flags = make_low_byte_table(LF, 0xFF, SUB, 0x3C);

struct Neon {
    static constexpr VectorChoices choices{
        // One block a turn: a pair rewrites both blocks when either changes,
        // which costs more instructions on mixed and binary input.
        .step_blocks = 1,
        // Blocks without an edit are stored as they are: expanding costs
        // table lookups per eight bytes.
        .expand_always = false,
        // Compacting costs about fifty instructions a block; copying around
        // one or two dropped bytes, about twenty.
        .drop_by_copy = true,
        // Table lookups flag two bytes below 32 at once, and folding a
        // block's flags into bits costs more than a movemask: see below.
        .has_run_tests = true,
        .has_cr_lf_bits = true,
        .has_sub_and = true,
    };

    struct Block {
        uint8x16_t v[4];  // NOLINT(modernize-avoid-c-arrays)
    };
    using Mask = Block;

    template <class Op>
    static Block each(Op op) {
        return {{op(0), op(1), op(2), op(3)}};
    }

    static Block load(const std::uint8_t* p) {
        const uint8x16x4_t x = vld1q_u8_x4(p);
        return {{x.val[0], x.val[1], x.val[2], x.val[3]}};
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

    static Mask differ(const Mask& a, const Mask& b) {
        return each([&](int i) { return veorq_u8(a.v[i], b.v[i]); });
    }

    static Mask shifted_up(const Mask& prev, const Mask& m) {
        return each([&](int i) { return vextq_u8(i == 0 ? prev.v[3] : m.v[i - 1], m.v[i], 15); });
    }

    static Block blend(const Mask& m, const Block& set, const Block& clear) {
        return each([&](int i) { return vbslq_u8(m.v[i], set.v[i], clear.v[i]); });
    }

    // One lookup per register flags both bytes, when both are below 32.
    template <std::uint8_t a, std::uint8_t b>
    requires(a < 32 && b < 32) static Mask eq_either(const Block& x) {
        static constexpr LowByteTable flags = make_low_byte_table(a, 0xFF, b, 0xFF);
        const uint8x16x2_t table = vld1q_u8_x2(flags.flag);
        return each([&](int i) { return vqtbl2q_u8(table, x.v[i]); });
    }

    // One lookup per register gives 0xFF for an LF and 0x3C for a SUB; with
    // the CR flags (0 or 0xFF) xor'd in, a byte is 0 only for an LF after a
    // CR or another byte after none. Every nonzero result keeps a bit in each
    // nibble, as `none` needs.
    static Mask unpaired_or_sub(const Mask& cr_before, const Block& x) {
        const uint8x16x2_t table = vld1q_u8_x2(lf_sub_flags.flag);
        return each([&](int i) { return veorq_u8(cr_before.v[i], vqtbl2q_u8(table, x.v[i])); });
    }

    // One lookup per register flags a SUB with 0x22 and c with 0x11: in the
    // narrowing of `none`, each keeps a bit of its own in either nibble.
    template <std::uint8_t c>
    requires(c < 32) static SubAnd sub_and(const Block& x) {
        static constexpr LowByteTable flags_of = make_low_byte_table(c, 0x11, SUB, 0x22);
        const uint8x16x2_t table = vld1q_u8_x2(flags_of.flag);
        const Block flags = each([&](int i) { return vqtbl2q_u8(table, x.v[i]); });
        const uint8x16_t all =
            vorrq_u8(vorrq_u8(flags.v[0], flags.v[1]), vorrq_u8(flags.v[2], flags.v[3]));
        const std::uint64_t found =
            vget_lane_u64(vreinterpret_u64_u8(vshrn_n_u16(vreinterpretq_u16_u8(all), 4)), 0);
        return {(found & 0x2222222222222222ULL) != 0, (found & 0x1111111111111111ULL) != 0};
    }

    // Narrowing each 16-bit lane by four bits keeps a nibble of each flag.
    static bool none(const Mask& m) {
        const uint8x16_t all = vorrq_u8(vorrq_u8(m.v[0], m.v[1]), vorrq_u8(m.v[2], m.v[3]));
        return vget_lane_u64(vreinterpret_u64_u8(vshrn_n_u16(vreinterpretq_u16_u8(all), 4)), 0) ==
               0;
    }

    // Each byte keeps only its own bit (1, 2, 4 ... 128 in each group of
    // eight); two rounds of pairwise adds leave two partial sums per group.
    static uint8x16_t half_folded(const Mask& m) {
        const uint8x16_t weights = vreinterpretq_u8_u64(vdupq_n_u64(0x8040201008040201ULL));
        const uint8x16_t low = vpaddq_u8(vandq_u8(m.v[0], weights), vandq_u8(m.v[1], weights));
        const uint8x16_t high = vpaddq_u8(vandq_u8(m.v[2], weights), vandq_u8(m.v[3], weights));
        return vpaddq_u8(low, high);
    }

    // A third round sums each group into a byte.
    static std::uint64_t bits(const Mask& m) {
        const uint8x16_t folded = half_folded(m);
        return vgetq_lane_u64(vreinterpretq_u64_u8(vpaddq_u8(folded, folded)), 0);
    }

    // Both masks share the third round, one in each half.
    static CrLfBits cr_lf_bits(const Block& b) {
        const uint64x2_t both =
            vreinterpretq_u64_u8(vpaddq_u8(half_folded(eq(b, CR)), half_folded(eq(b, LF))));
        return {vgetq_lane_u64(both, 0), vgetq_lane_u64(both, 1)};
    }

    // Byte j: the number of set bits in bytes 0 to j of `mask`. The counts
    // are at most 64, so the multiply carries nothing into the next byte.
    static std::uint64_t running_counts(std::uint64_t mask) {
        const uint8x8_t counts = vcnt_u8(vcreate_u8(mask));
        return vget_lane_u64(vreinterpret_u64_u8(counts), 0) * 0x0101010101010101ULL;
    }

    // Text that only swaps one terminator for the other drops nothing.
    // Otherwise eight bytes at a time: each half of a register picks its
    // kept bytes and stores them where the groups before it end.
    static std::uint8_t* compact(const Block& b, std::uint64_t keep, std::uint8_t* o) {
        if (keep == ~std::uint64_t{0}) {
            store(o, b);
            return o + vector_block_bytes;
        }
        const std::uint64_t ends = running_counts(keep);
        for (unsigned g = 0; g < 8; ++g) {
            const CompactTable& table = g % 2 == 0 ? compact_low : compact_high;
            const uint8x8_t packed =
                vqtbl1_u8(b.v[g / 2], vld1_u8(table.shuffle[(keep >> (8 * g)) & 0xFF]));
            vst1_u8(o + (g == 0 ? 0 : (ends >> (8 * (g - 1))) & 0xFF), packed);
        }
        return o + (ends >> 56);
    }

    // Eight bytes at a time into sixteen, each half of a register looked up
    // with the CR and LF after it, and stored where the groups before it end
    // (eight bytes each, one more per CR LF).
    static std::uint8_t* expand_to_crlf(const Block& b, std::uint64_t dup, std::uint8_t* o) {
        const uint8x16_t crlf = vreinterpretq_u8_u64(vdupq_n_u64(CR | (LF << 8)));
        const std::uint64_t ends = running_counts(dup) + 0x4038302820181008ULL;
        for (unsigned g = 0; g < 8; ++g) {
            const uint8x16_t x = b.v[g / 2];
            const uint8x16_t half = g % 2 == 0
                                        ? vreinterpretq_u8_u64(vzip1q_u64(
                                              vreinterpretq_u64_u8(x), vreinterpretq_u64_u8(crlf)))
                                        : vextq_u8(x, crlf, 8);
            const uint8x16_t spread =
                vqtbl1q_u8(half, vld1q_u8(expand_table.shuffle[(dup >> (8 * g)) & 0xFF]));
            vst1q_u8(o + (g == 0 ? 0 : (ends >> (8 * (g - 1))) & 0xFF), spread);
        }
        return o + (ends >> 56);
    }
};

bool always_there() {
    return true;
}

}  // namespace

const Kernel neon_kernel = with_count<Neon>(make_kernel<Neon>("neon", always_there));

}  // namespace eolconv
