// The vector interface's concept, checked at compile time on instruction
// sets that exist only as declarations: a complete one meets it, and each
// way of getting an optional operation wrong fails it, where the loop would
// otherwise take its slower generic path without a word.
#include <cstdint>

#include "kernels/vector_ops.h"

namespace eolconv::testing {
namespace {

// The required primitives, with a bit mask per block.
struct Required {
    // The functions are only declared, never defined: the concept looks at names, parameter and
    // return types alone, so an empty Block and undefined statics are enough to test it.
    struct Block {};
    using Mask = std::uint64_t;
    static Block load(const std::uint8_t*);
    static void store(std::uint8_t*, const Block&);
    static Block splat(std::uint8_t);
    static Block blend(Mask, const Block&, const Block&);
    static Mask eq(const Block&, std::uint8_t);
    static Mask either(Mask, Mask);
    static Mask differ(Mask, Mask);
    static Mask shifted_up(Mask, Mask);
    static bool none(Mask);
    static std::uint64_t bits(Mask);
    static std::uint8_t* compact(const Block&, std::uint64_t, std::uint8_t*);
    static std::uint8_t* expand_to_crlf(const Block&, std::uint64_t, std::uint8_t*);
};

// The required primitives plus a choices member with step_blocks of 2 and no optional flags set:
// the smallest set that meets the concept.
struct Plain : Required {
    static constexpr VectorChoices choices{.step_blocks = 2};
};
static_assert(VectorOps<Plain>);

// Each flag set, and to_lf_blocks nonzero, comes with a declaration of the matching name and
// signature; step_blocks is left at its default, which lets sub_and pass here.
struct AllOptional : Required {
    static constexpr VectorChoices choices{
        .has_run_tests = true, .has_cr_lf_bits = true, .has_sub_and = true, .to_lf_blocks = 4};
    template <std::uint8_t a, std::uint8_t b>
    static Mask eq_either(const Block&);
    static Mask unpaired_or_sub(const Mask&, const Block&);
    static CrLfBits cr_lf_bits(const Block&);
    template <std::uint8_t c>
    static SubAnd sub_and(const Block&);
    static std::uint8_t* to_lf(const std::uint8_t*, std::uint8_t*, std::uint64_t&);
};
static_assert(VectorOps<AllOptional>);

// Without a choices member the concept fails, even though every required primitive is present.
struct NoChoices : Required {};
static_assert(!VectorOps<NoChoices>);

// A step of 3 blocks is rejected where 2 is accepted.
struct ThreeBlocks : Required {
    static constexpr VectorChoices choices{.step_blocks = 3};
};
static_assert(!VectorOps<ThreeBlocks>);

// A set flag needs its function under exactly that name; a near name does not count.
struct MisspeltCrLfBits : Required {
    static constexpr VectorChoices choices{.has_cr_lf_bits = true};
    static CrLfBits cr_lf_bit(const Block&);
};
static_assert(!VectorOps<MisspeltCrLfBits>);

// The reverse case: a correct cr_lf_bits whose flag is left unset fails, so an operation can't be
// present without being declared.
struct UndeclaredCrLfBits : Required {
    static constexpr VectorChoices choices{};
    static CrLfBits cr_lf_bits(const Block&);
};
static_assert(!VectorOps<UndeclaredCrLfBits>);

// cr_lf_bits must take a Block; one taking a Mask fails.
struct CrLfBitsOfAMask : Required {
    static constexpr VectorChoices choices{.has_cr_lf_bits = true};
    static CrLfBits cr_lf_bits(const Mask&);
};
static_assert(!VectorOps<CrLfBitsOfAMask>);

// The order of unpaired_or_sub's parameters counts: Block before Mask fails.
struct MisspeltRunTest : Required {
    static constexpr VectorChoices choices{.has_run_tests = true};
    template <std::uint8_t a, std::uint8_t b>
    static Mask eq_either(const Block&);
    static Mask unpaired_or_sub(const Block&, const Mask&);
};
static_assert(!VectorOps<MisspeltRunTest>);

// Run tests present but has_run_tests unset fail, as with cr_lf_bits.
struct UndeclaredRunTests : Required {
    static constexpr VectorChoices choices{};
    template <std::uint8_t a, std::uint8_t b>
    static Mask eq_either(const Block&);
    static Mask unpaired_or_sub(const Mask&, const Block&);
};
static_assert(!VectorOps<UndeclaredRunTests>);

// A sub_and template under another name fails when has_sub_and is set.
struct MisspeltSubAnd : Required {
    static constexpr VectorChoices choices{.has_sub_and = true};
    template <std::uint8_t c>
    static SubAnd sub_and_other(const Block&);
};
static_assert(!VectorOps<MisspeltSubAnd>);

// The same sub_and that passes in AllOptional fails once step_blocks is 2.
struct SubAndWithTwoBlocks : Required {
    static constexpr VectorChoices choices{.step_blocks = 2, .has_sub_and = true};
    template <std::uint8_t c>
    static SubAnd sub_and(const Block&);
};
static_assert(!VectorOps<SubAndWithTwoBlocks>);

// A nonzero to_lf_blocks needs a function named to_lf.
struct MisspeltToLf : Required {
    static constexpr VectorChoices choices{.to_lf_blocks = 4};
    static std::uint8_t* to_unix(const std::uint8_t*, std::uint8_t*, std::uint64_t&);
};
static_assert(!VectorOps<MisspeltToLf>);

// A to_lf with to_lf_blocks left at zero fails.
struct UndeclaredToLf : Required {
    static constexpr VectorChoices choices{};
    static std::uint8_t* to_lf(const std::uint8_t*, std::uint8_t*, std::uint64_t&);
};
static_assert(!VectorOps<UndeclaredToLf>);

// to_lf reads its input through a byte pointer, not a Block.
struct ToLfOfABlock : Required {
    static constexpr VectorChoices choices{.to_lf_blocks = 4};
    static std::uint8_t* to_lf(const Block&, std::uint8_t*, std::uint64_t&);
};
static_assert(!VectorOps<ToLfOfABlock>);

// Without the CR carried in from the group before.
struct ToLfWithoutTheCarry : Required {
    static constexpr VectorChoices choices{.to_lf_blocks = 4};
    static std::uint8_t* to_lf(const std::uint8_t*, std::uint8_t*);
};
static_assert(!VectorOps<ToLfWithoutTheCarry>);

// The carry taken as a copy, never handed back.
struct ToLfWithTheCarryCopied : Required {
    // The carry must be taken by reference, as in AllOptional, so that to_lf can hand it back.
    static constexpr VectorChoices choices{.to_lf_blocks = 4};
    static std::uint8_t* to_lf(const std::uint8_t*, std::uint8_t*, std::uint64_t);
};
static_assert(!VectorOps<ToLfWithTheCarryCopied>);

}  // namespace
}  // namespace eolconv::testing
