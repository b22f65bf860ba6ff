// The read-convert-write loop and the POSIX I/O layer under the faults a
// pipeline can hand them: reads and writes that fail midway, descriptors in
// non-blocking mode, signals that interrupt blocked calls, short reads and
// short writes.
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "filter.h"
#include "hex.h"
#include "io/error_line.h"
#include "kernels/kernel.h"
#include "reference.h"
#include "sample_text.h"
#include "scratch_file.h"
#include "two_ends.h"

// A fake descriptor under the POSIX layer: writev on the descriptor named
// here takes at most `cap` bytes a call, or nothing at all when `cap` is 0;
// every other descriptor gets the real system call.
namespace eolconv::testing {
struct FakeWritev {
    int fd = -1;
    std::size_t cap = 0;
    int calls = 0;
    std::vector<std::uint8_t> taken;
};
FakeWritev fake_writev;  // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)
}  // namespace eolconv::testing

// NOLINTNEXTLINE(readability-inconsistent-declaration-parameter-name)
extern "C" ssize_t writev(int fd, const iovec* parts, int count) {
    using eolconv::testing::fake_writev;
    if (fd != fake_writev.fd) {
        return syscall(SYS_writev, fd, parts, count);
    }
    ++fake_writev.calls;
    if (fake_writev.cap == 0) {
        // A loop that retries for ever meets a hard error here instead of hanging the test.
        if (fake_writev.calls > 1000) {
            errno = EBADF;
            return -1;
        }
        return 0;
    }
    std::size_t room = fake_writev.cap;
    for (int i = 0; i < count && room > 0; ++i) {
        const auto* const bytes = static_cast<const std::uint8_t*>(parts[i].iov_base);
        const std::size_t take = std::min(room, parts[i].iov_len);
        fake_writev.taken.insert(fake_writev.taken.end(), bytes, bytes + take);
        room -= take;
    }
    return static_cast<ssize_t>(fake_writev.cap - room);
}

namespace eolconv::testing {
namespace {

constexpr std::size_t never = std::numeric_limits<std::size_t>::max();

StyleRoutines to_dos() {
    return routines_for(best_kernel(), EolStyle::crlf);
}

// Streams held in memory, with a read or a write that fails at a chosen
// offset. The loop hands these routines only a descriptor, so they keep
// their state here; each test starts by resetting it.
struct FakeStreams {
    std::span<const std::uint8_t> input;
    std::size_t read_offset = 0;
    std::size_t read_fails_at = never;   // input offset where reading fails
    std::size_t write_fails_at = never;  // output offset where writing fails
    std::vector<std::uint8_t> written;
    std::vector<std::string> reports;
    int calls_after_report = 0;
};
FakeStreams fake;

io::ReadResult fake_read(int /*fd*/, std::span<std::uint8_t> buf) {
    fake.calls_after_report += fake.reports.empty() ? 0 : 1;
    if (fake.read_offset == fake.read_fails_at) {
        return {0, EIO};
    }
    // Reads of odd sizes, never past the failure point.
    const std::size_t limit = std::min(fake.read_fails_at, fake.input.size());
    const std::size_t size = std::min({buf.size(), limit - fake.read_offset, std::size_t{70001}});
    std::copy_n(fake.input.begin() + static_cast<std::ptrdiff_t>(fake.read_offset), size,
                buf.begin());
    fake.read_offset += size;
    return {size, 0};
}

int fake_write(int /*fd*/, std::span<const std::uint8_t> head, std::span<const std::uint8_t> tail) {
    fake.calls_after_report += fake.reports.empty() ? 0 : 1;
    for (const std::span<const std::uint8_t> data : {head, tail}) {
        const std::size_t room =
            fake.write_fails_at == never ? data.size() : fake.write_fails_at - fake.written.size();
        // Like a disk that fills up: what fits is written, then the call fails.
        const std::size_t size = std::min(room, data.size());
        fake.written.insert(fake.written.end(), data.begin(),
                            data.begin() + static_cast<std::ptrdiff_t>(size));
        if (size < data.size()) {
            return EIO;
        }
    }
    return 0;
}

void fake_report(const char* what, int error) {
    fake.reports.push_back(std::string(what) + ": " + std::strerror(error));
}

// The loop's routines with the fakes for reads, writes and reports.
FilterIo faulty_io(void (*report)(const char*, int) = fake_report) {
    FilterIo io;
    io.read_some = fake_read;
    io.write_all = fake_write;
    io.report_error = report;
    // The descriptors are not real: nothing to compare or enlarge.
    io.reads_own_output = [](int /*in_fd*/, int /*out_fd*/) { return false; };
    io.enlarge_pipe = [](int /*fd*/, std::size_t /*size*/) {};
    return io;
}

struct MidStreamFault {
    const char* name;
    std::size_t read_fails_at;
    std::size_t write_fails_at;
};

// Mixed text, and the same text already in CR LF, which the loop sends on
// from its input buffer rather than converting.
TEST(FilterFaultTest, ErrorMidStreamKeepsWhatWasConvertedAndStops) {
    const std::vector<std::uint8_t> mixed = make_text(3 * input_block_size + 5, 1);
    for (const std::vector<std::uint8_t>& input :
         {mixed, reference_convert(mixed, EolStyle::crlf).out}) {
        const std::vector<std::uint8_t> whole = reference_convert(input, EolStyle::crlf).out;
        const auto faults = std::to_array<MidStreamFault>({
            {"read fails at once", 0, never},
            {"read fails inside the first block", 1000, never},
            {"read fails at a block boundary", input_block_size, never},
            {"read fails in a later block", 2 * input_block_size + 77, never},
            {"write fails at once", never, 0},
            {"write fails inside the first block", never, 4099},
            {"write fails in a later block", never, 2 * input_block_size + 3},
        });
        const FilterIo faulty = faulty_io();
        for (const MidStreamFault& fault : faults) {
            SCOPED_TRACE(fault.name);
            fake = FakeStreams{};
            fake.input = input;
            fake.read_fails_at = fault.read_fails_at;
            fake.write_fails_at = fault.write_fails_at;

            EXPECT_EQ(run_filter(to_dos(), 0, 1, faulty), status_io_error);

            std::vector<std::uint8_t> expected;
            std::string report;
            if (fault.read_fails_at != never) {
                const std::span<const std::uint8_t> before(input.data(), fault.read_fails_at);
                expected = reference_convert(before, EolStyle::crlf).out;
                report = "read error: Input/output error";
            } else {
                expected.assign(whole.begin(),
                                whole.begin() + static_cast<std::ptrdiff_t>(fault.write_fails_at));
                report = "write error: Input/output error";
            }
            EXPECT_TRUE(fake.written == expected)
                << "wrote " << fake.written.size() << " bytes, expected " << expected.size();
            EXPECT_EQ(fake.reports, std::vector<std::string>{report});
            EXPECT_EQ(fake.calls_after_report, 0);
        }
    }
}

struct SeekCase {
    const char* name;
    int seek_error;
    int status;
    const char* report;  // nullptr: none
};

// After a SUB the loop steps the input back over what it read past it. A
// seek refused where the input could seek leaves the next reader at the wrong
// place, so it is reported; the output up to the SUB is written either way.
TEST(FilterFaultTest, FailedSeekBackAfterSubIsAnError) {
    std::vector<std::uint8_t> input = make_text(input_block_size + 1000, 5);
    const std::vector<std::uint8_t> expected = reference_convert(input, EolStyle::crlf).out;
    const std::vector<std::uint8_t> rest = from_hex("1A 41 0D 0A 42");
    input.insert(input.end(), rest.begin(), rest.end());
    static int seek_error = 0;
    static std::size_t unread_count = 0;
    const auto fake_unread = [](int /*fd*/, std::size_t count) {
        unread_count = count;
        return seek_error;
    };
    FilterIo faulty = faulty_io();
    faulty.unread = fake_unread;
    const auto cases = std::to_array<SeekCase>({
        {"seek works", 0, status_sub, nullptr},
        {"seek fails", EOVERFLOW, status_io_error,
         "seek error: Value too large for defined data type"},
    });
    for (const SeekCase& c : cases) {
        SCOPED_TRACE(c.name);
        fake = FakeStreams{};
        fake.input = input;
        seek_error = c.seek_error;
        unread_count = never;

        EXPECT_EQ(run_filter(to_dos(), 0, 1, faulty), c.status);
        EXPECT_TRUE(fake.written == expected)
            << "wrote " << fake.written.size() << " bytes, expected " << expected.size();
        // Everything read after the SUB goes back.
        EXPECT_EQ(unread_count, fake.read_offset - (input.size() - rest.size()) - 1);
        EXPECT_EQ(fake.reports, c.report == nullptr ? std::vector<std::string>{}
                                                    : std::vector<std::string>{c.report});
    }
}

struct CloseCase {
    const char* name;
    bool sub;                    // the input holds a SUB
    std::size_t write_fails_at;  // output offset where writing fails
    int close_error;
    int status;
    const char* report;  // nullptr: none
};

// Some file systems (NFS, some quotas) report a write error only when the
// output is closed: after the end of input or a SUB, the run closes it and
// a failure there ends it with 74 and one line. A run that has failed
// already is not closed again: its one line is written.
TEST(FilterFaultTest, ErrorAtCloseOfTheOutputEndsWithStatus74) {
    const std::vector<std::uint8_t> text = make_text(input_block_size + 1000, 6);
    const std::vector<std::uint8_t> whole = reference_convert(text, EolStyle::crlf).out;
    std::vector<std::uint8_t> with_sub = text;
    with_sub.insert(with_sub.end(), {SUB, 'A', CR});
    static int close_error = 0;
    static std::vector<int> closed;
    FilterIo faulty = faulty_io();
    faulty.close_output = [](int fd) {
        closed.push_back(fd);
        return close_error;
    };
    faulty.unread = [](int /*fd*/, std::size_t /*count*/) { return 0; };
    const auto cases = std::to_array<CloseCase>({
        {"end of input, closed", false, never, 0, status_end_of_input, nullptr},
        {"end of input, close fails", false, never, EDQUOT, status_io_error,
         "write error: Disk quota exceeded"},
        {"SUB, closed", true, never, 0, status_sub, nullptr},
        {"SUB, close fails", true, never, EIO, status_io_error, "write error: Input/output error"},
        {"write fails, not closed", false, 5000, EIO, status_io_error,
         "write error: Input/output error"},
    });
    for (const CloseCase& c : cases) {
        SCOPED_TRACE(c.name);
        fake = FakeStreams{};
        fake.input = c.sub ? with_sub : text;
        fake.write_fails_at = c.write_fails_at;
        close_error = c.close_error;
        closed.clear();

        EXPECT_EQ(finish_run(run_filter(to_dos(), 0, 1, faulty), 1, faulty), c.status);
        const std::size_t written = std::min(c.write_fails_at, whole.size());
        EXPECT_TRUE(std::equal(fake.written.begin(), fake.written.end(), whole.begin(),
                               whole.begin() + static_cast<std::ptrdiff_t>(written)))
            << "wrote " << fake.written.size() << " bytes, expected " << written;
        EXPECT_EQ(fake.reports, c.report == nullptr ? std::vector<std::string>{}
                                                    : std::vector<std::string>{c.report});
        EXPECT_EQ(closed, c.write_fails_at == never ? std::vector<int>{1} : std::vector<int>{});
    }
    // Nothing was written after these either: nothing to close or report.
    for (const int status : {status_same_file, status_out_of_memory}) {
        fake = FakeStreams{};
        closed.clear();
        EXPECT_EQ(finish_run(status, 1, faulty), status);
        EXPECT_TRUE(closed.empty() && fake.reports.empty()) << status;
    }
}

// A seek that succeeds is a success, whatever offset it returns: a device
// such as /dev/urandom seeks to 0 every time. Its first SUB ends the run.
TEST(FilterFaultTest, SeekBackThatReturnsZeroIsASuccess) {
    const int in_fd = open("/dev/urandom", O_RDONLY);
    const int out_fd = open("/dev/null", O_WRONLY);
    ASSERT_GE(in_fd, 0);
    ASSERT_GE(out_fd, 0);
    static std::vector<std::string> reports;
    reports.clear();
    FilterIo io;
    io.report_error = [](const char* what, int error) {
        reports.push_back(std::string(what) + ": " + std::strerror(error));
    };
    EXPECT_EQ(run_filter(to_dos(), in_fd, out_fd, io), status_sub);
    EXPECT_EQ(reports, std::vector<std::string>{});
    close(in_fd);
    close(out_fd);
}

// Counts SIGALRMs; installed without SA_RESTART, so each one that lands while
// the loop is blocked makes the read, write or poll fail with EINTR.
std::atomic<int> alarms{0};
extern "C" void count_alarm(int /*signal*/) {
    alarms.fetch_add(1, std::memory_order_relaxed);
}

struct AlarmStorm {
    AlarmStorm() {
        struct sigaction action {};
        action.sa_handler = count_alarm;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;
        sigaction(SIGALRM, &action, nullptr);
        const itimerval every{{0, 200}, {0, 200}};
        setitimer(ITIMER_REAL, &every, nullptr);
    }
    ~AlarmStorm() {
        const itimerval off{};
        setitimer(ITIMER_REAL, &off, nullptr);
        (void)std::signal(SIGALRM, SIG_DFL);
    }
    AlarmStorm(const AlarmStorm&) = delete;
    AlarmStorm& operator=(const AlarmStorm&) = delete;
};

// A helper thread that never takes the alarms, so that they land on the
// thread running the loop.
template <typename Body>
std::thread start_without_alarms(Body body) {
    sigset_t alarm_only;
    sigset_t previous;
    sigemptyset(&alarm_only);
    sigaddset(&alarm_only, SIGALRM);
    pthread_sigmask(SIG_BLOCK, &alarm_only, &previous);
    std::thread thread(body);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return thread;
}

// Moves data through a pipe end in random pieces with pauses, so that the
// other side meets short reads, short writes, full and empty pipes.
std::size_t random_piece(std::mt19937& rng) {
    return 1 + rng() % 8192;
}
void pause_sometimes(std::mt19937& rng) {
    if (rng() % 4 == 0) {
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
}

void feed_slowly(int fd, const std::vector<std::uint8_t>& data) {
    std::mt19937 rng(2);
    std::size_t done = 0;
    while (done < data.size()) {
        const std::size_t size = std::min(random_piece(rng), data.size() - done);
        const ssize_t n = write(fd, data.data() + done, size);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            break;  // the loop stopped reading; the test says why
        }
        done += static_cast<std::size_t>(n);
        pause_sometimes(rng);
    }
    close(fd);
}

void drain_slowly(int fd, std::vector<std::uint8_t>& into) {
    std::mt19937 rng(3);
    std::vector<std::uint8_t> buf(8192);
    for (;;) {
        const ssize_t n = read(fd, buf.data(), random_piece(rng));
        if (n < 0) {
            ASSERT_EQ(errno, EINTR);
            continue;
        }
        if (n == 0) {
            return;
        }
        into.insert(into.end(), buf.begin(), buf.begin() + n);
        pause_sometimes(rng);
    }
}

void set_nonblocking(int fd) {
    ASSERT_EQ(fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK), 0);
}

struct PipeCase {
    const char* name;
    bool nonblocking_input;
    bool nonblocking_output;
    bool alarms;
};

// The real I/O layer between two pipes whose other ends are slow: nothing
// lost, nothing doubled, whatever the descriptors' mode and the signals.
TEST(FilterPipeTest, HostileDescriptorsAndSignalsLoseNothing) {
    const std::vector<std::uint8_t> input = make_text(std::size_t{2} * 1024 * 1024 + 3, 4);
    const std::vector<std::uint8_t> expected = reference_convert(input, EolStyle::crlf).out;
    const auto cases = std::to_array<PipeCase>({
        {"slow writer, slow reader", false, false, false},
        {"non-blocking input", true, false, false},
        {"non-blocking output", false, true, false},
        {"signals while blocked", false, false, true},
        {"signals while polling both ways", true, true, true},
    });
    // A loop that stops early must fail the test, not kill it.
    (void)std::signal(SIGPIPE, SIG_IGN);
    for (const PipeCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::array<int, 2> in_pipe{};
        std::array<int, 2> out_pipe{};
        ASSERT_EQ(pipe(in_pipe.data()), 0);
        ASSERT_EQ(pipe(out_pipe.data()), 0);
        if (c.nonblocking_input) {
            set_nonblocking(in_pipe[0]);
        }
        if (c.nonblocking_output) {
            set_nonblocking(out_pipe[1]);
        }
        std::vector<std::uint8_t> output;
        std::thread feeder = start_without_alarms([&] { feed_slowly(in_pipe[1], input); });
        std::thread drainer = start_without_alarms([&] { drain_slowly(out_pipe[0], output); });
        int status = 0;
        alarms = 0;
        {
            const auto storm = c.alarms ? std::make_unique<AlarmStorm>() : nullptr;
            status = run_filter(to_dos(), in_pipe[0], out_pipe[1]);
        }
        close(in_pipe[0]);
        close(out_pipe[1]);
        feeder.join();
        drainer.join();
        close(out_pipe[0]);

        EXPECT_EQ(status, status_end_of_input);
        EXPECT_TRUE(output == expected)
            << "got " << output.size() << " bytes, expected " << expected.size();
        if (c.alarms) {
            EXPECT_GT(alarms.load(), 0) << "no signal arrived during the run";
        }
    }
}

double thread_cpu_seconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Waiting on a non-blocking input means sleeping in poll, not retrying the
// read in a loop: while the writer pauses, the loop must use next to no CPU.
TEST(FilterPipeTest, EmptyNonBlockingInputIsWaitedOnNotSpunOn) {
    std::array<int, 2> in_pipe{};
    std::array<int, 2> out_pipe{};
    ASSERT_EQ(pipe(in_pipe.data()), 0);
    ASSERT_EQ(pipe(out_pipe.data()), 0);
    set_nonblocking(in_pipe[0]);
    constexpr int pauses = 20;
    const std::vector<std::uint8_t> line = from_hex("41 42 0D 0A");
    std::thread feeder = start_without_alarms([&] {
        for (int i = 0; i < pauses; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            EXPECT_EQ(write(in_pipe[1], line.data(), line.size()),
                      static_cast<ssize_t>(line.size()));
        }
        close(in_pipe[1]);
    });
    std::vector<std::uint8_t> output;
    std::thread drainer = start_without_alarms([&] { drain_slowly(out_pipe[0], output); });

    const double cpu_before = thread_cpu_seconds();
    const int status = run_filter(to_dos(), in_pipe[0], out_pipe[1]);
    const double cpu_used = thread_cpu_seconds() - cpu_before;
    close(in_pipe[0]);
    close(out_pipe[1]);
    feeder.join();
    drainer.join();
    close(out_pipe[0]);

    EXPECT_EQ(status, status_end_of_input);
    EXPECT_EQ(output.size(), pauses * line.size());
    // 200 ms of pauses; a loop spinning on EAGAIN burns most of them.
    EXPECT_LT(cpu_used, 0.05) << "the loop used " << cpu_used << " s of CPU waiting for input";
}

void use_fake_writev(int fd, std::size_t cap) {
    fake_writev = FakeWritev{};
    fake_writev.fd = fd;
    fake_writev.cap = cap;
}

// Both parts of a write come out whole and in order, however little each
// call takes, even when a call ends inside the first part or at its end.
TEST(IoLayerTest, WriteContinuesShortWritesAcrossBothParts) {
    const std::vector<std::uint8_t> head = make_text(1000, 6);
    const std::vector<std::uint8_t> tail = make_text(777, 7);
    std::vector<std::uint8_t> both = head;
    both.insert(both.end(), tail.begin(), tail.end());
    for (const std::size_t cap : {std::size_t{1}, std::size_t{7}, head.size(), head.size() - 1,
                                  head.size() + 1, both.size()}) {
        SCOPED_TRACE("at most " + std::to_string(cap) + " bytes a call");
        use_fake_writev(1000, cap);
        EXPECT_EQ(io::write_all(1000, head, tail), 0);
        EXPECT_TRUE(fake_writev.taken == both) << "took " << fake_writev.taken.size() << " bytes";
        EXPECT_EQ(fake_writev.calls, static_cast<int>((both.size() + cap - 1) / cap));
    }
    for (const bool head_only : {true, false}) {
        use_fake_writev(1000, 5);
        const std::span<const std::uint8_t> none;
        EXPECT_EQ(head_only ? io::write_all(1000, head, none) : io::write_all(1000, none, tail), 0);
        EXPECT_TRUE(fake_writev.taken == (head_only ? head : tail));
    }
    fake_writev = FakeWritev{};
}

// A write that takes nothing and gives no reason would be retried for ever.
TEST(IoLayerTest, WriteThatTakesNothingIsAnError) {
    use_fake_writev(1000, 0);
    const std::vector<std::uint8_t> data = from_hex("41 0D 0A");
    EXPECT_EQ(io::write_all(1000, data, data), EIO);
    EXPECT_EQ(fake_writev.calls, 1);
    fake_writev = FakeWritev{};
}

struct UnreadCase {
    const char* name;
    bool file;
    off_t offset;       // where reading stopped
    std::size_t count;  // bytes to step back over
    int error;
    off_t offset_after;
};

// Stepping back is silent where the input cannot seek, and a seek the
// system refuses comes back as its reason, the offset untouched.
TEST(IoLayerTest, UnreadStepsBackOrSaysWhyNot) {
    const auto cases = std::to_array<UnreadCase>({
        {"file", true, 10, 4, 0, 6},
        {"nothing to step back over", true, 10, 0, 0, 10},
        {"before the start of the file", true, 3, 4, EINVAL, 3},
        {"pipe", false, 0, 4, 0, 0},
    });
    for (const UnreadCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::array<int, 2> fds{};
        if (c.file) {
            std::FILE* const file = std::tmpfile();
            ASSERT_NE(file, nullptr);
            fds = {dup(fileno(file)), -1};
            (void)std::fclose(file);
            ASSERT_EQ(write(fds[0], "0123456789abcdef", 16), 16);
            ASSERT_EQ(lseek(fds[0], c.offset, SEEK_SET), c.offset);
        } else {
            ASSERT_EQ(pipe(fds.data()), 0);
        }
        EXPECT_EQ(io::unread(fds[0], c.count), c.error);
        if (c.file) {
            EXPECT_EQ(lseek(fds[0], 0, SEEK_CUR), c.offset_after);
        }
        for (const int fd : fds) {
            if (fd >= 0) {
                close(fd);
            }
        }
    }
}

// A message must not be lost when standard error is a full non-blocking
// pipe: it waits for room and goes out as one whole line.
TEST(IoLayerTest, ErrorMessageWaitsForAFullNonBlockingStderr) {
    std::array<int, 2> err_pipe{};
    ASSERT_EQ(pipe(err_pipe.data()), 0);
    set_nonblocking(err_pipe[1]);
    const std::vector<std::uint8_t> filler(4096, 'x');
    std::size_t filled = 0;
    for (ssize_t n = 0; n >= 0; filled += static_cast<std::size_t>(std::max<ssize_t>(n, 0))) {
        n = write(err_pipe[1], filler.data(), filler.size());
    }
    ASSERT_EQ(errno, EAGAIN);
    std::vector<std::uint8_t> drained;
    std::thread drainer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        drain_slowly(err_pipe[0], drained);
    });
    const int saved_stderr = dup(io::stderr_fd);
    dup2(err_pipe[1], io::stderr_fd);
    close(err_pipe[1]);
    io::report_error("write error", EPIPE);
    dup2(saved_stderr, io::stderr_fd);
    close(saved_stderr);
    drainer.join();
    close(err_pipe[0]);

    const std::string message = "eolconv: write error: Broken pipe\n";
    ASSERT_EQ(drained.size(), filled + message.size());
    EXPECT_EQ(
        std::string(drained.end() - static_cast<std::ptrdiff_t>(message.size()), drained.end()),
        message);
}

// A regular file holding `bytes`, open for reading at its start.
int file_holding(const std::vector<std::uint8_t>& bytes) {
    std::FILE* const file = std::tmpfile();
    if (file == nullptr) {
        std::abort();
    }
    const int fd = dup(fileno(file));
    (void)std::fclose(file);
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) {
            std::abort();
        }
        done += static_cast<std::size_t>(n);
    }
    (void)lseek(fd, 0, SEEK_SET);
    return fd;
}

// Text in LF with no CR and no SUB: a block of it is left whole by -unix.
std::vector<std::uint8_t> unix_text(std::size_t size, unsigned seed) {
    std::vector<std::uint8_t> text = make_text(size, seed);
    std::replace(text.begin(), text.end(), CR, LF);
    return text;
}

// Twelve blocks already in -unix style, which go out from the input buffer,
// but for block 2, which holds a CR LF and is converted, and block 11, where
// a SUB ends the run and leaves bytes after it unread. More than the output
// pipe holds, so the reader matters.
struct BlockInput {
    std::vector<std::uint8_t> bytes;
    std::size_t sub_at = 0;
};
BlockInput mixed_blocks() {
    BlockInput input;
    input.bytes = unix_text(12 * input_block_size, 21);
    input.bytes[2 * input_block_size + 1000] = CR;
    input.sub_at = 11 * input_block_size + 777;
    input.bytes[input.sub_at] = SUB;
    return input;
}

StyleRoutines to_unix() {
    return routines_for(best_kernel(), EolStyle::lf);
}

// A reader that shrinks the pipe to one page mid-run. A pipe holding more
// than the new size refuses (EBUSY), and the writer refills it at once, so
// the loop is parked at its seventh read (six blocks gone, more than the pipe
// holds) while the reader empties the pipe and shrinks it.
std::atomic<bool> writer_parked{false};
std::atomic<bool> pipe_shrunk{false};
std::atomic<int> reads_before_parking{0};

io::ReadResult parking_read(int fd, std::span<std::uint8_t> buf) {
    if (reads_before_parking.fetch_sub(1) == 0) {
        writer_parked = true;
        while (!pipe_shrunk) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    return io::read_some(fd, buf);
}

void drain_and_shrink(int fd, std::vector<std::uint8_t>& into) {
    std::vector<std::uint8_t> buf(65536);
    for (;;) {
        if (writer_parked && !pipe_shrunk) {
            int queued = 0;
            ASSERT_EQ(ioctl(fd, FIONREAD, &queued), 0);
            if (queued == 0) {
                ASSERT_GE(fcntl(fd, F_SETPIPE_SZ, 4096), 0) << std::strerror(errno);
                pipe_shrunk = true;
            }
        }
        // Never blocked for long, so as to see the loop park.
        pollfd entry{fd, POLLIN, 0};
        if (poll(&entry, 1, 10) <= 0) {
            continue;
        }
        const ssize_t n = read(fd, buf.data(), buf.size());
        if (n < 0) {
            ASSERT_EQ(errno, EINTR);
            continue;
        }
        if (n == 0) {
            EXPECT_TRUE(pipe_shrunk) << "the pipe was never shrunk";
            return;
        }
        into.insert(into.end(), buf.begin(), buf.begin() + n);
    }
}

struct ReaderCase {
    const char* name;
    void (*drain)(int fd, std::vector<std::uint8_t>& into);
    bool nonblocking_output;
    bool alarms;
    bool parks_loop = false;  // the loop waits for the reader to shrink the pipe
};

void drain_at_once(int fd, std::vector<std::uint8_t>& into) {
    std::vector<std::uint8_t> buf(65536);
    for (;;) {
        const ssize_t n = read(fd, buf.data(), buf.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;
        }
        into.insert(into.end(), buf.begin(), buf.begin() + n);
    }
}

// Runs the loop from a file holding `input` into a pipe that `drain` empties
// on another thread; returns the status, the output and where the file's
// offset was left.
struct PipeRun {
    int status = 0;
    std::vector<std::uint8_t> out;
    off_t offset_after = -1;
};
PipeRun run_file_into_pipe(StyleRoutines style, const std::vector<std::uint8_t>& input,
                           const FilterIo& io, const ReaderCase& reader) {
    const int in_fd = file_holding(input);
    std::array<int, 2> out_pipe{};
    if (pipe(out_pipe.data()) != 0) {
        std::abort();
    }
    if (reader.nonblocking_output) {
        set_nonblocking(out_pipe[1]);
    }
    PipeRun run;
    std::thread drainer = start_without_alarms([&] { reader.drain(out_pipe[0], run.out); });
    {
        const auto storm = reader.alarms ? std::make_unique<AlarmStorm>() : nullptr;
        alarms = 0;
        run.status = run_filter(style, in_fd, out_pipe[1], io);
    }
    close(out_pipe[1]);
    drainer.join();
    close(out_pipe[0]);
    run.offset_after = lseek(in_fd, 0, SEEK_CUR);
    close(in_fd);
    return run;
}

// From a file into a pipe: whatever the reader does with its end, it gets
// every byte in order, and the file is left just after the SUB.
TEST(FilterPipeTest, EveryReaderGetsEveryByte) {
    const BlockInput input = mixed_blocks();
    const ReferenceRun expected = reference_convert(input.bytes, EolStyle::lf);
    ASSERT_TRUE(expected.hit_sub);
    const auto readers = std::to_array<ReaderCase>({
        {"reader takes all at once", drain_at_once, false, false},
        {"slow reader", drain_slowly, false, false},
        {"reader shrinks the pipe", drain_and_shrink, false, false, true},
        {"non-blocking output, slow reader", drain_slowly, true, false},
        {"signals while blocked", drain_slowly, false, true},
        {"signals while polling", drain_slowly, true, true},
    });
    (void)std::signal(SIGPIPE, SIG_IGN);
    for (const ReaderCase& reader : readers) {
        SCOPED_TRACE(reader.name);
        writer_parked = false;
        pipe_shrunk = false;
        reads_before_parking = reader.parks_loop ? 6 : -1;
        FilterIo io;
        io.read_some = parking_read;
        const PipeRun run = run_file_into_pipe(to_unix(), input.bytes, io, reader);
        EXPECT_EQ(run.status, status_sub);
        EXPECT_TRUE(run.out == expected.out)
            << "got " << run.out.size() << " bytes, expected " << expected.out.size();
        EXPECT_EQ(run.offset_after, static_cast<off_t>(input.sub_at + 1));
        if (reader.alarms) {
            EXPECT_GT(alarms.load(), 0) << "no signal arrived during the run";
        }
    }
}

// Random mixtures of text in style, which goes out from the input buffer,
// and text to convert, in every style, sometimes cut short by a SUB: the
// same bytes as the byte-at-a-time reference, and the file left after the SUB.
TEST(FilterPipeTest, RandomFilesMatchTheReference) {
    std::mt19937 rng(31);
    const ReaderCase reader{"reader takes all at once", drain_at_once, false, false};
    for (int round = 0; round < 12; ++round) {
        const EolStyle style = all_styles[rng() % all_styles.size()];
        std::vector<std::uint8_t> input;
        const int pieces = 1 + static_cast<int>(rng() % 6);
        for (int i = 0; i < pieces; ++i) {
            const std::size_t size = rng() % (3 * input_block_size);
            std::vector<std::uint8_t> piece = make_text(size, rng());
            if (rng() % 3 != 0) {
                piece = reference_convert(piece, style).out;
            }
            if (rng() % 8 == 0 && !piece.empty()) {
                piece[rng() % piece.size()] = SUB;
            }
            input.insert(input.end(), piece.begin(), piece.end());
        }
        SCOPED_TRACE("round " + std::to_string(round) + ", " + std::to_string(input.size()) +
                     " bytes");
        const ReferenceRun expected = reference_convert(input, style);
        const PipeRun run =
            run_file_into_pipe(routines_for(best_kernel(), style), input, FilterIo{}, reader);
        EXPECT_EQ(run.status, expected.hit_sub ? status_sub : status_end_of_input);
        EXPECT_TRUE(run.out == expected.out)
            << "got " << run.out.size() << " bytes, expected " << expected.out.size();
        EXPECT_EQ(run.offset_after,
                  static_cast<off_t>(expected.hit_sub ? expected.sub_offset + 1 : input.size()));
    }
}

// The reader goes away: the run ends with a write error, as with plain writes
// (the process dies of SIGPIPE first where the signal is not ignored).
TEST(FilterPipeTest, ReaderThatGoesAwayEndsTheRun) {
    // More than the output pipe holds.
    const std::vector<std::uint8_t> input = unix_text(8 * input_block_size, 22);
    const int in_fd = file_holding(input);
    std::array<int, 2> out_pipe{};
    ASSERT_EQ(pipe(out_pipe.data()), 0);
    (void)std::signal(SIGPIPE, SIG_IGN);
    std::thread reader([&] {
        std::vector<std::uint8_t> buf(4096);
        EXPECT_GT(read(out_pipe[0], buf.data(), buf.size()), 0);
        close(out_pipe[0]);
    });
    static std::vector<std::string> reports;
    reports.clear();
    FilterIo io;
    io.report_error = [](const char* what, int error) {
        reports.push_back(std::string(what) + ": " + std::strerror(error));
    };
    const int status = run_filter(to_unix(), in_fd, out_pipe[1], io);
    reader.join();
    close(out_pipe[1]);
    close(in_fd);

    EXPECT_EQ(status, status_io_error);
    EXPECT_EQ(reports, std::vector<std::string>{"write error: Broken pipe"});
}

int pipe_size(int fd) {
    return fcntl(fd, F_GETPIPE_SZ);
}

// Runs the loop from pipe to pipe, a thread writing `input` into one and
// another emptying the other; the ends it works on may be non-blocking.
struct PipeToPipe {
    int status = 0;
    std::vector<std::uint8_t> out;
    int in_size = 0;  // the pipes' sizes when the run is over
    int out_size = 0;
};
PipeToPipe run_pipe_to_pipe(const std::vector<std::uint8_t>& input, std::array<int, 2> in_pipe,
                            std::array<int, 2> out_pipe, bool nonblocking) {
    if (nonblocking) {
        set_nonblocking(in_pipe[0]);
        set_nonblocking(out_pipe[1]);
    }
    PipeToPipe run;
    std::thread feeder([&] { feed_slowly(in_pipe[1], input); });
    std::thread drainer([&] { drain_at_once(out_pipe[0], run.out); });
    run.status = run_filter(to_dos(), in_pipe[0], out_pipe[1]);
    run.in_size = pipe_size(in_pipe[0]);
    run.out_size = pipe_size(out_pipe[1]);
    close(in_pipe[0]);
    close(out_pipe[1]);
    feeder.join();
    drainer.join();
    close(out_pipe[0]);
    return run;
}

std::array<int, 2> pipe_of_size(int size) {
    std::array<int, 2> ends{};
    if (pipe(ends.data()) != 0 || (size != 0 && fcntl(ends[1], F_SETPIPE_SZ, size) != size)) {
        std::abort();
    }
    return ends;
}

struct PipeSizeCase {
    const char* name;
    int in_before;  // 0: as the system makes it
    int out_before;
    bool nonblocking;
    int in_after;
    int out_after;
};

// The loop grows a pipe on either side that holds less than it wants, and
// leaves alone one that someone made larger: shrinking it would undo their
// choice (and fail while it is full). The output is right either way.
TEST(FilterPipeTest, PipesGrowButNeverShrink) {
    constexpr int want_in = static_cast<int>(input_pipe_size);
    constexpr int want_out = static_cast<int>(output_pipe_size);
    constexpr int mib = 1 << 20;
    const auto cases = std::to_array<PipeSizeCase>({
        {"pipes as the system makes them", 0, 0, false, want_in, want_out},
        {"one page each", 4096, 4096, false, want_in, want_out},
        {"non-blocking ends", 4096, 4096, true, want_in, want_out},
        {"input already larger", mib, 0, false, mib, want_out},
        {"input already larger, non-blocking", mib, 4096, true, mib, want_out},
        {"each half what is wanted", want_in / 2, want_out / 2, false, want_in, want_out},
        {"input twice what is wanted", 2 * want_in, want_out / 2, false, 2 * want_in, want_out},
    });
    const std::vector<std::uint8_t> input = make_text(std::size_t{3} * 1024 * 1024 + 5, 8);
    const std::vector<std::uint8_t> expected = reference_convert(input, EolStyle::crlf).out;
    (void)std::signal(SIGPIPE, SIG_IGN);
    for (const PipeSizeCase& c : cases) {
        SCOPED_TRACE(c.name);
        const PipeToPipe run = run_pipe_to_pipe(input, pipe_of_size(c.in_before),
                                                pipe_of_size(c.out_before), c.nonblocking);
        EXPECT_EQ(run.status, status_end_of_input);
        EXPECT_TRUE(run.out == expected)
            << "got " << run.out.size() << " bytes, expected " << expected.size();
        EXPECT_EQ(run.in_size, c.in_after);
        EXPECT_EQ(run.out_size, c.out_after);
    }
}

// Closing the output drops this process's reference only: a copy of the
// descriptor, as a shell or another process holds, keeps the pipe or the
// terminal open, and the reader meets the end only when the last one goes.
// A descriptor that is not open is no error: nothing was written to it.
TEST(IoLayerTest, CloseOutputDropsOnlyThisReference) {
    std::string no_terminal;
    for (TwoEnds (*const make)() : {socket_ends, terminal_ends}) {
        TwoEnds ends = make();
        SCOPED_TRACE(make == terminal_ends ? "terminal" : "socket");
        if (ends.ours < 0) {
            ASSERT_EQ(make, terminal_ends) << ends.why_not;
            no_terminal = ends.why_not;
            continue;
        }
        const int output = dup(ends.theirs);
        ASSERT_GE(output, 0);
        ASSERT_EQ(write(output, "A", 1), 1);
        EXPECT_EQ(io::close_output(output), 0);
        EXPECT_EQ(fcntl(output, F_GETFD), -1) << "still open";
        EXPECT_EQ(io::close_output(output), 0) << "a closed descriptor is an error";
        ASSERT_EQ(write(ends.theirs, "B", 1), 1) << std::strerror(errno);
        EXPECT_EQ(to_hex(close_theirs_and_read(ends)), "41 42");
        close_both(ends);
    }
    if (!no_terminal.empty()) {
        GTEST_SKIP() << "the socket passed; " << no_terminal;
    }
}

// Anything that is not a pipe refuses the size calls: it is left as it was,
// and the run goes on as usual.
TEST(IoLayerTest, EnlargePipeLeavesOtherDescriptorsAlone) {
    const int file = file_holding(from_hex("41 0A"));
    const int null_device = open("/dev/null", O_WRONLY);
    ASSERT_GE(null_device, 0);
    for (const int fd : {file, null_device}) {
        const int flags = fcntl(fd, F_GETFL);
        io::enlarge_pipe(fd, input_pipe_size);
        EXPECT_EQ(fcntl(fd, F_GETFL), flags);
        EXPECT_EQ(pipe_size(fd), -1);
    }
    EXPECT_EQ(lseek(file, 0, SEEK_END), 2);
    close(file);
    close(null_device);
}

// Past the user's pipe quota, growing a pipe is refused (EPERM) and new
// pipes get a page or two. Run in a child process as a user of its own (root
// has no quota), which first takes what the quota leaves with pipes of its
// own: the loop must still convert everything through the small pipes it
// is given, and leave them as they are. Only root can give it a user that no
// other process shares: a user's quota is also that of the tests running
// beside this one, which would then fail to grow their pipes, and whose
// closed pipes would bring the quota back within reach.
TEST(FilterPipeTest, SpentPipeQuotaLeavesPipesAsTheyAre) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "a user of its own, whose pipe quota no other test shares, needs root";
    }
    std::FILE* const soft_limit = std::fopen("/proc/sys/fs/pipe-user-pages-soft", "r");
    unsigned long soft_pages = 0;
    const bool known = soft_limit != nullptr && std::fscanf(soft_limit, "%lu", &soft_pages) == 1;
    if (soft_limit != nullptr) {
        (void)std::fclose(soft_limit);
    }
    if (!known || soft_pages == 0) {
        const char* const ci = std::getenv("CI");
        ASSERT_FALSE(ci != nullptr && std::string(ci) == "true")
            << "no pipe quota to spend: /proc/sys/fs/pipe-user-pages-soft unreadable or 0";
        GTEST_SKIP() << "no pipe quota to spend: /proc/sys/fs/pipe-user-pages-soft unreadable or 0";
    }
    const std::vector<std::uint8_t> input = make_text(std::size_t{1024} * 1024 + 3, 9);
    const std::vector<std::uint8_t> expected = reference_convert(input, EolStyle::crlf).out;
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        alarm(60);
        (void)std::signal(SIGPIPE, SIG_IGN);
        // A user no other process has: one made from the child's process
        // ID, so that the same test running in another suite meanwhile has
        // another.
        constexpr gid_t nogroup = 65534;
        const auto own_user = static_cast<uid_t>(200000 + getpid());
        if (setgid(nogroup) != 0 || setuid(own_user) != 0) {
            _exit(100);
        }
        // Pipes of the most an ordinary user may ask for, until the quota
        // refuses one: a few thousand descriptors at most.
        const rlimit files{65536, 65536};
        (void)setrlimit(RLIMIT_NOFILE, &files);
        std::array<int, 2> ends{};
        while (pipe(ends.data()) == 0 && fcntl(ends[1], F_SETPIPE_SZ, 1 << 20) >= 0) {
        }
        if (errno != EPERM) {
            _exit(101);
        }
        const std::array<int, 2> in_pipe = pipe_of_size(0);
        const std::array<int, 2> out_pipe = pipe_of_size(0);
        const int in_before = pipe_size(in_pipe[0]);
        const int out_before = pipe_size(out_pipe[1]);
        if (in_before >= static_cast<int>(input_pipe_size)) {
            _exit(102);
        }
        const PipeToPipe run = run_pipe_to_pipe(input, in_pipe, out_pipe, false);
        _exit(run.status != status_end_of_input ? 1
              : run.out != expected             ? 2
              : run.in_size != in_before        ? 3
              : run.out_size != out_before      ? 4
                                                : 0);
    }
    int wait_status = 0;
    ASSERT_EQ(waitpid(pid, &wait_status, 0), pid);
    ASSERT_TRUE(WIFEXITED(wait_status)) << "the child died of signal " << WTERMSIG(wait_status);
    EXPECT_EQ(WEXITSTATUS(wait_status), 0)
        << "1: wrong status, 2: wrong output, 3: input pipe resized, 4: output pipe resized, "
           "100: cannot become a user of its own, 101: the quota never refused, "
           "102: new pipes still large";
}

enum class OutputTo { same_append, same_read_write, hard_link, other_file, pipe, dev_null };

struct SameFileCase {
    const char* name;
    std::size_t size;    // of the input file
    off_t input_offset;  // where its reader stands
    OutputTo output;
    bool refused;
};

// `< f >> f`, `< f 1<> f` and a hard link of f read back what they write;
// an empty input, one already at its end, another file, a pipe and /dev/null
// read back nothing. Both descriptors /dev/null is a device, not a file.
TEST(IoLayerTest, ReadsOwnOutputOnlyForTheSameFileWithInputLeft) {
    const auto cases = std::to_array<SameFileCase>({
        {"same file, appending", 100, 0, OutputTo::same_append, true},
        {"same file, read-write", 100, 0, OutputTo::same_read_write, true},
        {"same file through a hard link", 100, 0, OutputTo::hard_link, true},
        {"same file, one byte left", 100, 99, OutputTo::same_append, true},
        {"same file, input at its end", 100, 100, OutputTo::same_append, false},
        {"same file, empty", 0, 0, OutputTo::same_read_write, false},
        {"another file", 100, 0, OutputTo::other_file, false},
        {"a pipe", 100, 0, OutputTo::pipe, false},
        {"/dev/null", 100, 0, OutputTo::dev_null, false},
    });
    for (const SameFileCase& c : cases) {
        SCOPED_TRACE(c.name);
        const ScratchFile file(make_text(c.size, 25));
        const ScratchFile other({});
        const int in_fd = open(file.path.c_str(), O_RDONLY);
        ASSERT_GE(in_fd, 0);
        ASSERT_EQ(lseek(in_fd, c.input_offset, SEEK_SET), c.input_offset);
        std::array<int, 2> out_pipe{-1, -1};
        int out_fd = -1;
        switch (c.output) {
            case OutputTo::same_append:
                out_fd = open(file.path.c_str(), O_WRONLY | O_APPEND);
                break;
            case OutputTo::same_read_write:
                out_fd = open(file.path.c_str(), O_RDWR);
                break;
            case OutputTo::hard_link: {
                // The open descriptor keeps the file's identity once the name is gone.
                const std::string link = file.path + "-link";
                ASSERT_EQ(::link(file.path.c_str(), link.c_str()), 0) << std::strerror(errno);
                out_fd = open(link.c_str(), O_WRONLY | O_APPEND);
                unlink(link.c_str());
                break;
            }
            case OutputTo::other_file:
                out_fd = open(other.path.c_str(), O_WRONLY);
                break;
            case OutputTo::pipe:
                ASSERT_EQ(pipe(out_pipe.data()), 0);
                out_fd = dup(out_pipe[1]);
                break;
            case OutputTo::dev_null:
                out_fd = open("/dev/null", O_WRONLY);
                break;
        }
        ASSERT_GE(out_fd, 0) << std::strerror(errno);
        EXPECT_EQ(io::reads_own_output(in_fd, out_fd), c.refused);
        if (c.output == OutputTo::dev_null) {
            const int null_in = open("/dev/null", O_RDONLY);
            EXPECT_FALSE(io::reads_own_output(null_in, out_fd));
            close(null_in);
        }
        for (const int fd : {in_fd, out_fd, out_pipe[0], out_pipe[1]}) {
            if (fd >= 0) {
                close(fd);
            }
        }
    }
}

// A socket or a terminal is one object for both directions, yet what is
// written to it goes to the other end: it never reads back its own output.
TEST(IoLayerTest, SocketOrTerminalIsNeverItsOwnOutput) {
    std::string no_terminal;
    for (TwoEnds (*const make)() : {socket_ends, terminal_ends}) {
        const TwoEnds ends = make();
        SCOPED_TRACE(make == terminal_ends ? "terminal" : "socket");
        if (ends.ours < 0) {
            ASSERT_EQ(make, terminal_ends) << ends.why_not;
            no_terminal = ends.why_not;
            continue;
        }
        // Input left to read, as for a file that is refused.
        ASSERT_EQ(write(ends.ours, "A\n", 2), 2);
        const int again = dup(ends.theirs);
        EXPECT_FALSE(io::reads_own_output(ends.theirs, ends.theirs));
        EXPECT_FALSE(io::reads_own_output(ends.theirs, again));
        close(again);
        close_both(ends);
    }
    if (!no_terminal.empty()) {
        GTEST_SKIP() << "the socket passed; " << no_terminal;
    }
}

// Two files with one inode number on two file systems are two files. Two
// fresh tmpfs mounts number their first files alike; they are mounted in a
// child with a mount namespace of its own, which takes them with it.
TEST(IoLayerTest, SameInodeNumberOnAnotherFileSystemIsAnotherFile) {
    const ScratchMountPoints points;
    const std::string& a = points.a;
    const std::string& b = points.b;
    const std::vector<std::uint8_t> text = from_hex("41 0D 0A 42 0D 43");
    constexpr int no_mount = 90;
    constexpr int other_numbers = 91;
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        alarm(30);
        if (unshare(CLONE_NEWNS) != 0 ||
            mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tmpfs", a.c_str(), "tmpfs", 0, nullptr) != 0 ||
            mount("tmpfs", b.c_str(), "tmpfs", 0, nullptr) != 0) {
            _exit(no_mount);
        }
        const std::string in_path = a + "/f";
        const int in_fd = open(in_path.c_str(), O_RDWR | O_CREAT, 0600);
        const int out_fd = open((b + "/f").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        const int same_fd = open(in_path.c_str(), O_WRONLY | O_APPEND);
        struct stat in {};
        struct stat out {};
        if (in_fd < 0 || out_fd < 0 || same_fd < 0 ||
            write(in_fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()) ||
            lseek(in_fd, 0, SEEK_SET) != 0 || fstat(in_fd, &in) != 0 || fstat(out_fd, &out) != 0) {
            _exit(100);
        }
        if (in.st_ino != out.st_ino) {
            _exit(other_numbers);
        }
        if (in.st_dev == out.st_dev) {
            _exit(101);
        }
        if (!io::reads_own_output(in_fd, same_fd)) {
            _exit(1);
        }
        if (io::reads_own_output(in_fd, out_fd)) {
            _exit(2);
        }
        if (run_filter(to_dos(), in_fd, out_fd) != status_end_of_input) {
            _exit(3);
        }
        std::vector<std::uint8_t> got(16);
        const int check_fd = open((b + "/f").c_str(), O_RDONLY);
        got.resize(
            static_cast<std::size_t>(std::max<ssize_t>(read(check_fd, got.data(), got.size()), 0)));
        _exit(to_hex(got) == "41 0D 0A 42 0D 0A 43" ? 0 : 4);
    }
    int wait_status = 0;
    ASSERT_EQ(waitpid(pid, &wait_status, 0), pid);
    ASSERT_TRUE(WIFEXITED(wait_status)) << "the child died of signal " << WTERMSIG(wait_status);
    if (WEXITSTATUS(wait_status) == no_mount) {
        GTEST_SKIP() << "no two tmpfs mounts: a mount namespace and mounting need root";
    }
    if (WEXITSTATUS(wait_status) == other_numbers) {
        GTEST_SKIP() << "the first files of two tmpfs mounts have different inode numbers here";
    }
    EXPECT_EQ(WEXITSTATUS(wait_status), 0)
        << "1: the same file not refused, 2: the other file refused, 3: wrong status, "
           "4: wrong output, 100: setup failed, 101: one device for both mounts";
}

// A run that would read its own output writes nothing, says so in one line
// and ends at once, with the file as it was.
TEST(FilterFaultTest, InputFileIsOutputFileEndsAtOnce) {
    const std::vector<std::uint8_t> text = from_hex("41 0A 42 0D 43");
    const ScratchFile file(text);
    const int in_fd = open(file.path.c_str(), O_RDONLY);
    const int out_fd = open(file.path.c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(in_fd, 0);
    ASSERT_GE(out_fd, 0);
    static std::vector<std::string> reports;
    reports.clear();
    FilterIo io;
    // A loop that did read its own output stops at 64 KiB instead of filling the disk.
    static std::size_t written = 0;
    written = 0;
    io.write_all = [](int fd, std::span<const std::uint8_t> head,
                      std::span<const std::uint8_t> tail) {
        written += head.size() + tail.size();
        return written > 65536 ? EFBIG : io::write_all(fd, head, tail);
    };
    io.report_error = [](const char* what, int error) {
        const io::ErrorLine line = io::error_line(what, error, "|");
        reports.emplace_back(line.text.data(), line.size);
    };

    EXPECT_EQ(run_filter(to_dos(), in_fd, out_fd, io), status_same_file);
    EXPECT_EQ(reports, std::vector<std::string>{"eolconv: input file is output file|"});
    EXPECT_EQ(lseek(in_fd, 0, SEEK_CUR), 0) << "the run read its input";
    EXPECT_TRUE(file.bytes() == text);
    close(in_fd);
    close(out_fd);
}

// The process's size now, so that a limit can leave no room for more.
rlim_t address_space_in_use() {
    std::FILE* const statm = std::fopen("/proc/self/statm", "r");
    unsigned long pages = 0;
    if (statm == nullptr || std::fscanf(statm, "%lu", &pages) != 1) {
        std::abort();
    }
    (void)std::fclose(statm);
    return static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
}

// Short of memory the run says so and stops, having read and written
// nothing. The limit is set in a child process, so only it runs short.
TEST(FilterFaultTest, NoMemoryForTheBuffersEndsWithStatus71) {
    fake = FakeStreams{};
    const std::vector<std::uint8_t> input = from_hex("41 0D 0A");
    fake.input = input;
    static std::array<char, 256> report{};
    const auto note_report = [](const char* what, int error) {
        (void)std::snprintf(report.data(), report.size(), "%s: %s", what == nullptr ? "-" : what,
                            std::strerror(error));
    };
    const FilterIo faulty = faulty_io(note_report);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // A run that hangs once short of memory dies of SIGALRM instead.
        alarm(30);
        // Room for the stack and small allocations to grow, not for a block.
        const rlim_t limit = address_space_in_use() + input_block_size / 2;
        const rlimit address_space{limit, limit};
        if (setrlimit(RLIMIT_AS, &address_space) != 0) {
            _exit(100);
        }
        const int status = run_filter(to_dos(), 0, 1, faulty);
        const bool silent = fake.read_offset == 0 && fake.written.empty();
        const bool reported = std::strcmp(report.data(), "-: Cannot allocate memory") == 0;
        _exit(status != status_out_of_memory ? 1 : !silent ? 2 : !reported ? 3 : 0);
    }
    int wait_status = 0;
    ASSERT_EQ(waitpid(pid, &wait_status, 0), pid);
    ASSERT_TRUE(WIFEXITED(wait_status)) << "the child died of signal " << WTERMSIG(wait_status);
    EXPECT_EQ(WEXITSTATUS(wait_status), 0)
        << "1: wrong status, 2: read or wrote, 3: wrong report, 100: no limit";
}

}  // namespace
}  // namespace eolconv::testing
