// The AVX-512 kernel: 64 bytes in one ZMM register, compared straight into
// mask registers. Changed blocks are packed with vpcompressb (dropped LFs)
// or spread with vpexpandb (the LF of each new CR LF), one instruction per
// 32 or 64 bytes whatever the number of terminators in them.
#include <immintrin.h>

#include <cstdint>

#include "kernels/block_loop.h"
#include "kernels/cpu_x86.h"
#include "kernels/kernel.h"

namespace eolconv {
namespace {

struct Avx512 {
    // Expansion costs the same whatever the block holds, so every block is
    // expanded: in binary data a branch on "unchanged" is mispredicted for
    // nearly half the blocks. Compaction is dearer than that branch.
    static constexpr bool expand_always = true;
    static constexpr bool compact_always = false;

    struct Block {
        __m512i z;
    };

    static Block load(const std::uint8_t* p) { return {_mm512_loadu_si512(p)}; }

    static void store(std::uint8_t* o, const Block& b) { _mm512_storeu_si512(o, b.z); }

    static std::uint64_t eq(const Block& b, std::uint8_t c) {
        return _mm512_cmpeq_epi8_mask(b.z, _mm512_set1_epi8(static_cast<char>(c)));
    }

    static Block replace(const Block& b, std::uint8_t from, std::uint8_t to) {
        return {_mm512_mask_blend_epi8(eq(b, from), b.z, _mm512_set1_epi8(static_cast<char>(to)))};
    }

    template <bool copy>
    static bool quiet_run(const std::uint8_t* p, std::uint8_t* o, std::uint8_t a, std::uint8_t b,
                          std::uint8_t c) {
        const __m512i av = _mm512_set1_epi8(static_cast<char>(a));
        const __m512i bv = _mm512_set1_epi8(static_cast<char>(b));
        const __m512i cv = _mm512_set1_epi8(static_cast<char>(c));
        std::uint64_t hits = 0;
        for (std::size_t i = 0; i < quiet_bytes; i += 64) {
            const __m512i x = _mm512_loadu_si512(p + i);
            if constexpr (copy) {
                _mm512_storeu_si512(o + i, x);
            }
            hits |= _mm512_cmpeq_epi8_mask(x, av) | _mm512_cmpeq_epi8_mask(x, bv) |
                    _mm512_cmpeq_epi8_mask(x, cv);
        }
        return hits == 0;
    }

    // Each LF must sit right after a CR and each CR right before an LF: the
    // CR mask moved up one byte equals the LF mask. Reads one byte either
    // side of the run.
    template <bool copy>
    static bool paired_run(const std::uint8_t* p, std::uint8_t* o) {
        const __m512i cr = _mm512_set1_epi8(static_cast<char>(CR));
        const __m512i lf = _mm512_set1_epi8(static_cast<char>(LF));
        const __m512i sub = _mm512_set1_epi8(static_cast<char>(SUB));
        std::uint64_t carry = p[-1] == CR ? 1 : 0;
        std::uint64_t bad = 0;
        for (std::size_t i = 0; i < quiet_bytes; i += 64) {
            const __m512i x = _mm512_loadu_si512(p + i);
            if constexpr (copy) {
                _mm512_storeu_si512(o + i, x);
            }
            const std::uint64_t crs = _mm512_cmpeq_epi8_mask(x, cr);
            bad |= (((crs << 1) | carry) ^ _mm512_cmpeq_epi8_mask(x, lf)) |
                   _mm512_cmpeq_epi8_mask(x, sub);
            carry = crs >> 63;
        }
        return (bad | (carry & (p[quiet_bytes] != LF ? 1 : 0))) == 0;
    }

    static std::uint8_t* compact(const Block& b, std::uint64_t keep, std::uint8_t* o) {
        // Compressing into a register and storing it whole is much faster than
        // the compressing store on current cores.
        _mm512_storeu_si512(o, _mm512_maskz_compress_epi8(keep, b.z));
        return o + _mm_popcnt_u64(keep);
    }

    // Writes the 32 bytes at the bottom of `src`, each one marked in `dup`
    // followed by an LF.
    static std::uint8_t* expand_half(__m512i src, std::uint32_t dup, std::uint8_t* o) {
        // Each input byte takes two output slots, the second only when it is
        // duplicated; packing the slot-present mask of the "byte" slots gives
        // where the input bytes land.
        constexpr std::uint64_t even = 0x5555555555555555ULL;
        constexpr std::uint64_t odd = 0xAAAAAAAAAAAAAAAAULL;
        const std::uint64_t slots = _pdep_u64(dup, odd) | even;
        const std::uint64_t landing = _pext_u64(even, slots);
        const __m512i spread =
            _mm512_mask_expand_epi8(_mm512_set1_epi8(static_cast<char>(LF)), landing, src);
        _mm512_storeu_si512(o, spread);
        return o + 32 + _mm_popcnt_u32(dup);
    }

    static std::uint8_t* expand_to_crlf(const Block& b, std::uint64_t dup, std::uint8_t* o) {
        const __m512i src =
            _mm512_mask_blend_epi8(dup, b.z, _mm512_set1_epi8(static_cast<char>(CR)));
        o = expand_half(src, static_cast<std::uint32_t>(dup), o);
        const __m512i upper = _mm512_maskz_shuffle_i64x2(0x0F, src, src, 0xEE);
        return expand_half(upper, static_cast<std::uint32_t>(dup >> 32), o);
    }
};

template <eol_writer write_eol>
ConvertResult convert_avx512(ConvertState& state, std::span<const std::uint8_t> in,
                             std::uint8_t* out) {
    return convert_blocks<Avx512, write_eol>(state, in, out,
                                             converter_for(scalar_kernel, write_eol));
}

template <eol_writer write_eol>
std::size_t verbatim_avx512(ConvertState& state, std::span<const std::uint8_t> in) {
    return verbatim_blocks<Avx512, write_eol>(state, in, verbatim_for(scalar_kernel, write_eol));
}

}  // namespace

const Kernel avx512_kernel = {
    "avx512",
    cpu_has_avx512,
    {verbatim_avx512<eol_dos>, convert_avx512<eol_dos>},
    {verbatim_avx512<eol_mac>, convert_avx512<eol_mac>},
    {verbatim_avx512<eol_unix>, convert_avx512<eol_unix>},
};

}  // namespace eolconv
