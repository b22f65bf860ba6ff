// The one stream driver, for the program and the library alike: it feeds a
// piece of a stream through a style's routines, carrying the state between
// pieces, leaving text that needs no change where it is when the caller can
// send it from there, converting in place, and taking a SUB as an end or as
// data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "core/convert.h"

namespace eolconv {

struct Stream {
    StyleRoutines routines;
    ConvertState state;
    bool sub_is_data = false;  // a SUB is a plain byte, copied, never an end
};

// Where a piece's output goes.
enum class Placement : std::uint8_t {
    // `out` is a buffer of its own and takes all of the output.
    apart,
    // The leading text that needs no change stays in the input and is not
    // copied; `out`, a buffer of its own, takes the output of the rest. For a
    // caller that sends both from where they are.
    beside,
    // `out` is the input itself; one byte terminators only.
    in_place,
};

struct PieceResult {
    std::size_t kept = 0;      // beside: in[0, kept) is its own output, not in `out`
    std::size_t consumed = 0;  // input bytes taken, kept ones included; at an end, the SUB's offset
    std::size_t produced = 0;  // output bytes at `out`
    bool ended = false;        // the text ended at in[consumed], a SUB, which is not written
};

// Converts the next piece of `stream`. Apart and beside, `out` holds
// output_room(style, in.size()) bytes and does not overlap `in`.
PieceResult convert_piece(Stream& stream, std::span<const std::uint8_t> in, std::uint8_t* out,
                          Placement placement);

}  // namespace eolconv
