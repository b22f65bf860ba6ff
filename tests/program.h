// Runs the built program as a user would: arguments, standard input from a
// pipe or a file, and what comes back on standard output, standard error and
// in the exit status.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace eolconv::testing {

enum class InputKind {
    pipe,       // everything written at once
    pieces,     // written in small pieces with pauses, so reads come back short
    file,       // a regular file
    closed,     // no standard input at all
    directory,  // a directory, which cannot be read
};

enum class OutputKind {
    pipe,
    dev_full,       // every write fails with ENOSPC
    reader_leaves,  // a pipe whose reader closes it after output_limit bytes
    limited_file,   // a regular file that may grow to output_limit bytes (ulimit -f)
};

inline constexpr int stdout_close_unavailable = 125;

struct ProgramRun {
    std::vector<std::uint8_t> out;
    std::string err;
    int exit_status = -1;         // as the shell sees it, 0..255
    int signal = 0;               // the signal that ended it, if any
    long long input_offset = -1;  // where a file input was left, for InputKind::file
};

struct ProgramOptions {
    std::vector<std::string> args;
    std::vector<std::uint8_t> input;
    InputKind input_kind = InputKind::pipe;
    OutputKind output_kind = OutputKind::pipe;
    std::size_t piece_size = 3;
    std::chrono::milliseconds piece_pause{2};
    bool sigpipe_ignored = false;  // as a parent that ignores SIGPIPE leaves it
    bool sigxfsz_ignored = false;  // likewise for SIGXFSZ
    // O_NONBLOCK on the program's end of an input or output pipe, as some
    // runtimes leave their descriptors.
    bool nonblocking_input = false;
    bool nonblocking_output = false;
    // A slow reader: output taken this many bytes at a time, with pauses.
    std::size_t output_piece = 0;  // 0: as much as is there
    std::chrono::milliseconds output_pause{0};
    std::size_t output_limit = 0;  // for OutputKind::reader_leaves and limited_file
    // Run this instead of the program, for example a shell around it; the
    // program's own command words follow it as further arguments.
    std::vector<std::string> wrapper{};
    // When not 0, every close of the program's standard output fails with
    // this errno value and leaves it open, as on a file system that reports
    // a write error only at close (NFS, some quotas). A seccomp filter does
    // it; where the system refuses one, the program does not run and
    // exit_status is stdout_close_unavailable.
    int stdout_close_error = 0;
    // When not -1, the program's standard input and standard output both:
    // a socket or a terminal whose other end the caller feeds and reads.
    // input, input_kind and output_kind are then not used.
    int stdio_fd = -1;
};

// The command that runs the program: the built eolconv, or what the
// environment variable EOLCONV_TEST_COMMAND names (words separated by ';'),
// for example a wrapper and another build of the program.
std::vector<std::string> program_command();

ProgramRun run_program(const ProgramOptions& options);

}  // namespace eolconv::testing
