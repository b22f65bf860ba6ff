#include "filter.h"

#include <cstdint>
#include <vector>

namespace eolconv {

int run_filter(StyleRoutines style, int in_fd, int out_fd) {
    return run_filter(style, in_fd, out_fd, FilterIo{});
}

int run_filter(StyleRoutines style, int in_fd, int out_fd, const FilterIo& io) {
    std::vector<std::uint8_t> in(input_block_size);
    std::vector<std::uint8_t> out(max_output_size(input_block_size));
    ConvertState state;

    for (;;) {
        const io::ReadResult got = io.read_some(in_fd, in);
        if (got.error != 0) {
            io.report_error("read error", got.error);
            return status_io_error;
        }
        if (got.size == 0) {
            return status_end_of_input;
        }
        const std::span<const std::uint8_t> block(in.data(), got.size);
        // What the style leaves as it is goes out straight from the input
        // buffer; only the rest is converted. A short unchanged prefix is
        // converted too: its own write would cost more than the copy saved.
        const ConvertState before = state;
        std::size_t verbatim = style.verbatim(state, block);
        if (verbatim < block.size() / 2) {
            state = before;
            verbatim = 0;
        }
        ConvertResult done;
        if (verbatim < block.size()) {
            done = style.convert(state, block.subspan(verbatim), out.data());
        }
        // Written before the next read, so a slow or interactive input is never held back.
        for (const std::span<const std::uint8_t> part :
             {block.first(verbatim), std::span<const std::uint8_t>(out.data(), done.produced)}) {
            if (part.empty()) {
                continue;
            }
            const int error = io.write_all(out_fd, part);
            if (error != 0) {
                io.report_error("write error", error);
                return status_io_error;
            }
        }
        if (done.hit_sub) {
            io::unread(in_fd, block.size() - (verbatim + done.consumed) - 1);
            return status_sub;
        }
    }
}

}  // namespace eolconv
