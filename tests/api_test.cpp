// The C interface (include/eolconv.h): every kernel this CPU runs, driven
// through it on random input cut into random pieces, against the
// byte-at-a-time reference, with output room of exactly the bound and in
// place; each error, with nothing written; the end at a SUB; the first use
// from many threads at once; and the version.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <latch>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "api/convert_api.h"
#include "api_fuzz_case.h"
#include "api_pieces.h"
#include "eolconv.h"
#include "hex.h"
#include "kernels/kernel.h"
#include "kernels/scalar.h"
#include "reference.h"

namespace eolconv::testing {
namespace {

constexpr std::array<int, 3> api_styles = {EOLCONV_DOS, EOLCONV_MAC, EOLCONV_UNIX};
constexpr std::array<unsigned, 2> api_flags = {0, EOLCONV_SUB_IS_DATA};

// Lines of random length ending in a random mixture of terminators (or
// mostly one), now and then a SUB: dense in terminators when lines are
// short, long unchanged stretches when they are long. A few inputs are long
// enough for many kernel steps and stack-buffer rounds.
Bytes random_input(std::mt19937_64& rng) {
    const std::size_t length = rng() % 8 == 0 ? rng() % 20000 : rng() % 700;
    static constexpr std::array<std::size_t, 5> line_limits = {1, 3, 20, 100, 700};
    const std::size_t line_limit = line_limits[rng() % line_limits.size()];
    const std::size_t main_ending = rng() % 3;
    const auto off_style = static_cast<unsigned>(rng() % 101);  // percent of lines
    const unsigned sub_per_mille = rng() % 3 == 0 ? static_cast<unsigned>(rng() % 60) : 0;
    static constexpr std::array<std::string_view, 3> endings = {"\r\n", "\r", "\n"};
    Bytes bytes;
    while (bytes.size() < length) {
        for (std::size_t n = rng() % (line_limit + 1); n > 0; --n) {
            auto b = static_cast<std::uint8_t>(rng());
            if (b == CR || b == LF || b == SUB) {
                b = 'x';
            }
            bytes.push_back(b);
        }
        const std::size_t ending = rng() % 100 < off_style ? rng() % 3 : main_ending;
        bytes.insert(bytes.end(), endings[ending].begin(), endings[ending].end());
        if (rng() % 1000 < sub_per_mille) {
            bytes.push_back(SUB);
        }
    }
    bytes.resize(length);
    return bytes;
}

// A kernel that takes all the room its contract gives it: the portable
// routine, then bytes stored over the rest of output_room. The vector
// kernels store past their output less than that allows; this one shows
// that the library gives each call the room the contract asks for, and
// never lets a call's output land on input it has yet to read.
template <EolStyle style>
ConvertResult greedy_convert(ConvertState& state, std::span<const std::uint8_t> in,
                             std::uint8_t* out) {
    const ConvertResult result = convert_scalar<style>(state, in, out);
    std::fill(out + result.produced, out + output_room(style, in.size()), std::uint8_t{0xEE});
    return result;
}

bool always() {
    return true;
}

const Kernel greedy_kernel = {
    "greedy",
    always,
    {{
        {EolStyle::crlf, verbatim_scalar<EolStyle::crlf>, greedy_convert<EolStyle::crlf>},
        {EolStyle::cr, verbatim_scalar<EolStyle::cr>, greedy_convert<EolStyle::cr>},
        {EolStyle::lf, verbatim_scalar<EolStyle::lf>, greedy_convert<EolStyle::lf>},
    }},
    count_scalar,
};

std::vector<const Kernel*> kernels_to_test() {
    std::vector<const Kernel*> kernels(all_kernels().begin(), all_kernels().end());
    kernels.push_back(&greedy_kernel);
    return kernels;
}

class ApiRandomTest : public ::testing::TestWithParam<const Kernel*> {};

TEST_P(ApiRandomTest, AgreesWithReference) {
    const Kernel& kernel = *GetParam();
    if (!kernel.is_supported()) {
        GTEST_SKIP() << "this CPU lacks " << kernel.name;
    }
    std::mt19937_64 rng(20261215);
    for (int iteration = 0; iteration < 1500; ++iteration) {
        const Bytes input = random_input(rng);
        const std::vector<std::size_t> cuts = random_cuts(rng, input.size());
        for (const int style : api_styles) {
            for (const unsigned flags : api_flags) {
                auto room = static_cast<Room>(rng() % 4);
                if (room == Room::in_place && style == EOLCONV_DOS) {
                    room = Room::guarded;
                }
                const Expected expected = expected_for(input, style, flags);
                const Outcome actual =
                    convert_in_pieces(&kernel, input, cuts, style, flags, room, 1 + rng() % 400);
                const auto context = [&] {
                    return "iteration " + std::to_string(iteration) + ", style " +
                           std::to_string(style) + ", flags " + std::to_string(flags) + ", room " +
                           std::to_string(static_cast<int>(room)) + ", input " +
                           (input.size() <= 300 ? to_hex(input) : std::to_string(input.size()));
                };
                ASSERT_EQ(actual.fault, "") << context();
                ASSERT_EQ(actual.out, expected.out) << context();
                ASSERT_EQ(actual.ended, expected.ended) << context();
                if (expected.ended) {
                    ASSERT_EQ(actual.sub_offset, expected.sub_offset) << context();
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Kernels, ApiRandomTest, ::testing::ValuesIn(kernels_to_test()),
                         [](const auto& info) { return std::string(info.param->name); });

// Every input kept in fuzz/corpus, read as the interface's fuzz target reads
// it, through every kernel and through eolconv_convert itself, so that what
// the fuzzer found once stays found.
TEST(ApiFuzzCorpusTest, EveryKeptInputAgreesWithReference) {
    std::size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(EOLCONV_FUZZ_CORPUS)) {
        SCOPED_TRACE(entry.path().filename().string());
        std::ifstream file(entry.path(), std::ios::binary);
        const Bytes bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
        const fuzzing::ApiFuzzCase fuzz_case = fuzzing::decode_api_fuzz_case(bytes);
        for (const Kernel* kernel : fuzzing::api_fuzz_kernels()) {
            EXPECT_EQ(fuzzing::check_api_fuzz_case(fuzz_case, kernel), "")
                << (kernel != nullptr ? kernel->name : "eolconv_convert");
        }
        ++count;
    }
    EXPECT_NE(count, 0U) << "no inputs in " << EOLCONV_FUZZ_CORPUS;
}

// The public entry point for whole buffers, with the kernel the library
// picked, given more room than the bound.
TEST(ApiTest, PublicCallsAgreeWithReference) {
    std::mt19937_64 rng(151226);
    for (int iteration = 0; iteration < 300; ++iteration) {
        const Bytes input = random_input(rng);
        for (const int style : api_styles) {
            for (const unsigned flags : api_flags) {
                const Expected expected = expected_for(input, style, flags);
                // More room than the bound, of which nothing may change.
                const std::size_t bound = eolconv_bound(style, input.size());
                Bytes out(bound + rng() % guard_bytes, guard_value);
                std::size_t produced = SIZE_MAX;
                const int status = eolconv_convert_buffer(style, flags, input.data(), input.size(),
                                                          out.data(), out.size(), &produced);
                ASSERT_EQ(status, expected.ended ? EOLCONV_SUB : EOLCONV_OK);
                ASSERT_TRUE(std::all_of(
                    out.begin() + static_cast<std::ptrdiff_t>(may_change_up_to(bound, produced)),
                    out.end(), [](std::uint8_t b) { return b == guard_value; }))
                    << "changed output bytes past the bound, iteration " << iteration;
                out.resize(produced);
                ASSERT_EQ(out, expected.out) << "iteration " << iteration;
            }
        }
    }
}

// eolconv_kernel() names the kernel that runs: the one EOLCONV_KERNEL names
// where this CPU runs it; any other value is ignored and the fastest runs.
// The tests api_kernel_NAME run this under each name.
TEST(ApiTest, KernelFollowsTheEnvironment) {
    const char* const name = std::getenv("EOLCONV_KERNEL");
    const Kernel* const named = name != nullptr ? find_kernel(name) : nullptr;
    const Kernel& expected = named != nullptr && named->is_supported() ? *named : best_kernel();
    EXPECT_EQ(std::string(eolconv_kernel()), expected.name);
    if (named != nullptr && !named->is_supported()) {
        GTEST_SKIP() << "this CPU lacks " << name << "; the library runs " << eolconv_kernel();
    }
}

// A state that the test may compare byte for byte before and after a call.
eolconv_state filled_state(std::uint32_t value) {
    eolconv_state state;
    std::fill(std::begin(state.opaque), std::end(state.opaque), value);
    return state;
}

bool same_state(const eolconv_state& a, const eolconv_state& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

TEST(ApiTest, InitRefusesBadArgumentsAndLeavesTheStateAlone) {
    struct Case {
        int style;
        unsigned flags;
        int expected;
    };
    for (const Case& c :
         {Case{0, 0, EOLCONV_ESTYLE}, Case{4, 0, EOLCONV_ESTYLE}, Case{-1, 0, EOLCONV_ESTYLE},
          Case{EOLCONV_UNIX, 2, EOLCONV_EFLAGS}, Case{EOLCONV_DOS, 0x80000000U, EOLCONV_EFLAGS},
          Case{0, 2, EOLCONV_ESTYLE}}) {
        eolconv_state state = filled_state(0x77777777U);
        const eolconv_state before = state;
        EXPECT_EQ(eolconv_init(&state, c.style, c.flags), c.expected)
            << "style " << c.style << ", flags " << c.flags;
        EXPECT_TRUE(same_state(state, before)) << "style " << c.style;
    }
    EXPECT_EQ(eolconv_init(nullptr, EOLCONV_DOS, 0), EOLCONV_ENULL);
}

// Each refused conversion: the code, *consumed and *produced 0, and neither
// the output nor the state touched.
TEST(ApiTest, ConvertRefusesBadArgumentsAndWritesNothing) {
    std::array<std::uint8_t, 64> buffer{};
    std::iota(buffer.begin(), buffer.end(), std::uint8_t{1});
    std::uint8_t* const base = buffer.data();
    const std::uint8_t text[] = {'a', CR, 'b', LF};  // NOLINT(modernize-avoid-c-arrays)
    eolconv_state dos;
    eolconv_state unix_state;
    ASSERT_EQ(eolconv_init(&dos, EOLCONV_DOS, 0), EOLCONV_OK);
    ASSERT_EQ(eolconv_init(&unix_state, EOLCONV_UNIX, EOLCONV_SUB_IS_DATA), EOLCONV_OK);
    eolconv_state zeroed = filled_state(0);
    eolconv_state garbage = filled_state(0xDEADBEEFU);
    // A set-up state with one bit of its style word changed.
    eolconv_state altered = unix_state;
    altered.opaque[1] ^= 1;
    eolconv_state bad_flags = unix_state;
    bad_flags.opaque[2] |= 4;
    // Stray bits that the state's check value does not cover (it folds in
    // the flags shifted by 8 and the stream bits shifted by 24).
    eolconv_state high_flag = unix_state;
    high_flag.opaque[2] |= 0x80000000U;
    eolconv_state high_stream_bit = unix_state;
    high_stream_bit.opaque[3] |= 0x100U;

    struct Case {
        const char* what;
        eolconv_state* state;
        const void* in;
        std::size_t in_size;
        void* out;
        std::size_t capacity;
        int expected;
    };
    const Case cases[] = {
        // NOLINT(modernize-avoid-c-arrays)
        {"null state", nullptr, text, 4, base, 8, EOLCONV_ENULL},
        {"null input", &dos, nullptr, 4, base, 8, EOLCONV_ENULL},
        {"null output", &dos, text, 4, nullptr, 8, EOLCONV_ENULL},
        {"zeroed state", &zeroed, text, 4, base, 8, EOLCONV_ESTATE},
        {"garbage state", &garbage, text, 4, base, 8, EOLCONV_ESTATE},
        {"altered style", &altered, text, 4, base, 8, EOLCONV_ESTATE},
        {"unknown flag in the state", &bad_flags, text, 4, base, 8, EOLCONV_ESTATE},
        {"stray high bit in the flags word", &high_flag, text, 4, base, 8, EOLCONV_ESTATE},
        {"stray bit in the stream word", &high_stream_bit, text, 4, base, 8, EOLCONV_ESTATE},
        {"CR LF room short by one", &dos, text, 4, base, 7, EOLCONV_ESPACE},
        {"LF room short by one", &unix_state, text, 4, base, 3, EOLCONV_ESPACE},
        {"no room at all", &unix_state, text, 4, nullptr, 0, EOLCONV_ESPACE},
        {"CR LF in place", &dos, base, 4, base, 8, EOLCONV_EOVERLAP},
        {"output one byte on", &unix_state, base, 4, base + 1, 4, EOLCONV_EOVERLAP},
        {"output one byte back", &unix_state, base + 1, 4, base, 4, EOLCONV_EOVERLAP},
        {"output inside the input", &unix_state, base, 40, base + 10, 40, EOLCONV_EOVERLAP},
        {"input inside the output", &dos, base + 10, 4, base, 40, EOLCONV_EOVERLAP},
        {"last output byte on the first input byte", &dos, base + 7, 4, base, 8, EOLCONV_EOVERLAP},
    };
    for (const Case& c : cases) {
        const auto buffer_before = buffer;
        eolconv_state state_before{};
        if (c.state != nullptr) {
            state_before = *c.state;
        }
        std::size_t consumed = 99;
        std::size_t produced = 99;
        EXPECT_EQ(
            eolconv_convert(c.state, c.in, c.in_size, c.out, c.capacity, &consumed, &produced),
            c.expected)
            << c.what;
        EXPECT_EQ(consumed, 0U) << c.what;
        EXPECT_EQ(produced, 0U) << c.what;
        EXPECT_EQ(buffer, buffer_before) << c.what;
        if (c.state != nullptr) {
            EXPECT_TRUE(same_state(*c.state, state_before)) << c.what;
        }
    }

    // Ranges that touch without sharing a byte are no overlap.
    std::size_t produced = 0;
    EXPECT_EQ(eolconv_convert(&unix_state, base, 4, base + 4, 4, nullptr, &produced), EOLCONV_OK);
    EXPECT_EQ(eolconv_convert(&dos, base + 8, 4, base, 8, nullptr, &produced), EOLCONV_OK);
}

TEST(ApiTest, ConvertBufferRefusesBadArgumentsAndWritesNothing) {
    struct Case {
        const char* what;
        int style;
        unsigned flags;
        bool null_in;
        std::size_t capacity;
        int expected;
    };
    for (const Case& c : {Case{"no style", 0, 0, false, 8, EOLCONV_ESTYLE},
                          Case{"unknown flag", EOLCONV_MAC, 8, false, 8, EOLCONV_EFLAGS},
                          Case{"null input", EOLCONV_MAC, 0, true, 8, EOLCONV_ENULL},
                          Case{"short room", EOLCONV_DOS, 0, false, 7, EOLCONV_ESPACE}}) {
        const std::uint8_t text[] = {'a', CR, LF, 'b'};  // NOLINT(modernize-avoid-c-arrays)
        std::array<std::uint8_t, 8> out{};
        out.fill(guard_value);
        std::size_t produced = 99;
        EXPECT_EQ(eolconv_convert_buffer(c.style, c.flags, c.null_in ? nullptr : text, 4,
                                         out.data(), c.capacity, &produced),
                  c.expected)
            << c.what;
        EXPECT_EQ(produced, 0U) << c.what;
        EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](std::uint8_t b) {
            return b == guard_value;
        })) << c.what;
    }
    std::array<std::uint8_t, 16> both{};
    EXPECT_EQ(eolconv_convert_buffer(EOLCONV_DOS, 0, both.data(), 4, both.data() + 2, 8, nullptr),
              EOLCONV_EOVERLAP);
    EXPECT_TRUE(std::all_of(both.begin(), both.end(), [](std::uint8_t b) { return b == 0; }));
}

TEST(ApiTest, BoundStringsAndEmptyInput) {
    EXPECT_EQ(eolconv_bound(EOLCONV_DOS, 10), 20U);
    EXPECT_EQ(eolconv_bound(EOLCONV_MAC, 10), 10U);
    EXPECT_EQ(eolconv_bound(EOLCONV_UNIX, 10), 10U);
    EXPECT_EQ(eolconv_bound(EOLCONV_DOS, SIZE_MAX / 2), SIZE_MAX - 1);
    EXPECT_EQ(eolconv_bound(EOLCONV_DOS, SIZE_MAX / 2 + 1), SIZE_MAX);
    EXPECT_EQ(eolconv_bound(0, 10), 0U);

    std::vector<std::string> messages;
    for (int code = -7; code <= 2; ++code) {
        ASSERT_NE(eolconv_strerror(code), nullptr) << code;
        messages.emplace_back(eolconv_strerror(code));
    }
    std::sort(messages.begin(), messages.end());
    // -7 and 2 are no codes and share the one text for unknown codes.
    EXPECT_EQ(std::unique(messages.begin(), messages.end()) - messages.begin(), 9);

    EXPECT_NE(find_kernel(eolconv_kernel()), nullptr) << eolconv_kernel();
    EXPECT_EQ(std::string_view(eolconv_kernel()), best_kernel().name);

    // Empty input with NULL buffers: nothing to do, and a pending CR stays.
    eolconv_state state;
    ASSERT_EQ(eolconv_init(&state, EOLCONV_UNIX, 0), EOLCONV_OK);
    const std::uint8_t cr = CR;
    std::uint8_t out = 0;
    std::size_t produced = 0;
    ASSERT_EQ(eolconv_convert(&state, &cr, 1, &out, 1, nullptr, &produced), EOLCONV_OK);
    EXPECT_EQ(produced, 1U);
    EXPECT_EQ(eolconv_convert(&state, nullptr, 0, nullptr, 0, nullptr, &produced), EOLCONV_OK);
    const std::uint8_t lf = LF;
    EXPECT_EQ(eolconv_convert(&state, &lf, 1, &out, 1, nullptr, &produced), EOLCONV_OK);
    EXPECT_EQ(produced, 0U) << "the LF of a CR LF cut by an empty piece was written";
}

// After a SUB every call returns EOLCONV_SUB, consuming and writing nothing,
// whatever the input; eolconv_init starts afresh; with EOLCONV_SUB_IS_DATA
// the SUB is copied and a CR before it does not swallow an LF after it.
TEST(ApiTest, SubEndsTheStreamUntilInit) {
    eolconv_state state;
    ASSERT_EQ(eolconv_init(&state, EOLCONV_DOS, 0), EOLCONV_OK);
    const Bytes first = {'a', CR, SUB, LF, 'b'};
    std::array<std::uint8_t, 16> out{};
    std::size_t consumed = 99;
    std::size_t produced = 99;
    ASSERT_EQ(eolconv_convert(&state, first.data(), first.size(), out.data(), out.size(), &consumed,
                              &produced),
              EOLCONV_SUB);
    EXPECT_EQ(consumed, 2U);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(produced)),
              (Bytes{'a', CR, LF}));
    for (const Bytes& later : {Bytes{'c', LF}, Bytes{}, Bytes{SUB}}) {
        out.fill(guard_value);
        EXPECT_EQ(eolconv_convert(&state, later.data(), later.size(), out.data(), out.size(),
                                  &consumed, &produced),
                  EOLCONV_SUB);
        EXPECT_EQ(consumed, 0U);
        EXPECT_EQ(produced, 0U);
        EXPECT_TRUE(
            std::all_of(out.begin(), out.end(), [](std::uint8_t b) { return b == guard_value; }));
    }
    ASSERT_EQ(eolconv_init(&state, EOLCONV_DOS, EOLCONV_SUB_IS_DATA), EOLCONV_OK);
    ASSERT_EQ(eolconv_convert(&state, first.data(), first.size(), out.data(), out.size(), &consumed,
                              &produced),
              EOLCONV_OK);
    EXPECT_EQ(consumed, first.size());
    EXPECT_EQ(Bytes(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(produced)),
              (Bytes{'a', CR, LF, SUB, CR, LF, 'b'}));
}

// Threads that start converting at the same moment, so that their first
// calls race for the choice of kernel (ctest runs each test in a process of
// its own, so this is the library's first use there), each on its own input.
TEST(ApiTest, ThreadsConvertAtOnce) {
    constexpr int thread_count = 8;
    std::vector<Bytes> inputs;
    std::mt19937_64 rng(4242);
    for (int i = 0; i < thread_count; ++i) {
        Bytes input;
        while (input.size() < 200000) {
            const Bytes more = random_input(rng);
            input.insert(input.end(), more.begin(), more.end());
        }
        std::replace(input.begin(), input.end(), SUB, std::uint8_t{'z'});
        inputs.push_back(std::move(input));
    }
    std::vector<Bytes> outputs(thread_count);
    std::vector<int> statuses(thread_count, 99);
    std::latch start(thread_count);
    std::vector<std::thread> threads;
    threads.reserve(thread_count);
    for (int i = 0; i < thread_count; ++i) {
        threads.emplace_back([&, i] {
            const int style = api_styles[static_cast<std::size_t>(i) % api_styles.size()];
            const Bytes& input = inputs[static_cast<std::size_t>(i)];
            Bytes& out = outputs[static_cast<std::size_t>(i)];
            out.resize(eolconv_bound(style, input.size()));
            start.arrive_and_wait();
            std::size_t produced = 0;
            statuses[static_cast<std::size_t>(i)] = eolconv_convert_buffer(
                style, 0, input.data(), input.size(), out.data(), out.size(), &produced);
            out.resize(produced);
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (int i = 0; i < thread_count; ++i) {
        const int style = api_styles[static_cast<std::size_t>(i) % api_styles.size()];
        EXPECT_EQ(statuses[static_cast<std::size_t>(i)], EOLCONV_OK) << "thread " << i;
        EXPECT_EQ(outputs[static_cast<std::size_t>(i)],
                  expected_for(inputs[static_cast<std::size_t>(i)], style, 0).out)
            << "thread " << i;
    }
}

// One version everywhere: project(VERSION), the header's macros and what the
// library reports.
TEST(ApiTest, VersionsAgree) {
    EXPECT_STREQ(EOLCONV_VERSION_STRING, EOLCONV_PROJECT_VERSION);
    EXPECT_STREQ(eolconv_version(), EOLCONV_PROJECT_VERSION);
    const std::string joined = std::to_string(EOLCONV_VERSION_MAJOR) + "." +
                               std::to_string(EOLCONV_VERSION_MINOR) + "." +
                               std::to_string(EOLCONV_VERSION_PATCH);
    EXPECT_EQ(joined, EOLCONV_PROJECT_VERSION);
    EXPECT_EQ(EOLCONV_VERSION_NUMBER,
              EOLCONV_VERSION_MAJOR * 10000 + EOLCONV_VERSION_MINOR * 100 + EOLCONV_VERSION_PATCH);
    EXPECT_EQ(eolconv_version_number(), static_cast<unsigned long>(EOLCONV_VERSION_NUMBER));
}

}  // namespace
}  // namespace eolconv::testing
