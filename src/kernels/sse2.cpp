// The x86-64 baseline kernel: SSE2 finds the bytes that matter 64 at a time
// and copies blocks with none of them whole. SSE2 has no byte shuffle, so a
// block that changes is rewritten by a per-byte loop without data branches.
#include <emmintrin.h>

#include <cstdint>

#include "kernels/block_loop.h"
#include "kernels/cpu_x86.h"
#include "kernels/kernel.h"

namespace eolconv {
namespace {

struct Sse2 {
    struct Block {
        __m128i x[4];
    };

    static Block load(const std::uint8_t* p) {
        Block b;
        for (int i = 0; i < 4; ++i) {
            b.x[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
        }
        return b;
    }

    static void store(std::uint8_t* o, const Block& b) {
        for (int i = 0; i < 4; ++i) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 16 * i), b.x[i]);
        }
    }

    static std::uint64_t eq(const Block& b, std::uint8_t c) {
        const __m128i needle = _mm_set1_epi8(static_cast<char>(c));
        std::uint64_t mask = 0;
        for (int i = 0; i < 4; ++i) {
            const auto bits =
                static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(b.x[i], needle)));
            mask |= static_cast<std::uint64_t>(bits) << (16 * i);
        }
        return mask;
    }

    static Block replace(const Block& b, std::uint8_t from, std::uint8_t to) {
        const __m128i from_v = _mm_set1_epi8(static_cast<char>(from));
        const __m128i to_v = _mm_set1_epi8(static_cast<char>(to));
        Block r;
        for (int i = 0; i < 4; ++i) {
            const __m128i hit = _mm_cmpeq_epi8(b.x[i], from_v);
            r.x[i] = _mm_or_si128(_mm_andnot_si128(hit, b.x[i]), _mm_and_si128(hit, to_v));
        }
        return r;
    }

    static std::uint8_t* compact(const Block& b, std::uint64_t keep, std::uint8_t* o) {
        alignas(16) std::uint8_t bytes[block_bytes];
        store(bytes, b);
        for (std::size_t k = 0; k < block_bytes; ++k) {
            *o = bytes[k];
            o += (keep >> k) & 1;
        }
        return o;
    }

    static std::uint8_t* expand_to_crlf(const Block& b, std::uint64_t dup, std::uint8_t* o) {
        alignas(16) std::uint8_t bytes[block_bytes];
        store(bytes, b);
        for (std::size_t k = 0; k < block_bytes; ++k) {
            const auto d = static_cast<std::uint8_t>((dup >> k) & 1);
            // CR where d is 1 (the byte is CR or LF), the byte itself where it is 0.
            o[0] = static_cast<std::uint8_t>(bytes[k] ^ ((bytes[k] ^ CR) & (0U - d)));
            o[1] = LF;
            o += 1 + d;
        }
        return o;
    }
};

template <eol_writer write_eol>
ConvertResult convert_sse2(ConvertState& state, std::span<const std::uint8_t> in,
                           std::uint8_t* out) {
    return convert_blocks<Sse2, write_eol>(state, in, out, converter_for(scalar_kernel, write_eol));
}

}  // namespace

const Kernel sse2_kernel = {
    "sse2", cpu_has_sse2, convert_sse2<eol_dos>, convert_sse2<eol_mac>, convert_sse2<eol_unix>,
};

}  // namespace eolconv
