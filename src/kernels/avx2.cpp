// The AVX2 kernel: 64 bytes as two YMM registers. A block with a few
// terminators to make CR LF is stored as it is and fixed by a copy of 32
// bytes per terminator (slots, block_loop.h); other blocks are rewritten
// eight bytes at a time through byte-shuffle tables (which lanes to keep, or
// where to put the LF of a CR LF).
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "kernels/block_loop.h"
#include "kernels/count_loop.h"
#include "kernels/cpu_x86.h"
#include "kernels/kernel.h"
#include "kernels/vector_ops.h"

namespace eolconv {
namespace {

// Plain arrays rather than std::array: a library template's member functions
// are inline symbols that the linker may share with files built for another
// instruction set, while these stay private to this file.

// For each 8-bit keep mask, the shuffle that packs the kept bytes to the front.
struct CompactTable {
    std::uint64_t shuffle[256];  // NOLINT(modernize-avoid-c-arrays): see the note above
};

constexpr CompactTable make_compact_table() {
    CompactTable t{};
    for (unsigned mask = 0; mask < 256; ++mask) {
        std::uint64_t entry = 0;
        unsigned slot = 0;
        for (unsigned i = 0; i < 8; ++i) {
            if (((mask >> i) & 1U) != 0) {
                entry |= static_cast<std::uint64_t>(i) << (8 * slot++);
            }
        }
        t.shuffle[mask] = entry;
    }
    return t;
}

// For each 8-bit mask of bytes that become CR LF, the shuffle that spreads
// eight bytes over up to sixteen; 0x80 marks where an LF goes.
struct ExpandTable {
    alignas(16) std::uint8_t shuffle[256][16];  // NOLINT(modernize-avoid-c-arrays)
};

constexpr ExpandTable make_expand_table() {
    ExpandTable t{};
    for (unsigned mask = 0; mask < 256; ++mask) {
        unsigned slot = 0;
        for (unsigned i = 0; i < 8; ++i) {
            t.shuffle[mask][slot++] = static_cast<std::uint8_t>(i);
            if (((mask >> i) & 1U) != 0) {
                t.shuffle[mask][slot++] = 0x80;
            }
        }
        while (slot < 16) {
            t.shuffle[mask][slot++] = 0x80;
        }
    }
    return t;
}

constexpr CompactTable compact_table = make_compact_table();
constexpr ExpandTable expand_table = make_expand_table();

struct Avx2 {
    static constexpr VectorChoices choices{
        // Two blocks a turn: the rewrites of the second need not wait for
        // the first.
        .step_blocks = 2,
        // Blocks without an edit are stored as they are: expanding costs
        // table lookups per eight bytes.
        .expand_always = false,
        // Compacting costs a few instructions per eight bytes; copying around
        // drops counted fewer, but took longer on real text, whose lines vary
        // in length and mispredict the branch on the number of drops.
        .drop_by_copy = false,
        // Blocks of ordinary lines to expand take slots, up to two per 32
        // bytes: on the C headers about 0.9 of the tables' time. Three or
        // more slots cost more than the tables.
        .slot_bytes = 32,
        .slot_max = 2,
    };

    struct Block {
        __m256i y[2];  // NOLINT(modernize-avoid-c-arrays)
    };
    using Mask = Block;

    static Block load(const std::uint8_t* p) {
        return {{_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)),
                 _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32))}};
    }

    static void store(std::uint8_t* o, const Block& b) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), b.y[0]);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + 32), b.y[1]);
    }

    static void copy_slot(std::uint8_t* o, const std::uint8_t* p) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(o),
                            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
    }

    static Block splat(std::uint8_t c) {
        const __m256i v = _mm256_set1_epi8(static_cast<char>(c));
        return {{v, v}};
    }

    static Mask eq(const Block& b, std::uint8_t c) {
        const __m256i needle = _mm256_set1_epi8(static_cast<char>(c));
        return {{_mm256_cmpeq_epi8(b.y[0], needle), _mm256_cmpeq_epi8(b.y[1], needle)}};
    }

    static Mask either(const Mask& a, const Mask& b) {
        return {{_mm256_or_si256(a.y[0], b.y[0]), _mm256_or_si256(a.y[1], b.y[1])}};
    }

    static Mask differ(const Mask& a, const Mask& b) {
        return {{_mm256_xor_si256(a.y[0], b.y[0]), _mm256_xor_si256(a.y[1], b.y[1])}};
    }

    // Each register moved up a byte, its first byte from the register before.
    static __m256i shift_in(__m256i before, __m256i y) {
        return _mm256_alignr_epi8(y, _mm256_permute2x128_si256(before, y, 0x21), 15);
    }

    static Mask shifted_up(const Mask& prev, const Mask& m) {
        return {{shift_in(prev.y[1], m.y[0]), shift_in(m.y[0], m.y[1])}};
    }

    static Block blend(const Mask& m, const Block& set, const Block& clear) {
        return {{_mm256_blendv_epi8(clear.y[0], set.y[0], m.y[0]),
                 _mm256_blendv_epi8(clear.y[1], set.y[1], m.y[1])}};
    }

    static bool none(const Mask& m) {
        const __m256i all = _mm256_or_si256(m.y[0], m.y[1]);
        return _mm256_testz_si256(all, all) != 0;
    }

    static std::uint64_t bits(const Mask& m) {
        const auto lo = static_cast<std::uint32_t>(_mm256_movemask_epi8(m.y[0]));
        const auto hi = static_cast<std::uint32_t>(_mm256_movemask_epi8(m.y[1]));
        return (static_cast<std::uint64_t>(hi) << 32) | lo;
    }

    // One byte of 0xFF per set bit of `bits`, 0 per clear bit.
    static __m256i bits_to_bytes(std::uint32_t bits) {
        const __m256i spread =
            _mm256_shuffle_epi8(_mm256_set1_epi32(static_cast<int>(bits)),
                                _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2,
                                                 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3));
        const __m256i select = _mm256_set1_epi64x(static_cast<long long>(0x8040201008040201ULL));
        return _mm256_cmpeq_epi8(_mm256_and_si256(spread, select), select);
    }

    // Packs the kept bytes of one 16-byte lane, eight at a time.
    static std::uint8_t* compact_lane(__m128i lane, unsigned keep, std::uint8_t* o) {
        const unsigned lo = keep & 0xFF;
        const unsigned hi = (keep >> 8) & 0xFF;
        const __m128i shuffle = _mm_set_epi64x(
            static_cast<long long>(compact_table.shuffle[hi] + 0x0808080808080808ULL),
            static_cast<long long>(compact_table.shuffle[lo]));
        const __m128i packed = _mm_shuffle_epi8(lane, shuffle);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(o), packed);
        o += __builtin_popcount(lo);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(o), _mm_unpackhi_epi64(packed, packed));
        return o + __builtin_popcount(hi);
    }

    static std::uint8_t* compact(const Block& b, std::uint64_t keep, std::uint8_t* o) {
        for (const __m256i y : b.y) {
            o = compact_lane(_mm256_castsi256_si128(y), static_cast<unsigned>(keep), o);
            o = compact_lane(_mm256_extracti128_si256(y, 1), static_cast<unsigned>(keep >> 16), o);
            keep >>= 32;
        }
        return o;
    }

    // Spreads one 16-byte lane, eight bytes at a time, each marked byte
    // (already a CR) followed by an LF.
    static std::uint8_t* expand_lane(__m128i lane, unsigned dup, std::uint8_t* o) {
        const unsigned lo = dup & 0xFF;
        const unsigned hi = (dup >> 8) & 0xFF;
        // Indices for the upper eight bytes of the lane; 0x80 stays negative.
        const __m256i upper_group =
            _mm256_setr_epi64x(0, 0, 0x0808080808080808LL, 0x0808080808080808LL);
        const __m256i shuffle = _mm256_add_epi8(
            _mm256_inserti128_si256(
                _mm256_castsi128_si256(
                    _mm_load_si128(reinterpret_cast<const __m128i*>(expand_table.shuffle[lo]))),
                _mm_load_si128(reinterpret_cast<const __m128i*>(expand_table.shuffle[hi])), 1),
            upper_group);
        const __m256i spread =
            _mm256_blendv_epi8(_mm256_shuffle_epi8(_mm256_broadcastsi128_si256(lane), shuffle),
                               _mm256_set1_epi8(static_cast<char>(LF)), shuffle);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm256_castsi256_si128(spread));
        o += 8 + __builtin_popcount(lo);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm256_extracti128_si256(spread, 1));
        return o + 8 + __builtin_popcount(hi);
    }

    static std::uint8_t* expand_to_crlf(const Block& b, std::uint64_t dup, std::uint8_t* o) {
        const __m256i cr = _mm256_set1_epi8(static_cast<char>(CR));
        for (const __m256i y : b.y) {
            const auto half = static_cast<std::uint32_t>(dup);
            const __m256i src = _mm256_blendv_epi8(y, cr, bits_to_bytes(half));
            o = expand_lane(_mm256_castsi256_si128(src), half, o);
            o = expand_lane(_mm256_extracti128_si256(src, 1), half >> 16, o);
            dup >>= 32;
        }
        return o;
    }
};

}  // namespace

const Kernel avx2_kernel = with_count<Avx2>(make_kernel<Avx2>("avx2", cpu_has_avx2));

}  // namespace eolconv
