#include "filter.h"

#include <cerrno>
#include <cstdint>

#include "core/stream.h"

namespace eolconv {
namespace {

int convert_stream(StyleRoutines style, int in_fd, int out_fd, const FilterIo& io,
                   std::span<std::uint8_t> in, std::uint8_t* out) {
    Stream stream{style, {}, false};
    io.enlarge_pipe(in_fd, input_pipe_size);
    io.enlarge_pipe(out_fd, output_pipe_size);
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
        // buffer, in the same write as the converted rest.
        const PieceResult done = convert_piece(stream, block, out, Placement::beside);
        // Written before the next read, so a slow or interactive input is
        // never held back. Only from our own buffers: a reference to the
        // input's pages (splice) would hand the reader whatever the file
        // holds when it reads, not the bytes scanned here.
        const int error = io.write_all(out_fd, block.first(done.kept),
                                       std::span<const std::uint8_t>(out, done.produced));
        if (error != 0) {
            io.report_error("write error", error);
            return status_io_error;
        }
        if (done.ended) {
            // A seekable input left at the wrong place would hand the next
            // reader the wrong bytes without a word: that is an error.
            const int seek_error = io.unread(in_fd, block.size() - done.consumed - 1);
            if (seek_error != 0) {
                io.report_error("seek error", seek_error);
                return status_io_error;
            }
            return status_sub;
        }
    }
}

}  // namespace

int run_filter(StyleRoutines style, int in_fd, int out_fd) {
    return run_filter(style, in_fd, out_fd, FilterIo{});
}

int run_filter(StyleRoutines style, int in_fd, int out_fd, const FilterIo& io) {
    if (io.reads_own_output(in_fd, out_fd)) {
        io.report_error("input file is output file", 0);
        return status_same_file;
    }
    // Output room as the style needs it: text whose terminators are one byte
    // never grows.
    const std::size_t total = input_block_size + output_room(style.style, input_block_size);
    std::uint8_t* const memory = io::allocate(total);
    if (memory == nullptr) {
        io.report_error(nullptr, ENOMEM);
        return status_out_of_memory;
    }
    const int status = convert_stream(style, in_fd, out_fd, io, {memory, input_block_size},
                                      memory + input_block_size);
    io::release(memory, total);
    return status;
}

int finish_run(int status, int out_fd) {
    return finish_run(status, out_fd, FilterIo{});
}

int finish_run(int status, int out_fd, const FilterIo& io) {
    if (status != status_end_of_input && status != status_sub) {
        return status;
    }
    const int error = io.close_output(out_fd);
    if (error != 0) {
        io.report_error("write error", error);
        return status_io_error;
    }
    return status;
}

}  // namespace eolconv
