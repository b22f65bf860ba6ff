// The conversion core: pure functions over byte spans. It knows nothing of
// files; whatever cuts the input into spans carries a ConvertState between them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "core/eol.h"

namespace eolconv {

struct ConvertState {
    // The last byte seen was a CR. Its terminator is already written, so an
    // LF that starts the next span belongs to it and is dropped.
    bool after_cr = false;
};

struct ConvertResult {
    std::size_t consumed = 0;  // input bytes handled; at a SUB, the SUB's offset
    std::size_t produced = 0;  // output bytes written
    bool hit_sub = false;      // stopped at in[consumed], a SUB, which is not written
};

// The output room a routine needs for `input_size` bytes in `style`: the
// most it can write. With one byte terminators output never grows; with CR
// LF every byte may become two. No routine needs more: a kernel may store
// past the bytes it keeps, but never past the output of the input it has
// read (block_loop.h), so the room of the exact bound is enough.
constexpr std::size_t output_room(EolStyle style, std::size_t input_size) {
    return never_longer(style) ? input_size : 2 * input_size;
}

// One conversion routine for one style: `out` must hold
// output_room(style, in.size()) bytes.
using convert_fn = ConvertResult (*)(ConvertState& state, std::span<const std::uint8_t> in,
                                     std::uint8_t* out);

// The length of the longest prefix of `in` that converting from `state` would
// write unchanged, with `state` moved past it as converting it would leave it.
// The prefix never holds a SUB. A caller can send those bytes on from where
// they are and convert only the rest, skipping a copy.
using verbatim_fn = std::size_t (*)(ConvertState& state, std::span<const std::uint8_t> in);

// The two routines of one style.
struct StyleRoutines {
    EolStyle style = EolStyle::crlf;
    verbatim_fn verbatim = nullptr;
    convert_fn convert = nullptr;
};

}  // namespace eolconv
