// The x86-64 baseline kernel: SSE2 finds the bytes that matter 64 at a time
// and copies blocks with none of them whole. SSE2 has no byte shuffle, so a
// block that changes is rewritten by a per-byte loop without data branches.
#include <emmintrin.h>

#include <cstdint>
#include <cstring>

#include "kernels/block_loop.h"
#include "kernels/cpu_x86.h"
#include "kernels/kernel.h"

namespace eolconv {
namespace {

struct Sse2 {
    // A plain array: std::array's inline members could be shared with files
    // built for another instruction set.
    // A block without a change is stored as it is: rewriting it costs more
    // than a mispredicted branch.
    static constexpr bool expand_always = false;
    static constexpr bool compact_always = false;

    struct Block {
        __m128i x[4];  // NOLINT(modernize-avoid-c-arrays)
    };

    static Block load(const std::uint8_t* p) {
        Block b;
        for (int i = 0; i < 4; ++i) {
            b.x[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + std::ptrdiff_t{16} * i));
        }
        return b;
    }

    static void store(std::uint8_t* o, const Block& b) {
        for (int i = 0; i < 4; ++i) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o + std::ptrdiff_t{16} * i), b.x[i]);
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

    template <bool copy>
    static bool quiet_run(const std::uint8_t* p, std::uint8_t* o, std::uint8_t a, std::uint8_t b,
                          std::uint8_t c) {
        const __m128i av = _mm_set1_epi8(static_cast<char>(a));
        const __m128i bv = _mm_set1_epi8(static_cast<char>(b));
        const __m128i cv = _mm_set1_epi8(static_cast<char>(c));
        __m128i hits = _mm_setzero_si128();
        for (std::size_t i = 0; i < quiet_bytes; i += 16) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
            if constexpr (copy) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(o + i), x);
            }
            hits = _mm_or_si128(
                hits, _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, av), _mm_cmpeq_epi8(x, bv)),
                                   _mm_cmpeq_epi8(x, cv)));
        }
        return _mm_movemask_epi8(hits) == 0;
    }

    // Reads one byte either side of the run.
    template <bool copy>
    static bool paired_run(const std::uint8_t* p, std::uint8_t* o) {
        const __m128i cr = _mm_set1_epi8(static_cast<char>(CR));
        const __m128i lf = _mm_set1_epi8(static_cast<char>(LF));
        const __m128i sub = _mm_set1_epi8(static_cast<char>(SUB));
        __m128i bad = _mm_setzero_si128();
        for (std::size_t i = 0; i < quiet_bytes; i += 16) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
            const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i - 1));
            const __m128i after = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 1));
            if constexpr (copy) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(o + i), x);
            }
            const __m128i lone_cr =
                _mm_andnot_si128(_mm_cmpeq_epi8(after, lf), _mm_cmpeq_epi8(x, cr));
            const __m128i lone_lf =
                _mm_andnot_si128(_mm_cmpeq_epi8(before, cr), _mm_cmpeq_epi8(x, lf));
            bad = _mm_or_si128(
                bad, _mm_or_si128(_mm_or_si128(lone_cr, lone_lf), _mm_cmpeq_epi8(x, sub)));
        }
        return _mm_movemask_epi8(bad) == 0;
    }

    // The block as eight little-endian words, kept in registers. Words without
    // a change are stored whole; the others go byte by byte without branches.
    template <class Body>
    static void for_each_word(const Block& b, Body body) {
        for (const __m128i x : b.x) {
            body(static_cast<std::uint64_t>(_mm_cvtsi128_si64(x)));
            body(static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(x, x))));
        }
    }

    static std::uint8_t* compact(const Block& b, std::uint64_t keep, std::uint8_t* o) {
        for_each_word(b, [&](std::uint64_t word) {
            if ((keep & 0xFF) == 0xFF) {
                std::memcpy(o, &word, sizeof word);
                o += 8;
                keep >>= 8;
                return;
            }
            for (int k = 0; k < 8; ++k) {
                *o = static_cast<std::uint8_t>(word >> (8 * k));
                o += keep & 1;
                keep >>= 1;
            }
        });
        return o;
    }

    static std::uint8_t* expand_to_crlf(const Block& b, std::uint64_t dup, std::uint8_t* o) {
        for_each_word(b, [&](std::uint64_t word) {
            if ((dup & 0xFF) == 0) {
                std::memcpy(o, &word, sizeof word);
                o += 8;
                dup >>= 8;
                return;
            }
            for (int k = 0; k < 8; ++k) {
                const auto c = static_cast<std::uint8_t>(word >> (8 * k));
                const auto d = static_cast<std::uint8_t>(dup & 1);
                dup >>= 1;
                // CR where d is 1 (the byte is CR or LF), the byte itself where it is 0.
                o[0] = static_cast<std::uint8_t>(c ^ ((c ^ CR) & (0U - d)));
                o[1] = LF;
                o += 1 + d;
            }
        });
        return o;
    }
};

template <eol_writer write_eol>
ConvertResult convert_sse2(ConvertState& state, std::span<const std::uint8_t> in,
                           std::uint8_t* out) {
    return convert_blocks<Sse2, write_eol>(state, in, out, converter_for(scalar_kernel, write_eol));
}

template <eol_writer write_eol>
std::size_t verbatim_sse2(ConvertState& state, std::span<const std::uint8_t> in) {
    return verbatim_blocks<Sse2, write_eol>(state, in, verbatim_for(scalar_kernel, write_eol));
}

}  // namespace

const Kernel sse2_kernel = {
    "sse2",
    cpu_has_sse2,
    {verbatim_sse2<eol_dos>, convert_sse2<eol_dos>},
    {verbatim_sse2<eol_mac>, convert_sse2<eol_mac>},
    {verbatim_sse2<eol_unix>, convert_sse2<eol_unix>},
};

}  // namespace eolconv
