// The x86-64 baseline kernel: SSE2 finds the bytes that matter 64 at a time
// and copies blocks with none of them whole. SSE2 has no byte shuffle, so a
// block that changes is rewritten by copies around its few terminators, or
// else by a per-byte loop without data branches.
#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "kernels/block_loop.h"
#include "kernels/count_loop.h"
#include "kernels/cpu_x86.h"
#include "kernels/kernel.h"
#include "kernels/vector_ops.h"

namespace eolconv {
namespace {

struct Sse2 {
    static constexpr VectorChoices choices{
        // One block a turn: two need more than the sixteen XMM registers, and
        // the spills cost more than the overlap gains.
        .step_blocks = 1,
        // Blocks without an edit are stored as they are: expanding costs a
        // loop per eight bytes.
        .expand_always = false,
        // Compacting costs a loop over each changed word: copying around one
        // or two drops is cheaper, mispredicted branch included.
        .drop_by_copy = true,
        // Blocks that expand a few terminators take slots of two registers,
        // which took about 0.6 of the per-byte loop's time on LF text to CR
        // LF; for dropped bytes, copying around them beat slots (see
        // bench/README.md).
        .slot_bytes = 32,
        .slot_max = 2,
    };

    // A plain array: std::array's inline members could be shared with files
    // built for another instruction set.
    struct Block {
        __m128i x[4];  // NOLINT(modernize-avoid-c-arrays)
    };
    using Mask = Block;

    template <class Op>
    static Block each(Op op) {
        return {{op(0), op(1), op(2), op(3)}};
    }

    static Block load(const std::uint8_t* p) {
        return each([p](int i) {
            return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + std::ptrdiff_t{16} * i));
        });
    }

    static void store(std::uint8_t* o, const Block& b) {
        for (int i = 0; i < 4; ++i) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o + std::ptrdiff_t{16} * i), b.x[i]);
        }
    }

    static void copy_slot(std::uint8_t* o, const std::uint8_t* p) {
        const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o), low);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 16), high);
    }

    static Block splat(std::uint8_t c) {
        const __m128i v = _mm_set1_epi8(static_cast<char>(c));
        return {{v, v, v, v}};
    }

    static Mask eq(const Block& b, std::uint8_t c) {
        const __m128i needle = _mm_set1_epi8(static_cast<char>(c));
        return each([&](int i) { return _mm_cmpeq_epi8(b.x[i], needle); });
    }

    static Mask either(const Mask& a, const Mask& b) {
        return each([&](int i) { return _mm_or_si128(a.x[i], b.x[i]); });
    }

    static Mask differ(const Mask& a, const Mask& b) {
        return each([&](int i) { return _mm_xor_si128(a.x[i], b.x[i]); });
    }

    static Mask shifted_up(const Mask& prev, const Mask& m) {
        return each([&](int i) {
            const __m128i before = i == 0 ? prev.x[3] : m.x[i - 1];
            return _mm_or_si128(_mm_slli_si128(m.x[i], 1), _mm_srli_si128(before, 15));
        });
    }

    static Block blend(const Mask& m, const Block& set, const Block& clear) {
        return each([&](int i) {
            return _mm_or_si128(_mm_and_si128(m.x[i], set.x[i]),
                                _mm_andnot_si128(m.x[i], clear.x[i]));
        });
    }

    static bool none(const Mask& m) {
        const __m128i all =
            _mm_or_si128(_mm_or_si128(m.x[0], m.x[1]), _mm_or_si128(m.x[2], m.x[3]));
        return _mm_movemask_epi8(all) == 0;
    }

    static std::uint64_t bits(const Mask& m) {
        std::uint64_t mask = 0;
        for (int i = 0; i < 4; ++i) {
            const auto part = static_cast<std::uint32_t>(_mm_movemask_epi8(m.x[i]));
            mask |= static_cast<std::uint64_t>(part) << (16 * i);
        }
        return mask;
    }

    // The block as eight words, byte 0 lowest, kept in registers. Words without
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

}  // namespace

const Kernel sse2_kernel = with_count<Sse2>(make_kernel<Sse2>("sse2", cpu_has_sse2));

}  // namespace eolconv
