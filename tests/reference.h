// The conversion loop as the program was first described: one byte at a time,
// with one byte of push-back. Slow and obviously right; every kernel is
// compared against it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/eol.h"

namespace eolconv::testing {

struct ReferenceRun {
    std::vector<std::uint8_t> out;
    bool hit_sub = false;
    std::size_t sub_offset = 0;  // where the SUB stood, when hit_sub
};

inline ReferenceRun reference_convert(std::span<const std::uint8_t> in, EolStyle style) {
    constexpr int end_of_input = -1;
    std::size_t next = 0;
    int pushed_back = end_of_input;
    auto read_byte = [&]() -> int {
        if (pushed_back != end_of_input) {
            const int c = pushed_back;
            pushed_back = end_of_input;
            return c;
        }
        return next < in.size() ? in[next++] : end_of_input;
    };

    ReferenceRun run;
    auto put_terminator = [&] {
        std::uint8_t terminator[2];
        std::uint8_t* const end = write_terminator(style, terminator);
        run.out.insert(run.out.end(), terminator, end);
    };
    for (;;) {
        const int c = read_byte();
        if (c == end_of_input) {
            return run;
        }
        if (c == CR) {
            put_terminator();
            const int after = read_byte();
            if (after == end_of_input) {
                return run;
            }
            if (after != LF) {
                pushed_back = after;
            }
        } else if (c == LF) {
            put_terminator();
        } else if (c == SUB) {
            run.hit_sub = true;
            // The SUB was either the last byte taken or the one pushed back.
            run.sub_offset = next - 1;
            return run;
        } else {
            run.out.push_back(static_cast<std::uint8_t>(c));
        }
    }
}

}  // namespace eolconv::testing
