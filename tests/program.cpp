/*
 * Starts the built program with its standard streams wired as ProgramOptions asks, feeds its
 * input, collects what it writes, and reports how it ended. run_program opens every descriptor in
 * the parent, then forks. The child moves them onto 0, 1 and 2, sets signal dispositions, the file
 * size limit and the optional close filter, then execs. The parent feeds the input pipe from one
 * thread and drains standard error on another while it reads standard output itself, so no full
 * pipe can stall the child. Only once all streams have ended does it reap the child and read back
 * a file input's offset or a limited output file.
 */
#include "program.h"

#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace eolconv::testing {
namespace {

// errno is read when the message is built, so call this right after the system call whose failure
// it reports.
void check(bool ok, const char* what) {
    if (!ok) {
        throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
    }
}

// A temporary regular file holding `bytes`, opened for reading.
int make_input_file(const std::vector<std::uint8_t>& bytes) {
    char path[] = "/tmp/eolconv-test-XXXXXX";
    const int fd = mkstemp(path);
    check(fd >= 0, "mkstemp");
    // Unlinked at once, the file lives only through descriptors, including the child's copy, and
    // goes away when the last one closes.
    unlink(path);
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        check(n > 0, "write temporary file");
        done += static_cast<std::size_t>(n);
    }
    // Rewinds so the child reads from the first byte; the same helper with no bytes also makes the
    // empty limited output file.
    check(lseek(fd, 0, SEEK_SET) == 0, "lseek");
    return fd;
}

void drain(int fd, std::vector<std::uint8_t>& into) {
    std::uint8_t buf[65536];
    for (;;) {
        // Ends on end of file and also on any error but EINTR; EAGAIN from a nonblocking
        // descriptor ends it just as quietly.
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n > 0) {
            into.insert(into.end(), buf, buf + n);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        return;
    }
}

void set_nonblocking(int fd) {
    // The flag sits on the open file description, which the child shares after dup2, so the
    // program sees it on its own descriptor.
    check(fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK) == 0, "fcntl O_NONBLOCK");
}

// Takes the program's output as the options say: all of it as it comes, in
// small pieces with pauses, or up to a limit before closing the pipe.
void read_output(int fd, const ProgramOptions& options, std::vector<std::uint8_t>& into) {
    std::vector<std::uint8_t> buf(65536);
    // The min in the read below caps a larger output_piece at the 65536-byte buffer.
    const std::size_t piece = options.output_piece != 0 ? options.output_piece : buf.size();
    for (;;) {
        // The limit is checked before each read, so more than output_limit may be taken: with a
        // limit of 10 and reads of 8, it returns holding 16 bytes.
        if (options.output_kind == OutputKind::reader_leaves &&
            into.size() >= options.output_limit) {
            return;
        }
        const ssize_t n = read(fd, buf.data(), std::min(piece, buf.size()));
        if (n > 0) {
            into.insert(into.end(), buf.begin(), buf.begin() + n);
            std::this_thread::sleep_for(options.output_pause);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        return;
    }
}

// Makes every close of descriptor 1 fail with `error` from here on, across
// exec: a filter on the system call, whose number and arguments are the
// running architecture's own. False where the system refuses the filter.
bool fail_stdout_close(int error) {
    // The low half of the first argument, a 64-bit word.
    constexpr std::uint32_t first_argument =
        offsetof(seccomp_data, args) + (std::endian::native == std::endian::big ? 4 : 0);
    // Loads the call number; if it is not close, jumps 3 past the next instruction to allow. It
    // then loads the first argument's low word, and if that is not 1, skips to allow; otherwise it
    // returns the errno.
    std::array<sock_filter, 6> code{{
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_close, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, first_argument),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 1, 0, 1),
        BPF_STMT(BPF_RET | BPF_K,
                 SECCOMP_RET_ERRNO | (static_cast<std::uint32_t>(error) & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    }};
    const sock_fprog program{static_cast<unsigned short>(code.size()), code.data()};
    // Without PR_SET_NO_NEW_PRIVS an unprivileged process may not install a filter; the filter
    // then survives exec.
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

}  // namespace

std::vector<std::string> program_command() {
    std::vector<std::string> command;
    const char* custom = std::getenv("EOLCONV_TEST_COMMAND");
    // An empty variable counts as unset. Splitting on ';' turns "a;b" into "a" and "b", and "a;"
    // into "a" and an empty word.
    const std::string words = custom != nullptr && *custom != '\0' ? custom : EOLCONV_PROGRAM;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = words.find(';', start);
        command.push_back(words.substr(start, end - start));
        if (end == std::string::npos) {
            return command;
        }
        start = end + 1;
    }
}

ProgramRun run_program(const ProgramOptions& options) {
    int out_pipe[2] = {-1, -1};
    int err_pipe[2] = {-1, -1};
    check(pipe(out_pipe) == 0 && pipe(err_pipe) == 0, "pipe");

    // With a shared descriptor the input switch takes the closed case, so no input is prepared,
    // and in_fd already holds stdio_fd.
    const bool shared = options.stdio_fd >= 0;
    int in_fd = shared ? options.stdio_fd : -1;
    int feed_fd = -1;  // our end of the input pipe
    switch (shared ? InputKind::closed : options.input_kind) {
        case InputKind::pipe:
        case InputKind::pieces: {
            int in_pipe[2];
            check(pipe(in_pipe) == 0, "pipe");
            in_fd = in_pipe[0];
            feed_fd = in_pipe[1];
            if (options.nonblocking_input) {
                set_nonblocking(in_fd);
            }
            break;
        }
        case InputKind::file:
            in_fd = make_input_file(options.input);
            break;
        case InputKind::directory:
            in_fd = open("/", O_RDONLY | O_DIRECTORY);
            check(in_fd >= 0, "open /");
            break;
        case InputKind::closed:
            break;
    }
    // The output pipe is made even when unused; once both processes close its write end,
    // read_output sees end of file at once.
    int out_fd = out_pipe[1];
    if (shared) {
        out_fd = options.stdio_fd;
    } else if (options.output_kind == OutputKind::dev_full) {
        out_fd = open("/dev/full", O_WRONLY);
        check(out_fd >= 0, "open /dev/full");
    } else if (options.output_kind == OutputKind::limited_file) {
        out_fd = make_input_file({});
    }
    if (options.nonblocking_output && !shared) {
        set_nonblocking(out_fd);
    }

    std::vector<std::string> command = options.wrapper;
    const std::vector<std::string> program = program_command();
    command.insert(command.end(), program.begin(), program.end());
    command.insert(command.end(), options.args.begin(), options.args.end());
    std::vector<char*> argv;
    argv.reserve(command.size() + 1);
    // argv points into the strings of command, which must stay alive until execvp.
    for (std::string& word : command) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);

    // Our feeder may write to a pipe the program has stopped reading.
    (void)std::signal(SIGPIPE, SIG_IGN);
    const pid_t pid = fork();
    check(pid >= 0, "fork");
    if (pid == 0) {
        if (in_fd >= 0) {
            dup2(in_fd, 0);
        } else {
            // With nothing on descriptor 0 the program runs with no standard input at all.
            close(0);
        }
        dup2(out_fd, 1);
        dup2(err_pipe[1], 2);
        // An ignored signal stays ignored across exec: hand over what was asked for.
        (void)std::signal(SIGPIPE, options.sigpipe_ignored ? SIG_IGN : SIG_DFL);
        (void)std::signal(SIGXFSZ, options.sigxfsz_ignored ? SIG_IGN : SIG_DFL);
        if (!shared && options.output_kind == OutputKind::limited_file) {
            // Soft and hard limits alike; a write beyond output_limit raises SIGXFSZ, or fails
            // with EFBIG when that signal is ignored.
            const rlimit limit{options.output_limit, options.output_limit};
            (void)setrlimit(RLIMIT_FSIZE, &limit);
        }
        // Drops the child's copies of the pipe ends, so each pipe ends as soon as the parent's and
        // the program's own ends close.
        for (int fd = 3; fd < 256; ++fd) {
            close(fd);
        }
        // Exit status 125 lets a test tell a refused filter apart from the program's own failures.
        if (options.stdout_close_error != 0 && !fail_stdout_close(options.stdout_close_error)) {
            _exit(stdout_close_unavailable);
        }
        execvp(argv[0], argv.data());
        // 127 is the shell's status for a command that could not be run.
        _exit(127);
    }
    // A file's offset is shared with the child: keep it to see where reading stopped.
    if (in_fd >= 0 && !shared && options.input_kind != InputKind::file) {
        close(in_fd);
    }
    close(out_pipe[1]);
    close(err_pipe[1]);
    // Closes the parent's /dev/full descriptor; the limited file is kept so its contents can be
    // read back.
    if (out_fd != out_pipe[1] && !shared && options.output_kind != OutputKind::limited_file) {
        close(out_fd);
    }

    ProgramRun run;
    std::thread feeder;
    if (feed_fd >= 0) {
        // options is taken by reference, which holds because the thread is joined before
        // run_program returns.
        feeder = std::thread([&options, feed_fd] {
            const std::size_t piece =
                options.input_kind == InputKind::pieces ? options.piece_size : options.input.size();
            std::size_t done = 0;
            while (done < options.input.size()) {
                const std::size_t size = std::min(piece, options.input.size() - done);
                const ssize_t n = write(feed_fd, options.input.data() + done, size);
                if (n < 0) {
                    if (errno == EINTR) {
                        continue;
                    }
                    // A write to a pipe with no reader fails with EPIPE rather than killing the
                    // parent, since SIGPIPE is ignored above.
                    break;  // the program stopped reading, at a SUB
                }
                done += static_cast<std::size_t>(n);
                if (options.input_kind == InputKind::pieces) {
                    std::this_thread::sleep_for(options.piece_pause);
                }
            }
            // Closing the write end is what gives the program end of file on its input.
            close(feed_fd);
        });
    }
    std::vector<std::uint8_t> err_bytes;
    // Without this thread, a program filling the error pipe would block while the parent waits on
    // standard output.
    std::thread err_reader([&] { drain(err_pipe[0], err_bytes); });
    read_output(out_pipe[0], options, run.out);
    // For reader_leaves, closing here is what makes the program's further writes fail.
    close(out_pipe[0]);
    err_reader.join();
    if (feeder.joinable()) {
        feeder.join();
    }
    close(err_pipe[0]);
    run.err.assign(err_bytes.begin(), err_bytes.end());

    int status = 0;
    // Reaps only after every stream has ended; EINTR is retried and any other error throws.
    while (waitpid(pid, &status, 0) < 0) {
        check(errno == EINTR, "waitpid");
    }
    if (!shared && options.input_kind == InputKind::file) {
        // The offset is shared with the child, so it shows how far the program read, for example
        // up to a SUB.
        run.input_offset = lseek(in_fd, 0, SEEK_CUR);
        close(in_fd);
    }
    if (!shared && options.output_kind == OutputKind::limited_file) {
        // The child's writes moved the shared offset to the end, so rewind before reading the
        // output back.
        check(lseek(out_fd, 0, SEEK_SET) == 0, "lseek");
        drain(out_fd, run.out);
        close(out_fd);
    }
    // A program killed by a signal leaves exit_status at -1 and sets signal instead.
    if (WIFEXITED(status)) {
        run.exit_status = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        run.signal = WTERMSIG(status);
    }
    return run;
}

}  // namespace eolconv::testing
