#include "core/stream.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "core/eol.h"

namespace eolconv {
namespace {

// In place, a routine may not write where it has yet to read: each step's
// output goes through a buffer on the stack and is copied back, never past
// the input already read. Small enough for the stack, large enough that
// the kernels run at speed.
constexpr std::size_t in_place_step = 4096;

}  // namespace

PieceResult convert_piece(Stream& stream, std::span<const std::uint8_t> in, std::uint8_t* out,
                          Placement placement) {
    const StyleRoutines& routines = stream.routines;
    PieceResult done;
    if (placement != Placement::apart && !in.empty()) {
        const std::size_t verbatim = routines.verbatim(stream.state, in);
        done.consumed = verbatim;
        // In place, those bytes are already where their output goes.
        (placement == Placement::beside ? done.kept : done.produced) = verbatim;
    }
    std::array<std::uint8_t, output_room(EolStyle::lf, in_place_step)> buffer;
    while (done.consumed < in.size()) {
        const std::span<const std::uint8_t> rest = in.subspan(done.consumed);
        std::uint8_t* const to = out + done.produced;
        ConvertResult step;
        if (placement == Placement::in_place) {
            step = routines.convert(stream.state, rest.first(std::min(rest.size(), in_place_step)),
                                    buffer.data());
            std::memcpy(to, buffer.data(), step.produced);
        } else {
            step = routines.convert(stream.state, rest, to);
        }
        done.consumed += step.consumed;
        done.produced += step.produced;
        if (step.hit_sub) {
            if (!stream.sub_is_data) {
                done.ended = true;
                break;
            }
            // Plain data: copied, and an LF after it stands alone.
            out[done.produced++] = SUB;
            ++done.consumed;
            stream.state.after_cr = false;
        }
    }
    return done;
}

}  // namespace eolconv
