// eolconv-kernel NAME [style...]: the filter with a kernel chosen by name, so
// the benchmark can time each kernel the CPU has. For measuring only; the
// program that ships always takes the best kernel itself.
// eolconv-kernel --list prints the kernels this CPU can run, fastest first.
// With --in-loop, the filter also prints to standard error the nanoseconds
// its kernel calls took; with --hot, it converts each block it reads while
// the block and the output buffer sit in the cache, writes nothing, and
// prints the nanoseconds per GiB that took. The benchmark sets the two side
// by side.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string_view>
#include <vector>

#include "core/style.h"
#include "filter.h"
#include "io/io.h"
#include "kernels/kernel.h"

namespace {

using namespace eolconv;
using Clock = std::chrono::steady_clock;

// The kernel under the clock. The loop holds plain function pointers, so
// the timing wrappers find the real routines and the running total here.
StyleRoutines timed_routines;
Clock::duration kernel_time{};

std::size_t timed_verbatim(ConvertState& state, std::span<const std::uint8_t> in) {
    const Clock::time_point start = Clock::now();
    const std::size_t kept = timed_routines.verbatim(state, in);
    kernel_time += Clock::now() - start;
    return kept;
}

ConvertResult timed_convert(ConvertState& state, std::span<const std::uint8_t> in,
                            std::uint8_t* out) {
    const Clock::time_point start = Clock::now();
    const ConvertResult done = timed_routines.convert(state, in, out);
    kernel_time += Clock::now() - start;
    return done;
}

long long nanoseconds(Clock::duration time) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(time).count();
}

// The work the loop does on one block, without reading or writing.
void convert_block(StyleRoutines style, ConvertState& state, std::span<const std::uint8_t> block,
                   std::uint8_t* out) {
    const std::size_t verbatim = style.verbatim(state, block);
    if (verbatim < block.size()) {
        (void)style.convert(state, block.subspan(verbatim), out);
    }
}

// Every block of the input, read as the filter reads it, brought into the
// cache (its bytes read, the output buffer written) and then converted once
// under the clock: the kernel on a hot buffer, on the same bytes as in the
// loop. Once, because a block converted over and over teaches the branch
// predictor its terminators: on random bytes that made the kernel look 1.6
// to 1.9 times faster than it can be on a block it has not seen.
int time_hot(StyleRoutines style) {
    constexpr std::size_t line = 64;
    std::vector<std::uint8_t> in(input_block_size);
    std::vector<std::uint8_t> out(output_room(style.style, input_block_size));
    ConvertState state;
    Clock::duration spent{};
    double bytes = 0;
    unsigned touched = 0;
    for (;;) {
        const io::ReadResult got = io::read_some(io::stdin_fd, in);
        if (got.error != 0 || got.size == 0) {
            break;
        }
        const std::span<const std::uint8_t> block(in.data(), got.size);
        for (std::size_t at = 0; at < block.size(); at += line) {
            touched += block[at];
        }
        for (std::size_t at = 0; at < out.size(); at += line) {
            out[at] = static_cast<std::uint8_t>(touched);
        }
        const Clock::time_point start = Clock::now();
        convert_block(style, state, block, out.data());
        spent += Clock::now() - start;
        bytes += static_cast<double>(got.size);
    }
    const double per_gib =
        bytes == 0 ? 0.0 : static_cast<double>(nanoseconds(spent)) * double(1U << 30U) / bytes;
    (void)std::printf("%.0f\n", per_gib);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        (void)std::fputs(
            "usage: eolconv-kernel NAME [-dos|-mac|-unix] [--in-loop|--hot] | --list\n", stderr);
        return 2;
    }
    const std::string_view name = argv[1];
    if (name == "--list") {
        for (const Kernel* kernel : all_kernels()) {
            if (kernel->is_supported()) {
                (void)std::printf("%.*s\n", static_cast<int>(kernel->name.size()),
                                  kernel->name.data());
            }
        }
        return 0;
    }
    const Kernel* const kernel = find_kernel(name);
    if (kernel == nullptr || !kernel->is_supported()) {
        (void)std::fprintf(stderr, "eolconv-kernel: no kernel %s on this CPU\n", argv[1]);
        return 2;
    }

    io::set_binary_mode(io::stdin_fd);
    io::set_binary_mode(io::stdout_fd);
    // The kernel's name stands where the program name would; select_style never looks there.
    const StyleRoutines style =
        routines_for(*kernel, select_style(argc - 1, argv + 1, EolStyle::crlf));
    const std::vector<std::string_view> words(argv + 2, argv + argc);
    if (std::find(words.begin(), words.end(), "--hot") != words.end()) {
        return time_hot(style);
    }
    if (std::find(words.begin(), words.end(), "--in-loop") == words.end()) {
        return run_filter(style, io::stdin_fd, io::stdout_fd);
    }
    timed_routines = style;
    const int status =
        run_filter({style.style, timed_verbatim, timed_convert}, io::stdin_fd, io::stdout_fd);
    (void)std::fprintf(stderr, "%lld\n", nanoseconds(kernel_time));
    return status;
}
