// The built program, run as a user would.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/eol.h"
#include "hex.h"
#include "program.h"
#include "reference.h"
#include "sample_text.h"
#include "scratch_file.h"
#include "two_ends.h"

namespace eolconv::testing {
namespace {

constexpr int exit_end_of_input = 255;
constexpr int exit_sub = 26;
constexpr int exit_io_error = 74;
constexpr int exit_usage = 64;

struct CliCase {
    std::vector<std::string> args;
    const char* input;
    const char* output;
    int exit_status;
};

TEST(CliTest, ConvertsAndExitsAsDocumented) {
    const CliCase cases[] = {
        {{}, "41 0A 42 0D 43", "41 0D 0A 42 0D 0A 43", exit_end_of_input},
        {{"-dos"}, "41 0D 0A 42 0D 0A", "41 0D 0A 42 0D 0A", exit_end_of_input},
        {{"-mac"}, "41 0D 0A 42 0A", "41 0D 42 0D", exit_end_of_input},
        {{"-unix"}, "41 0D 0A 42 0D 43 0A 44", "41 0A 42 0A 43 0A 44", exit_end_of_input},
        {{"-unix"}, "0D 0D 0A", "0A 0A", exit_end_of_input},
        {{"-dos"}, "0D FF 0A", "0D 0A FF 0D 0A", exit_end_of_input},
        {{"-unix"}, "41 0D", "41 0A", exit_end_of_input},
        {{}, "", "", exit_end_of_input},
        {{}, "41 1A 42 0D 0A", "41", exit_sub},
        {{"-unix"}, "0D 1A 41", "0A", exit_sub},
        {{"-mac"}, "1A", "", exit_sub},
        // Arguments: letter case, the last style wins, everything else is ignored.
        {{"-UNIX"}, "41 0D 0A", "41 0A", exit_end_of_input},
        {{"-Mac"}, "41 0A", "41 0D", exit_end_of_input},
        {{"-MAC"}, "41 0A", "41 0D", exit_end_of_input},
        {{"-mAc"}, "41 0A", "41 0D", exit_end_of_input},
        {{"-unix", "-mac"}, "41 0A", "41 0D", exit_end_of_input},
        {{"-mac", "notes.txt"}, "41 0A", "41 0D", exit_end_of_input},
        {{"notes.txt"}, "41 0A", "41 0D 0A", exit_end_of_input},
        {{"--unix"}, "41 0A", "41 0D 0A", exit_end_of_input},
        {{"-unix "}, "41 0A", "41 0D 0A", exit_end_of_input},
        {{"--help"}, "41 0A", "41 0D 0A", exit_end_of_input},
        {{""}, "41 0A", "41 0D 0A", exit_end_of_input},
        // Look-alikes of option words, passed as UTF-8 (UTF-16 on Windows),
        // select nothing: only A-Z fold.
        {{"-un\u0131x"}, "41 0A", "41 0D 0A", exit_end_of_input},
        {{"-UN\u0130X"}, "41 0A", "41 0D 0A", exit_end_of_input},
        {{"\uFF0Dunix"}, "41 0A", "41 0D 0A", exit_end_of_input},
        {{"\uFF0D\uFF55\uFF4E\uFF49\uFF58"}, "41 0A", "41 0D 0A", exit_end_of_input},
        {{"-\uFF55\uFF4E\uFF49\uFF58"}, "41 0A", "41 0D 0A", exit_end_of_input},
        {{"\u2010mac"}, "41 0A", "41 0D 0A", exit_end_of_input},
        {{"\u2212mac"}, "41 0A", "41 0D 0A", exit_end_of_input},
        {{"-ma\u0107"}, "41 0A", "41 0D 0A", exit_end_of_input},
        {{"-m\u0101c"}, "41 0A", "41 0D 0A", exit_end_of_input},
        {{"-\uFF4Dac"}, "41 0A", "41 0D 0A", exit_end_of_input},
        {{"-unix", "-do\u017F"}, "41 0A", "41 0A", exit_end_of_input},
    };
    for (const CliCase& c : cases) {
        std::string shown;
        for (const std::string& arg : c.args) {
            shown += "[" + arg + "] ";
        }
        SCOPED_TRACE(shown + "input " + c.input);
        const ProgramRun run = run_program({.args = c.args, .input = from_hex(c.input)});
        EXPECT_EQ(to_hex(run.out), c.output);
        EXPECT_EQ(run.exit_status, c.exit_status);
        EXPECT_EQ(run.err, "");
    }
}

TEST(CliTest, PlainBytesPassThroughUnchanged) {
    std::vector<std::uint8_t> input;
    for (int b = 0; b < 256; ++b) {
        if (b != CR && b != LF && b != SUB) {
            input.push_back(static_cast<std::uint8_t>(b));
        }
    }
    for (const char* style : {"-dos", "-mac", "-unix"}) {
        const ProgramRun run = run_program({.args = {style}, .input = input});
        EXPECT_EQ(run.out, input) << style;
        EXPECT_EQ(run.exit_status, exit_end_of_input);
    }
}

// Larger than any read, with terminators straddling block boundaries, from
// every kind of input the program meets.
TEST(CliTest, LargeInputFromFilePipeAndPieces) {
    std::mt19937_64 rng(7);
    std::vector<std::uint8_t> input(3 * 1024 * 1024 + 17);
    for (std::uint8_t& b : input) {
        const auto roll = rng() % 64;
        b = roll == 0 ? CR : roll == 1 ? LF : static_cast<std::uint8_t>('a' + roll % 26);
    }
    // The same text already in style, which goes out from the input buffer.
    const std::vector<std::uint8_t> in_style = reference_convert(input, EolStyle::lf).out;
    for (const std::vector<std::uint8_t>* text :
         std::to_array({&std::as_const(input), &in_style})) {
        for (const auto kind : {InputKind::file, InputKind::pipe}) {
            const ProgramRun run =
                run_program({.args = {"-unix"}, .input = *text, .input_kind = kind});
            EXPECT_TRUE(run.out == in_style)
                << "got " << run.out.size() << " bytes, expected " << in_style.size();
            EXPECT_EQ(run.exit_status, exit_end_of_input);
            EXPECT_EQ(run.err, "");
        }
    }
    // A CR at the end of one read and its LF at the start of the next.
    const std::vector<std::uint8_t> small = from_hex("41 42 0D 0A 43 0D 0D 0A 0A 44 0D");
    for (const std::size_t piece : {1U, 2U, 3U}) {
        const ProgramRun run = run_program({.args = {"-mac"},
                                            .input = small,
                                            .input_kind = InputKind::pieces,
                                            .piece_size = piece});
        EXPECT_EQ(to_hex(run.out), "41 42 0D 43 0D 0D 0D 44 0D") << "pieces of " << piece;
        EXPECT_EQ(run.exit_status, exit_end_of_input);
    }
}

TEST(CliTest, SubLeavesTheRestOfASeekableInputUnread) {
    const std::vector<std::uint8_t> input = from_hex("41 0D 0A 1A 42 43");
    const ProgramRun run =
        run_program({.args = {"-unix"}, .input = input, .input_kind = InputKind::file});
    EXPECT_EQ(to_hex(run.out), "41 0A");
    EXPECT_EQ(run.exit_status, exit_sub);
    EXPECT_EQ(run.input_offset, 4);
}

// A device whose seeks succeed and stay at 0, as /dev/urandom's, has
// nothing to step back: its first SUB ends the run with 26, like a pipe's.
TEST(CliTest, SubInADeviceThatSeeksToZeroEndsWith26) {
    for (const char* output : {"", " >/dev/null"}) {
        SCOPED_TRACE(std::string("</dev/urandom") + output);
        ProgramOptions options;
        options.args = {"-unix"};
        options.wrapper = {"/bin/sh", "-c", std::string(R"("$0" "$@" </dev/urandom)") + output};
        const ProgramRun run = run_program(options);
        EXPECT_EQ(run.exit_status, exit_sub);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(std::count(run.out.begin(), run.out.end(), SUB), 0);
        EXPECT_EQ(std::count(run.out.begin(), run.out.end(), CR), 0);
    }
}

TEST(CliTest, IoErrorsAreReportedWithStatus74) {
    ProgramOptions to_full;
    to_full.input = from_hex("41 0A");
    to_full.output_kind = OutputKind::dev_full;
    const ProgramRun full = run_program(to_full);
    EXPECT_EQ(full.exit_status, exit_io_error);
    EXPECT_EQ(full.err, "eolconv: write error: No space left on device\n");

    ProgramOptions no_input;
    no_input.input_kind = InputKind::closed;
    const ProgramRun closed = run_program(no_input);
    EXPECT_EQ(closed.exit_status, exit_io_error);
    EXPECT_EQ(closed.err, "eolconv: read error: Bad file descriptor\n");

    ProgramOptions from_directory;
    from_directory.input_kind = InputKind::directory;
    const ProgramRun directory = run_program(from_directory);
    EXPECT_EQ(directory.exit_status, exit_io_error);
    EXPECT_EQ(directory.err, "eolconv: read error: Is a directory\n");
    EXPECT_TRUE(directory.out.empty());
}

// A file system that reports a write error only when the output is closed:
// the output is all there, yet the run must not end as a success.
TEST(CliTest, ErrorAtCloseOfStandardOutputEndsWith74) {
    for (const auto& [input, output] :
         {std::pair{"41 0D 0A 42", "41 0A 42"}, std::pair{"41 0D 1A 42", "41 0A"}}) {
        SCOPED_TRACE(input);
        ProgramOptions options;
        options.args = {"-unix"};
        options.input = from_hex(input);
        options.stdout_close_error = EDQUOT;
        const ProgramRun run = run_program(options);
        if (run.exit_status == stdout_close_unavailable) {
            GTEST_SKIP() << "the system refuses a seccomp filter here (qemu-user does)";
        }
        EXPECT_EQ(run.exit_status, exit_io_error);
        EXPECT_EQ(run.err, "eolconv: write error: Disk quota exceeded\n");
        EXPECT_EQ(to_hex(run.out), output);
    }
}

struct ClosedOutputCase {
    const char* input;  // hex
    int exit_status;
    const char* err;
};

// Started with no standard output, a run that has nothing to write ends as
// it would with one, silent: closing what was never open at the end is no
// error. The first byte it has to write fails.
TEST(CliTest, NoStandardOutputFailsOnlyAtTheFirstWrite) {
    for (const ClosedOutputCase& c :
         {ClosedOutputCase{"", exit_end_of_input, ""}, ClosedOutputCase{"1A 41 0A", exit_sub, ""},
          ClosedOutputCase{"41 0A", exit_io_error,
                           "eolconv: write error: Bad file descriptor\n"}}) {
        SCOPED_TRACE(c.input);
        ProgramOptions options;
        options.input = from_hex(c.input);
        options.wrapper = {"/bin/sh", "-c", R"("$0" "$@" >&-)"};
        ProgramRun run = run_program(options);
        EXPECT_EQ(run.exit_status, c.exit_status);
        // The same line from eolconv.exe under wine ends in CR LF.
        std::erase(run.err, '\r');
        EXPECT_EQ(run.err, c.err);
        EXPECT_TRUE(run.out.empty());
    }
}

// The program run by a shell script, "$0" "$@" standing for it; @F@, @G@
// and @S@ in the script are replaced by the paths of three scratch files.
struct ShellRun {
    ProgramRun run;
    std::vector<std::uint8_t> f, g, s;
};
ShellRun run_in_shell(std::string script, const std::vector<std::string>& args,
                      const std::vector<std::uint8_t>& f_bytes) {
    const ScratchFile f(f_bytes);
    const ScratchFile g({});
    const ScratchFile s({});
    for (const auto& [name, path] :
         {std::pair{"@F@", &f.path}, {"@G@", &g.path}, {"@S@", &s.path}}) {
        for (std::size_t at = script.find(name); at != std::string::npos;
             at = script.find(name, at + path->size())) {
            script.replace(at, 3, *path);
        }
    }
    ShellRun result;
    ProgramOptions options;
    options.args = args;
    options.wrapper = {"/bin/sh", "-c", script};
    result.run = run_program(options);
    result.f = f.bytes();
    result.g = g.bytes();
    result.s = s.bytes();
    return result;
}

EolStyle style_named(std::string_view style) {
    return style == "-mac" ? EolStyle::cr : style == "-unix" ? EolStyle::lf : EolStyle::crlf;
}

struct SameFileCase {
    const char* script;
    const char* file;  // hex
    int exit_status;
    bool refused;
};

// A run whose input and output are one file would read back what it writes
// and grow the file until the disk is full: it writes nothing, says so and
// ends with 64, in every style. With nothing left to read, or two files,
// the run is ordinary.
TEST(CliTest, InputFileIsOutputFile) {
    const auto cases = std::to_array<SameFileCase>({
        {R"("$0" "$@" <@F@ >>@F@)", "41 0D 0A 42 0A 43 0D", 64, true},
        {R"("$0" "$@" <@F@ 1<>@F@)", "41 0D 0A 42 0A 43 0D", 64, true},
        {R"(exec 3<@F@; cat <&3 >/dev/null; "$0" "$@" <&3 >>@F@)", "41 0D 0A", exit_end_of_input,
         false},
        {R"("$0" "$@" <@F@ >>@F@)", "", exit_end_of_input, false},
        {R"("$0" "$@" <@F@ >@G@)", "41 0D 0A 42 0A 43 0D", exit_end_of_input, false},
    });
    for (const SameFileCase& c : cases) {
        for (const char* style : {"-dos", "-mac", "-unix"}) {
            SCOPED_TRACE(std::string(c.script) + " " + style + ", file " + c.file);
            const std::vector<std::uint8_t> file = from_hex(c.file);
            // A run that did read its own output ends at the size limit
            // (SIGXFSZ) instead of filling the disk.
            const ShellRun shell =
                run_in_shell(std::string("ulimit -f 64; ") + c.script, {style}, file);
            EXPECT_EQ(shell.run.exit_status, c.exit_status);
            EXPECT_EQ(shell.run.err, c.refused ? "eolconv: input file is output file\n" : "");
            EXPECT_TRUE(shell.run.out.empty());
            EXPECT_EQ(to_hex(shell.f), c.file) << "the file changed";
            const bool to_g = std::string_view(c.script).find("@G@") != std::string_view::npos;
            EXPECT_EQ(shell.g, to_g ? reference_convert(file, style_named(style)).out
                                    : std::vector<std::uint8_t>{});
        }
    }
}

// A socket or a terminal as both standard input and output is one object,
// yet what the program writes goes to the other end and never comes back as
// input: only a regular file reads back its own output. The run converts.
TEST(CliTest, SocketOrTerminalAsInputAndOutputConverts) {
    const std::vector<std::uint8_t> input = from_hex("61 0D 0A 62 0D 0A");
    std::string no_terminal;
    for (TwoEnds (*const make)() : {socket_ends, terminal_ends}) {
        TwoEnds ends = make();
        SCOPED_TRACE(make == terminal_ends ? "terminal" : "socket");
        if (ends.ours < 0) {
            ASSERT_EQ(make, terminal_ends) << ends.why_not;
            no_terminal = ends.why_not;
            continue;
        }
        ASSERT_EQ(write(ends.ours, input.data(), input.size()), static_cast<ssize_t>(input.size()));
        end_input(ends);
        ProgramOptions options;
        options.args = {"-unix"};
        options.stdio_fd = ends.theirs;
        const ProgramRun run = run_program(options);
        EXPECT_EQ(to_hex(close_theirs_and_read(ends)), "61 0A 62 0A");
        EXPECT_EQ(run.exit_status, exit_end_of_input);
        EXPECT_EQ(run.err, "");
        close_both(ends);
    }
    if (!no_terminal.empty()) {
        GTEST_SKIP() << "the socket converted; " << no_terminal;
    }
}

// Two fresh tmpfs mounts number their first files alike: the same inode
// number on two file systems is two files, and the run converts as usual.
// Mounted by root in a mount namespace of the run's own (unshare -m), which
// takes the mounts with it when it ends.
TEST(CliTest, SameInodeNumberOnAnotherFileSystemConverts) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "mounting tmpfs needs root";
    }
    const ScratchMountPoints points;
    const std::string script = "d=" + points.dir + "\n" + R"(
mount -t tmpfs tmpfs "$d/a" && mount -t tmpfs tmpfs "$d/b" || exit 90
printf 'A\r\nB\rC\n' >"$d/a/f" && : >"$d/b/f" || exit 90
i=$(stat -c %i "$d/a/f") j=$(stat -c %i "$d/b/f")
[ "$i" = "$j" ] || { echo "inode numbers $i and $j" >&2; exit 91; }
"$0" "$@" <"$d/a/f" >>"$d/b/f"
status=$?
cat "$d/b/f"
exit $status)";
    ProgramOptions options;
    options.args = {"-unix"};
    options.wrapper = {"unshare", "-m", "/bin/sh", "-c", script};
    const ProgramRun run = run_program(options);
    if (run.exit_status == 127 && run.err.empty()) {
        const char* const ci = std::getenv("CI");
        ASSERT_FALSE(ci != nullptr && std::string(ci) == "true") << "unshare not found";
        GTEST_SKIP() << "unshare not found (util-linux)";
    }
    if (run.exit_status == 90 || run.exit_status == 91 || run.err.starts_with("unshare:")) {
        GTEST_SKIP() << "no two files with the same inode number: " << run.err;
    }
    EXPECT_EQ(to_hex(run.out), "41 0A 42 0A 43 0A");
    EXPECT_EQ(run.exit_status, exit_end_of_input);
    EXPECT_EQ(run.err, "");
}

ProgramRun run_with_kernel(const std::string& kernel) {
    ProgramOptions options;
    options.args = {"-unix"};
    options.input = from_hex("41 0D 0A 42 0D 43 0A");
    options.wrapper = {"env", "EOLCONV_KERNEL=" + kernel};
    return run_program(options);
}

// EOLCONV_KERNEL forces a kernel: each the program says this CPU runs gives
// the same bytes; any other name, a known one this CPU lacks included, is
// refused with one line and 64 before anything is read or written. Empty is
// unset.
TEST(CliTest, KernelFromTheEnvironment) {
    ProgramRun refused = run_with_kernel("bogus");
    std::erase(refused.err, '\r');  // Windows' standard error ends its lines with CR LF
    const std::string lead = "eolconv: EOLCONV_KERNEL=bogus: no such kernel on this CPU; it runs ";
    ASSERT_TRUE(refused.err.starts_with(lead)) << refused.err;
    ASSERT_TRUE(refused.err.ends_with("\n")) << refused.err;
    const std::string list = refused.err.substr(lead.size(), refused.err.size() - lead.size() - 1);
    std::vector<std::string> runs;
    for (std::size_t at = 0; at <= list.size();) {
        const std::size_t space = std::min(list.find(' ', at), list.size());
        runs.push_back(list.substr(at, space - at));
        at = space + 1;
    }
    EXPECT_NE(std::find(runs.begin(), runs.end(), "scalar"), runs.end()) << list;

    for (const std::string kernel :
         {"", "scalar", "sse2", "avx2", "avx512", "neon", "bogus", "Scalar", "scalar "}) {
        SCOPED_TRACE("EOLCONV_KERNEL=" + kernel);
        ProgramRun run = run_with_kernel(kernel);
        std::erase(run.err, '\r');
        if (kernel.empty() || std::find(runs.begin(), runs.end(), kernel) != runs.end()) {
            EXPECT_EQ(to_hex(run.out), "41 0A 42 0A 43 0A");
            EXPECT_EQ(run.exit_status, exit_end_of_input);
            EXPECT_EQ(run.err, "");
        } else {
            EXPECT_EQ(run.out.size(), 0U);
            EXPECT_EQ(run.exit_status, exit_usage);
            std::string line = "eolconv: EOLCONV_KERNEL=" + kernel;
            line += ": no such kernel on this CPU; it runs ";
            line += list;
            line += "\n";
            EXPECT_EQ(run.err, line);
        }
    }
}

// The reader of a pipe gets the bytes that were read and converted, however
// the input file changes once the program has ended: truncated, as a log
// rotated by copying and truncating it, or rewritten in place.
TEST(CliTest, OutputStaysWhatWasReadWhenTheFileChangesAfterwards) {
    // 1 MiB already in -unix style, which the enlarged output pipe holds whole
    // while its reader waits.
    std::vector<std::uint8_t> text = make_text(std::size_t{1} << 20, 14);
    std::replace(text.begin(), text.end(), CR, LF);
    const std::pair<const char*, const char*> cases[] = {
        {"truncated", "truncate -s 100 @F@"},
        {"rewritten", R"(printf 'X\r\nY\r' | dd of=@F@ conv=notrunc 2>/dev/null)"},
    };
    for (const auto& [name, change] : cases) {
        SCOPED_TRACE(name);
        const std::string script =
            std::string(R"(( "$0" "$@" <@F@; echo $? >@S@; )") + change + "; ) | (sleep 0.5; cat)";
        const ShellRun shell = run_in_shell(script, {"-unix"}, text);
        EXPECT_EQ(to_hex(shell.s), "32 35 35 0A") << "eolconv's status";
        EXPECT_EQ(shell.run.exit_status, 0);
        EXPECT_EQ(std::count(shell.run.out.begin(), shell.run.out.end(), 0), 0);
        EXPECT_EQ(std::count(shell.run.out.begin(), shell.run.out.end(), CR), 0);
        EXPECT_TRUE(shell.run.out == text)
            << "got " << shell.run.out.size() << " bytes, expected " << text.size();
    }
}

struct DescriptorCase {
    const char* name;
    InputKind input_kind;
    bool in_style;  // the input needs no change: it goes out as read
    bool nonblocking_input;
    bool nonblocking_output;
    std::size_t output_piece;  // a slow reader when nonzero
};

// Descriptors as a parent may hand them over: EAGAIN is waited out, never
// taken for the end of input or an error; short reads and writes lose nothing.
TEST(CliFaultTest, HostileDescriptorsGiveIdenticalOutput) {
    const std::vector<std::uint8_t> input = make_text(std::size_t{1024} * 1024 + 7, 11);
    const std::vector<std::uint8_t> expected = reference_convert(input, EolStyle::crlf).out;
    const auto cases = std::to_array<DescriptorCase>({
        {"non-blocking input fed in pieces", InputKind::pieces, false, true, false, 0},
        {"slow reader", InputKind::pipe, false, false, false, 16384},
        {"non-blocking output, slow reader", InputKind::pipe, false, false, true, 16384},
        {"both non-blocking", InputKind::pieces, false, true, true, 16384},
        {"file in style, slow reader", InputKind::file, true, false, false, 16384},
        {"file in style, non-blocking output, slow reader", InputKind::file, true, false, true,
         16384},
    });
    for (const DescriptorCase& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramOptions options;
        options.input = c.in_style ? expected : input;
        options.input_kind = c.input_kind;
        options.piece_size = 16384;
        options.piece_pause = std::chrono::milliseconds(1);
        options.nonblocking_input = c.nonblocking_input;
        options.nonblocking_output = c.nonblocking_output;
        options.output_piece = c.output_piece;
        options.output_pause = std::chrono::milliseconds(c.output_piece != 0 ? 1 : 0);
        const ProgramRun run = run_program(options);
        EXPECT_TRUE(run.out == expected)
            << "got " << run.out.size() << " bytes, expected " << expected.size();
        EXPECT_EQ(run.exit_status, exit_end_of_input);
        EXPECT_EQ(run.err, "");
    }
}

struct RefusedWriteCase {
    const char* name;
    InputKind input_kind;
    bool in_style;  // the input needs no change: it goes out as read
    OutputKind output_kind;
    std::size_t output_limit;
    int signal;
    const char* message;  // where the signal is ignored
    bool fills_limit;     // the output is exactly output_limit bytes
};

// An output that refuses more ends the run: by its signal, as any filter,
// without a message, or, where the parent left the signal ignored, by a
// write error. What came out before is a true prefix of the converted input.
TEST(CliFaultTest, RefusedWriteEndsTheRun) {
    const std::vector<std::uint8_t> input = make_text(std::size_t{4} * 1024 * 1024, 12);
    const std::vector<std::uint8_t> expected = reference_convert(input, EolStyle::crlf).out;
    const auto cases = std::to_array<RefusedWriteCase>({
        {"reader goes away", InputKind::pipe, false, OutputKind::reader_leaves, 1, SIGPIPE,
         "eolconv: write error: Broken pipe\n", false},
        {"reader of a file in style goes away", InputKind::file, true, OutputKind::reader_leaves, 1,
         SIGPIPE, "eolconv: write error: Broken pipe\n", false},
        {"file-size limit", InputKind::pipe, false, OutputKind::limited_file, 100000, SIGXFSZ,
         "eolconv: write error: File too large\n", true},
    });
    for (const RefusedWriteCase& c : cases) {
        for (const bool ignored : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (ignored ? ", signal ignored" : ""));
            ProgramOptions options;
            options.input = c.in_style ? expected : input;
            options.input_kind = c.input_kind;
            options.output_kind = c.output_kind;
            options.output_limit = c.output_limit;
            options.sigpipe_ignored = ignored;
            options.sigxfsz_ignored = ignored;
            const ProgramRun run = run_program(options);
            if (ignored) {
                EXPECT_EQ(run.signal, 0);
                EXPECT_EQ(run.exit_status, exit_io_error);
                EXPECT_EQ(run.err, c.message);
            } else {
                EXPECT_EQ(run.signal, c.signal);
                EXPECT_EQ(run.err, "");
            }
            ASSERT_LT(run.out.size(), expected.size());
            EXPECT_TRUE(std::equal(run.out.begin(), run.out.end(), expected.begin()));
            if (c.fills_limit) {
                EXPECT_EQ(run.out.size(), c.output_limit);
            }
        }
    }
}

// `{ eolconv -unix; cat; } < file`: the program reads the file in blocks,
// yet what follows the SUB is left for the next reader, byte for byte.
// Text already in style before the SUB goes out in whole blocks as read.
TEST(CliFaultTest, NextReaderOfTheFileGetsTheRestAfterSub) {
    const std::vector<std::uint8_t> rest = from_hex("42 0D 0A 1A 0D 43");
    const std::pair<std::size_t, bool> cases[] = {
        {0, false}, {5, false}, {300001, false}, {1000001, true}};
    for (const auto& [sub_at, in_style] : cases) {
        SCOPED_TRACE("SUB at " + std::to_string(sub_at) + (in_style ? " after text in style" : ""));
        std::vector<std::uint8_t> input = make_text(sub_at, 13);
        if (in_style) {
            std::replace(input.begin(), input.end(), CR, LF);
        }
        std::vector<std::uint8_t> expected = reference_convert(input, EolStyle::lf).out;
        input.push_back(SUB);
        input.insert(input.end(), rest.begin(), rest.end());
        expected.insert(expected.end(), rest.begin(), rest.end());

        ProgramOptions options;
        options.wrapper = {"/bin/sh", "-c", R"({ "$0" "$@"; cat; })"};
        options.args = {"-unix"};
        options.input = input;
        options.input_kind = InputKind::file;
        const ProgramRun run = run_program(options);
        EXPECT_TRUE(run.out == expected)
            << "got " << run.out.size() << " bytes, expected " << expected.size();
        EXPECT_EQ(run.exit_status, 0);
        EXPECT_EQ(run.err, "");
    }
}

struct PipeSizeCase {
    const char* name;
    int in_before;  // 0: as the system makes it
    int in_after;
    int out_after;
};

// Between two pipes, as in `cat F | eolconv | cat`: the program grows both
// (a pipe of 64 KiB makes the program before it block every 64 KiB) and
// never shrinks one that its caller made larger. The pipes outlive the
// program here, as our ends stay open, so their sizes can be read after it.
// A suite of its own: Windows pipes keep their size, and the run of the CLI
// suites against eolconv.exe under wine takes CliTest and CliFaultTest only.
TEST(CliPipeTest, GrowsItsPipesButNeverShrinksThem) {
    constexpr int block = 256 * 1024;
    constexpr int mib = 1024 * 1024;
    const PipeSizeCase cases[] = {
        {"pipes as the system makes them", 0, block, mib},
        {"input pipe one page", 4096, block, mib},
        {"input pipe made larger by the caller", mib, mib, mib},
    };
    const std::vector<std::uint8_t> input = from_hex("41 0D 0A 42 0A 43 0D");
    const std::vector<std::uint8_t> expected = from_hex("41 0A 42 0A 43 0A");
    const std::vector<std::string> command = program_command();
    for (const PipeSizeCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::array<int, 2> in_pipe{};
        std::array<int, 2> out_pipe{};
        ASSERT_EQ(pipe(in_pipe.data()), 0);
        ASSERT_EQ(pipe(out_pipe.data()), 0);
        if (c.in_before != 0) {
            ASSERT_EQ(fcntl(in_pipe[1], F_SETPIPE_SZ, c.in_before), c.in_before);
        }
        std::vector<std::string> words = command;
        words.emplace_back("-unix");
        std::vector<char*> argv;
        argv.reserve(words.size() + 1);
        for (std::string& word : words) {
            argv.push_back(word.data());
        }
        argv.push_back(nullptr);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            dup2(in_pipe[0], 0);
            dup2(out_pipe[1], 1);
            for (const int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1]}) {
                close(fd);
            }
            execvp(argv[0], argv.data());
            _exit(127);
        }
        // Our read end of the input stays open: the program still sees the
        // end of input once the only writer is gone.
        close(out_pipe[1]);
        ASSERT_EQ(write(in_pipe[1], input.data(), input.size()),
                  static_cast<ssize_t>(input.size()));
        close(in_pipe[1]);
        int wait_status = 0;
        ASSERT_EQ(waitpid(pid, &wait_status, 0), pid);
        std::vector<std::uint8_t> out(64);
        const ssize_t got = read(out_pipe[0], out.data(), out.size());
        out.resize(static_cast<std::size_t>(std::max<ssize_t>(got, 0)));

        EXPECT_TRUE(WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == exit_end_of_input);
        EXPECT_EQ(out, expected);
        EXPECT_EQ(fcntl(in_pipe[0], F_GETPIPE_SZ), c.in_after);
        EXPECT_EQ(fcntl(out_pipe[0], F_GETPIPE_SZ), c.out_after);
        close(in_pipe[0]);
        close(out_pipe[0]);
    }
}

}  // namespace
}  // namespace eolconv::testing
