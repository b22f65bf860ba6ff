// The read-convert-write loop and the POSIX I/O layer under the faults a
// pipeline can hand them: reads and writes that fail midway, descriptors in
// non-blocking mode, signals that interrupt blocked calls, short reads and
// short writes.
#include <fcntl.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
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
#include "kernels/kernel.h"
#include "reference.h"
#include "sample_text.h"

namespace eolconv::testing {
namespace {

constexpr std::size_t never = std::numeric_limits<std::size_t>::max();

StyleRoutines to_dos() {
    return routines_for(best_kernel(), eol_dos);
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

int fake_write(int /*fd*/, std::span<const std::uint8_t> data) {
    fake.calls_after_report += fake.reports.empty() ? 0 : 1;
    const std::size_t room =
        fake.write_fails_at == never ? data.size() : fake.write_fails_at - fake.written.size();
    // Like a disk that fills up: what fits is written, then the call fails.
    const std::size_t size = std::min(room, data.size());
    fake.written.insert(fake.written.end(), data.begin(),
                        data.begin() + static_cast<std::ptrdiff_t>(size));
    return size < data.size() ? EIO : 0;
}

void fake_report(const char* what, int error) {
    fake.reports.push_back(std::string(what) + ": " + std::strerror(error));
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
    for (const std::vector<std::uint8_t>& input : {mixed, reference_convert(mixed, eol_dos).out}) {
        const std::vector<std::uint8_t> whole = reference_convert(input, eol_dos).out;
        const auto faults = std::to_array<MidStreamFault>({
            {"read fails at once", 0, never},
            {"read fails inside the first block", 1000, never},
            {"read fails at a block boundary", input_block_size, never},
            {"read fails in a later block", 2 * input_block_size + 77, never},
            {"write fails at once", never, 0},
            {"write fails inside the first block", never, 4099},
            {"write fails in a later block", never, 2 * input_block_size + 3},
        });
        const FilterIo faulty{fake_read, fake_write, fake_report};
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
                expected = reference_convert(before, eol_dos).out;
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
    const std::vector<std::uint8_t> expected = reference_convert(input, eol_dos).out;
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

}  // namespace
}  // namespace eolconv::testing
