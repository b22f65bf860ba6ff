// Drives the C interface's eolconv_convert over an input cut into pieces,
// through one state, against the byte-at-a-time reference, and checks its
// promises on the way: the output room, the bytes past the bound untouched,
// the end at a SUB. Shared by the test suite and the fuzzer; it needs no test
// framework.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "api/convert_api.h"
#include "core/eol.h"
#include "eolconv.h"
#include "kernels/kernel.h"
#include "reference.h"

namespace eolconv::testing {

using Bytes = std::vector<std::uint8_t>;

// The library's style codes are the core's style values.
constexpr EolStyle style_of_code(int style) {
    return static_cast<EolStyle>(style);
}

// Ascending cut offsets of an input of `length` bytes, at most eight, repeats
// (empty pieces) allowed.
inline std::vector<std::size_t> random_cuts(std::mt19937_64& rng, std::size_t length) {
    std::vector<std::size_t> cuts(rng() % 9);
    for (std::size_t& cut : cuts) {
        cut = rng() % (length + 1);
    }
    std::sort(cuts.begin(), cuts.end());
    return cuts;
}

struct Expected {
    Bytes out;
    bool ended = false;
    std::size_t sub_offset = 0;
};

// What the reference writes. With SUB as data, each SUB is a plain byte
// between texts converted on their own: a CR before it stands alone, as does
// an LF after it.
inline Expected expected_for(const Bytes& in, int style, unsigned flags) {
    if ((flags & EOLCONV_SUB_IS_DATA) == 0) {
        ReferenceRun run = reference_convert(in, style_of_code(style));
        return {std::move(run.out), run.hit_sub, run.sub_offset};
    }
    Expected expected;
    auto start = in.begin();
    for (;;) {
        const auto sub = std::find(start, in.end(), SUB);
        const Bytes text(start, sub);
        const ReferenceRun run = reference_convert(text, style_of_code(style));
        expected.out.insert(expected.out.end(), run.out.begin(), run.out.end());
        if (sub == in.end()) {
            return expected;
        }
        expected.out.push_back(SUB);
        start = sub + 1;
    }
}

// Where the output of each piece goes: a buffer of exactly the bound, so
// that the address sanitizer sees any store past it; the same followed by
// guard bytes that must stay as they are; more room than the bound, guarded
// too; or the piece itself (in place).
enum class Room { exact, guarded, spare, in_place };
constexpr std::size_t guard_bytes = 256;
constexpr std::uint8_t guard_value = 0xA5;

// The header's promise: a call changes no byte of `out` from the bound of
// its input on, however much room it is given; below the bound it may
// change bytes past those it produced. Kernels that kept to what they
// produce would let the promise, and this, become `produced`.
constexpr bool changes_only_produced = false;
constexpr std::size_t may_change_up_to(std::size_t bound, std::size_t produced) {
    return changes_only_produced ? produced : bound;
}

struct Outcome {
    Bytes out;
    bool ended = false;
    std::size_t sub_offset = 0;
    std::string fault;  // the first broken promise, or empty
};

// eolconv_convert, with `kernel` where it is not null.
inline int convert_with(const Kernel* kernel, eolconv_state* state, const void* in,
                        std::size_t in_size, void* out, std::size_t out_capacity,
                        std::size_t* consumed, std::size_t* produced) {
    return kernel != nullptr
               ? api::convert_with(*kernel, state, in, in_size, out, out_capacity, consumed,
                                   produced)
               : eolconv_convert(state, in, in_size, out, out_capacity, consumed, produced);
}

// Converts `in` cut at `cuts` through one state, with `kernel`, or with the
// kernel the library picked (eolconv_convert itself) where it is null;
// `spare` is the room past the bound for Room::spare.
inline Outcome convert_in_pieces(const Kernel* kernel, const Bytes& in,
                                 const std::vector<std::size_t>& cuts, int style, unsigned flags,
                                 Room room, std::size_t spare) {
    Outcome outcome;
    eolconv_state state;
    if (eolconv_init(&state, style, flags) != EOLCONV_OK) {
        outcome.fault = "init failed";
        return outcome;
    }
    std::size_t start = 0;
    for (std::size_t i = 0; i <= cuts.size(); ++i) {
        const std::size_t stop = i < cuts.size() ? cuts[i] : in.size();
        // A buffer of the piece's own size, so that a read past it is seen.
        const std::unique_ptr<std::uint8_t[]> piece(new std::uint8_t[stop - start]);
        std::copy(in.begin() + static_cast<std::ptrdiff_t>(start),
                  in.begin() + static_cast<std::ptrdiff_t>(stop), piece.get());
        const std::size_t size = stop - start;
        const std::size_t bound = eolconv_bound(style, size);
        const std::size_t capacity = room == Room::spare ? bound + spare : bound;
        const std::size_t allocated =
            room == Room::exact ? capacity : capacity + (room == Room::in_place ? 0 : guard_bytes);
        std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[allocated]);
        std::fill(buffer.get(), buffer.get() + allocated, guard_value);
        std::uint8_t* const out = room == Room::in_place ? piece.get() : buffer.get();
        std::size_t consumed = SIZE_MAX;
        std::size_t produced = SIZE_MAX;
        const int status =
            convert_with(kernel, &state, piece.get(), size, out,
                         room == Room::in_place ? size : capacity, &consumed, &produced);
        if (status != EOLCONV_OK && status != EOLCONV_SUB) {
            outcome.fault = "error " + std::to_string(status);
            return outcome;
        }
        if (produced > bound || consumed > size) {
            outcome.fault = "produced past the bound or consumed past the input";
            return outcome;
        }
        if (room == Room::guarded || room == Room::spare) {
            if (std::any_of(buffer.get() + may_change_up_to(bound, produced),
                            buffer.get() + allocated,
                            [](std::uint8_t b) { return b != guard_value; })) {
                outcome.fault = "changed output bytes past the bound";
                return outcome;
            }
        }
        outcome.out.insert(outcome.out.end(), out, out + produced);
        if (status == EOLCONV_SUB) {
            if (consumed >= size || in[start + consumed] != SUB) {
                outcome.fault = "EOLCONV_SUB not at a SUB";
                return outcome;
            }
            outcome.ended = true;
            outcome.sub_offset = start + consumed;
            // Ended: what follows the SUB is neither consumed nor written.
            const std::size_t rest = in.size() - outcome.sub_offset - 1;
            Bytes after(eolconv_bound(style, rest) + guard_bytes, guard_value);
            const int again =
                convert_with(kernel, &state, in.data() + outcome.sub_offset + 1, rest, after.data(),
                             after.size() - guard_bytes, &consumed, &produced);
            if (again != EOLCONV_SUB || consumed != 0 || produced != 0 ||
                std::any_of(after.begin(), after.end(),
                            [](std::uint8_t b) { return b != guard_value; })) {
                outcome.fault = "the stream did not stay ended";
            }
            return outcome;
        }
        if (consumed != size) {
            outcome.fault = "EOLCONV_OK without consuming the piece";
            return outcome;
        }
        start = stop;
    }
    return outcome;
}

}  // namespace eolconv::testing
