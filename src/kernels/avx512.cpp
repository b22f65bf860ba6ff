// The AVX-512 kernel: 64 bytes in one ZMM register, compared straight into
// mask registers. Changed blocks are packed with vpcompressb (dropped LFs)
// or spread with vpexpandb (the LF of each new CR LF), one instruction per
// 32 or 64 bytes whatever the number of terminators in them.
#include <immintrin.h>

#include <array>
#include <cstddef>
#include <cstdint>

#include "kernels/block_loop.h"
#include "kernels/count_loop.h"
#include "kernels/cpu_x86.h"
#include "kernels/kernel.h"
#include "kernels/vector_ops.h"

namespace eolconv {
namespace {

struct Avx512 {
    static constexpr VectorChoices choices{
        // Two blocks a turn: the rewrites of the second need not wait for
        // the first.
        .step_blocks = 2,
        // Blocks without an edit are expanded too: expanding costs a few
        // instructions per block, less than a branch that random bytes and
        // long lines mispredict.
        .expand_always = true,
        // Compacting is one instruction a block.
        .drop_by_copy = false,
        // LF output: one SUB test for four blocks.
        .to_lf_blocks = 4,
    };

    struct Block {
        __m512i z;
    };
    // Compares go straight into mask registers.
    using Mask = std::uint64_t;

    static Block load(const std::uint8_t* p) { return {_mm512_loadu_si512(p)}; }

    static void store(std::uint8_t* o, const Block& b) { _mm512_storeu_si512(o, b.z); }

    static Block splat(std::uint8_t c) { return {_mm512_set1_epi8(static_cast<char>(c))}; }

    static Mask eq(const Block& b, std::uint8_t c) {
        return _mm512_cmpeq_epi8_mask(b.z, _mm512_set1_epi8(static_cast<char>(c)));
    }

    static Mask either(Mask a, Mask b) { return a | b; }

    static Mask differ(Mask a, Mask b) { return a ^ b; }

    static Mask shifted_up(Mask prev, Mask m) { return (m << 1) | (prev >> 63); }

    static Block blend(Mask m, const Block& set, const Block& clear) {
        return {_mm512_mask_blend_epi8(m, clear.z, set.z)};
    }

    static bool none(Mask m) { return m == 0; }

    static std::uint64_t bits(Mask m) { return m; }

    // LF output over whole groups of blocks, with no branch on the data: each
    // CR becomes an LF and each LF after a CR goes. Whether the byte before
    // each byte is a CR comes from a second load one byte back, so the blocks
    // do not wait on one another; those loads all come before the group's
    // stores. The first block's comes from `prev_cr` instead: one byte back
    // from the group, a load overlaps the group before's last store in the
    // low 12 bits of its address whenever output keeps pace with input a
    // multiple of 4 KiB away (as in two large buffers), and the core holds it
    // until that store's address, known only from the data, is: about a
    // sixth slower from memory. One SUB test per group.
    static std::uint8_t* to_lf(const std::uint8_t* p, std::uint8_t* o, std::uint64_t& prev_cr) {
        constexpr std::size_t blocks = choices.to_lf_blocks;
        std::array<Block, blocks> v;
        for (std::size_t i = 0; i < blocks; ++i) {
            v[i] = load(p + i * vector_block_bytes);
        }
        // Only a SUB gives a zero: the least of the group's bytes with SUB's bits flipped.
        const __m512i sub = _mm512_set1_epi8(static_cast<char>(SUB));
        __m512i least = _mm512_xor_si512(v[0].z, sub);
        for (std::size_t i = 1; i < blocks; ++i) {
            least = _mm512_min_epu8(least, _mm512_xor_si512(v[i].z, sub));
        }
        if (_mm512_testn_epi8_mask(least, least) != 0) {
            return nullptr;
        }
        const __m512i cr = _mm512_set1_epi8(static_cast<char>(CR));
        const __m512i lf = _mm512_set1_epi8(static_cast<char>(LF));
        const auto crs_at = [&cr](const std::uint8_t* at) {
            return _mm512_cmpeq_epi8_mask(_mm512_loadu_si512(at), cr);
        };
        std::array<__mmask64, blocks> keep;
        std::array<Block, blocks> swapped;
        for (std::size_t i = 0; i < blocks; ++i) {
            const __mmask64 is_cr = _mm512_cmpeq_epi8_mask(v[i].z, cr);
            const __mmask64 cr_before =
                i == 0 ? _kor_mask64(_kshiftli_mask64(is_cr, 1), _cvtu64_mask64(prev_cr))
                       : crs_at(p + i * vector_block_bytes - 1);
            keep[i] = _knot_mask64(_mm512_mask_cmpeq_epi8_mask(cr_before, v[i].z, lf));
            swapped[i] = {_mm512_mask_mov_epi8(v[i].z, is_cr, lf)};
            if (i + 1 == blocks) {
                prev_cr = _cvtmask64_u64(_kshiftri_mask64(is_cr, vector_block_bytes - 1));
            }
        }
        for (std::size_t i = 0; i < blocks; ++i) {
            _mm512_storeu_si512(o, _mm512_maskz_compress_epi8(keep[i], swapped[i].z));
            o += _mm_popcnt_u64(_cvtmask64_u64(keep[i]));
        }
        return o;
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

}  // namespace

const Kernel avx512_kernel = with_count<Avx512>(make_kernel<Avx512>("avx512", cpu_has_avx512));

}  // namespace eolconv
