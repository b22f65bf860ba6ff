// What the block loop needs of an instruction set: the concept VectorOps,
// which a vector kernel's struct V must meet. Required are the primitives
// below and V::choices; optional operations are declared in V::choices, and
// the concept checks each against what V defines, both ways: a declared
// operation that is misspelt or has the wrong shape fails to compile, as
// does one that is defined but not declared, instead of leaving the loop on
// its slower generic path.
//
// Required, with a block of 64 bytes and one flag per byte of it:
//   Block, Mask                    a block; its flags (a vector of 0/0xFF
//                                  bytes, or a bit mask)
//   Block load(const uint8_t*)     void store(uint8_t*, const Block&)
//   Block splat(uint8_t)           Block blend(Mask, const Block& set, const Block& clear)
//   Mask eq(const Block&, uint8_t) Mask either(Mask, Mask)     Mask differ(Mask, Mask)
//   Mask shifted_up(Mask prev, Mask m)  // byte i is m's byte i-1; byte 0 is prev's byte 63
//   bool none(Mask)                uint64_t bits(Mask)         // bit i: byte i
//   uint8_t* compact(const Block&, uint64_t keep, uint8_t* out)     // keeps the set bits
//   uint8_t* expand_to_crlf(const Block&, uint64_t dup, uint8_t* out)
//                                  // each set bit's byte (CR or LF) becomes CR LF
// compact and expand_to_crlf return the new end of the output; they may
// store up to a block past it, but never past the output of the bytes given
// (the block's 64 bytes, or 128 when each became CR LF).
//
// Optional, each declared by its flag in V::choices:
//   has_run_tests   shorter tests for quiet runs:
//                     template <uint8_t a, uint8_t b> Mask eq_either(const Block&)  // a or b
//                     Mask unpaired_or_sub(const Mask& cr_before, const Block&)
//                       // an LF not after a CR, another byte after one, or a SUB
//   has_cr_lf_bits  both bit masks at once: CrLfBits cr_lf_bits(const Block&)
//   has_sub_and     with one block a turn, a SUB and another byte found in one
//                   test, which lets one byte terminators skip the bit masks of
//                   blocks without the wanted terminator:
//                     template <uint8_t c> SubAnd sub_and(const Block&)  // a SUB; a c
//   slot_bytes      sparse blocks (see below), with a copy of that many bytes:
//                     void copy_slot(uint8_t* out, const uint8_t* in)
//   to_lf_blocks    LF output by a routine of the set's own, over groups of
//                   that many blocks, one SUB test a group:
//                     uint8_t* to_lf(const uint8_t* p, uint8_t* out, uint64_t& prev_cr)
//                       // converts the group at p and returns the new end of
//                       // the output; prev_cr, 1 or 0, says whether the byte
//                       // before the group is a CR, and then whether its last
//                       // byte is; nullptr, writing nothing and leaving
//                       // prev_cr, when the group holds a SUB
//
// Everything here sits in an anonymous namespace, as in block_loop.h.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>

#include "core/eol.h"

namespace eolconv {
namespace {  // NOLINT(google-build-namespaces,misc-anonymous-namespace-in-header)

// An instruction set's choices, set by name (a designated initializer), so
// that a misspelt one does not compile either.
struct VectorChoices {
    // Blocks converted per turn, 1 or 2: two give the core two independent
    // rewrites, where the registers hold both.
    std::size_t step_blocks = 1;
    // CR LF output: whether blocks without an edit go through expand_to_crlf too.
    bool expand_always = false;
    // One byte terminators: whether blocks that drop one or two bytes are
    // copied around them rather than compacted.
    bool drop_by_copy = false;
    // Sparse blocks, CR LF output: a block whose terminators to expand are
    // few is stored in segments of slot_bytes, as it is, and each terminator
    // fixed by a store of a slot: a CR LF and the slot_bytes of input after
    // it. A segment takes up to slot_max of them, always that many stores; a
    // block with more goes through expand_to_crlf. 0 for none. Dropped bytes
    // take no slots: on real text they cost more than compacting (AVX2) or
    // copying around them (SSE2), see bench/README.md.
    std::size_t slot_bytes = 0;
    unsigned slot_max = 0;
    // The optional operations V defines (see the top of this file).
    bool has_run_tests = false;
    bool has_cr_lf_bits = false;
    bool has_sub_and = false;
    // The blocks to_lf converts at once; 0 without it.
    std::size_t to_lf_blocks = 0;
};

struct CrLfBits {
    std::uint64_t cr = 0;
    std::uint64_t lf = 0;
};

// Whether a block holds a SUB, and whether another byte.
struct SubAnd {
    bool sub = false;
    bool other = false;
};

template <class V>
concept VectorRequired = requires(const typename V::Block& b, const typename V::Mask& m,
                                  const std::uint8_t* p, std::uint8_t* o, std::uint64_t bits,
                                  std::uint8_t c) {
    { V::choices } -> std::convertible_to<VectorChoices>;
    { V::load(p) } -> std::same_as<typename V::Block>;
    V::store(o, b);
    { V::splat(c) } -> std::same_as<typename V::Block>;
    { V::blend(m, b, b) } -> std::same_as<typename V::Block>;
    { V::eq(b, c) } -> std::same_as<typename V::Mask>;
    { V::either(m, m) } -> std::same_as<typename V::Mask>;
    { V::differ(m, m) } -> std::same_as<typename V::Mask>;
    { V::shifted_up(m, m) } -> std::same_as<typename V::Mask>;
    { V::none(m) } -> std::same_as<bool>;
    { V::bits(m) } -> std::same_as<std::uint64_t>;
    { V::compact(b, bits, o) } -> std::same_as<std::uint8_t*>;
    { V::expand_to_crlf(b, bits, o) } -> std::same_as<std::uint8_t*>;
};

// Whether V defines each optional operation, under the name and shape the
// loop calls.
template <class V>
constexpr bool defines_run_tests = requires(const typename V::Block& b, const typename V::Mask& m) {
    { V::template eq_either<LF, SUB>(b) } -> std::same_as<typename V::Mask>;
    { V::template eq_either<CR, SUB>(b) } -> std::same_as<typename V::Mask>;
    { V::unpaired_or_sub(m, b) } -> std::same_as<typename V::Mask>;
};
template <class V>
constexpr bool defines_cr_lf_bits = requires(const typename V::Block& b) {
    { V::cr_lf_bits(b) } -> std::same_as<CrLfBits>;
};
template <class V>
constexpr bool defines_sub_and = requires(const typename V::Block& b) {
    { V::template sub_and<CR>(b) } -> std::same_as<SubAnd>;
    { V::template sub_and<LF>(b) } -> std::same_as<SubAnd>;
};
template <class V>
constexpr bool defines_copy_slot = requires(const std::uint8_t* p, std::uint8_t* o) {
    { V::copy_slot(o, p) } -> std::same_as<void>;
};
template <class V>
constexpr bool calls_to_lf = requires(const std::uint8_t* p, std::uint8_t* o,
                                      std::uint64_t& prev_cr) {
    { V::to_lf(p, o, prev_cr) } -> std::same_as<std::uint8_t*>;
};
// to_lf hands prev_cr back: one that takes a copy, and so a temporary too,
// loses it.
template <class V>
constexpr bool to_lf_copies_carry = requires(const std::uint8_t* p, std::uint8_t* o) {
    V::to_lf(p, o, std::uint64_t{});
};
template <class V>
constexpr bool defines_to_lf = calls_to_lf<V> && !to_lf_copies_carry<V>;
// Any function of these names, of whatever shape: one defined but not
// declared in V::choices is a mistake too.
template <class V>
constexpr bool names_run_tests = requires {
    &V::unpaired_or_sub;
};
template <class V>
constexpr bool names_cr_lf_bits = requires {
    &V::cr_lf_bits;
};
template <class V>
constexpr bool names_to_lf = requires {
    &V::to_lf;
};

template <class V>
concept VectorOps = VectorRequired<V> &&
                    (V::choices.step_blocks == 1 || V::choices.step_blocks == 2) &&
                    V::choices.has_run_tests == defines_run_tests<V>&& V::choices.has_run_tests
                        == names_run_tests<V>&& V::choices.has_cr_lf_bits
                        == defines_cr_lf_bits<V>&& V::choices.has_cr_lf_bits
                        == names_cr_lf_bits<V>&& V::choices.has_sub_and == defines_sub_and<V> &&
                    (V::choices.to_lf_blocks != 0) == defines_to_lf<V> &&
                    (V::choices.to_lf_blocks != 0) == names_to_lf<V> &&
                    (V::choices.slot_bytes != 0) == defines_copy_slot<V> &&
                    (V::choices.slot_bytes == 0 ||
                     (V::choices.slot_bytes < 64 && 64 % V::choices.slot_bytes == 0 &&
                      V::choices.slot_max != 0 && V::choices.slot_max < V::choices.slot_bytes)) &&
                    // The combined test replaces the SUB test of a single block.
                    (!V::choices.has_sub_and || V::choices.step_blocks == 1);

}  // namespace
}  // namespace eolconv
