#include "filter.h"

#include <cstdint>
#include <vector>

namespace eolconv {

int run_filter(convert_fn convert, int in_fd, int out_fd) {
    return run_filter(convert, in_fd, out_fd, FilterIo{});
}

int run_filter(convert_fn convert, int in_fd, int out_fd, const FilterIo& io) {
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
        const ConvertResult done = convert(state, {in.data(), got.size}, out.data());
        // Written before the next read, so a slow or interactive input is never held back.
        const int error = io.write_all(out_fd, {out.data(), done.produced});
        if (error != 0) {
            io.report_error("write error", error);
            return status_io_error;
        }
        if (done.hit_sub) {
            io::unread(in_fd, got.size - done.consumed - 1);
            return status_sub;
        }
    }
}

}  // namespace eolconv
