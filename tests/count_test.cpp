// Counting through the C interface: every kernel this CPU runs, on random
// input cut into random pieces, against the byte-at-a-time reference after
// each piece and at the end; the cases at the edges of pieces and blocks;
// and the errors, which leave the counts as they were.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "api/convert_api.h"
#include "api_pieces.h"
#include "core/eol.h"
#include "eolconv.h"
#include "hex.h"
#include "kernels/kernel.h"
#include "reference.h"

namespace eolconv::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Runs of bytes drawn from a small alphabet that makes every neighbourhood
// of CR and LF likely (CR CR LF, LF CR, CR SUB LF, ...), between stretches of
// any bytes or of plain text; some inputs span hundreds of 64-byte blocks.
Bytes random_input(std::mt19937_64& rng) {
    const std::size_t length = rng() % 8 == 0 ? rng() % 20000 : rng() % 1500;
    static constexpr std::array<std::uint8_t, 5> dense = {CR, LF, CR, SUB, 'a'};
    Bytes bytes;
    while (bytes.size() < length) {
        const std::size_t run = rng() % 200;
        switch (rng() % 3) {
            case 0:
                for (std::size_t i = 0; i < run % 12; ++i) {
                    bytes.push_back(dense[rng() % dense.size()]);
                }
                break;
            case 1:
                for (std::size_t i = 0; i < run; ++i) {
                    bytes.push_back(static_cast<std::uint8_t>(rng()));
                }
                break;
            default:
                bytes.insert(bytes.end(), run, 'x');
                bytes.push_back(rng() % 2 == 0 ? CR : LF);
                break;
        }
    }
    bytes.resize(length);
    return bytes;
}

ReferenceCounts counts_of(const eolconv_counts& counts) {
    return {counts.crlf, counts.cr, counts.lf};
}

// What the counts hold after `prefix` and before the end: all but a final CR.
ReferenceCounts before_end(std::span<const std::uint8_t> prefix) {
    if (!prefix.empty() && prefix.back() == CR) {
        prefix = prefix.first(prefix.size() - 1);
    }
    return reference_count(prefix);
}

class CountRandomTest : public ::testing::TestWithParam<const Kernel*> {};

TEST_P(CountRandomTest, AgreesWithReferenceAfterEachPiece) {
    const Kernel& kernel = *GetParam();
    if (!kernel.is_supported()) {
        GTEST_SKIP() << "this CPU lacks " << kernel.name;
    }
    std::mt19937_64 rng(20261216);
    for (int iteration = 0; iteration < 2000; ++iteration) {
        const Bytes input = random_input(rng);
        const std::vector<std::size_t> cuts = random_cuts(rng, input.size());
        const auto context = [&] {
            return "iteration " + std::to_string(iteration) + ", input " +
                   (input.size() <= 300 ? to_hex(input) : std::to_string(input.size()));
        };
        eolconv_counts counts;
        ASSERT_EQ(eolconv_count_init(&counts), EOLCONV_OK);
        std::size_t start = 0;
        for (std::size_t i = 0; i <= cuts.size(); ++i) {
            const std::size_t stop = i < cuts.size() ? cuts[i] : input.size();
            // A buffer of the piece's own size: the sanitizer sees a read past it.
            const Bytes piece(input.begin() + static_cast<std::ptrdiff_t>(start),
                              input.begin() + static_cast<std::ptrdiff_t>(stop));
            ASSERT_EQ(api::count_with(kernel, &counts, piece.data(), piece.size()), EOLCONV_OK);
            ASSERT_EQ(counts_of(counts), before_end(std::span(input).first(stop)))
                << context() << ", after the piece ending at " << stop;
            start = stop;
        }
        ASSERT_EQ(eolconv_count_end(&counts), EOLCONV_OK);
        ASSERT_EQ(counts_of(counts), reference_count(input)) << context();
    }
}

INSTANTIATE_TEST_SUITE_P(Kernels, CountRandomTest, ::testing::ValuesIn(all_kernels()),
                         [](const auto& info) { return std::string(info.param->name); });

struct EdgeCase {
    Bytes input;
    std::vector<std::size_t> cuts;
    ReferenceCounts expected;  // at the end
    bool pending = false;      // a CR not counted before the end
};

// Each through every kernel and through the public call.
TEST(CountTest, EdgeCases) {
    std::vector<EdgeCase> cases = {
        {from_hex(""), {}, {}},
        {from_hex("0D"), {}, {0, 1, 0}, true},
        {from_hex("0D"), {0, 1, 1}, {0, 1, 0}, true},
        {from_hex("0D 0A"), {1}, {1, 0, 0}},
        {from_hex("61 0D 0A 62"), {2, 2, 2}, {1, 0, 0}},
        {from_hex("0D 0D 0A"), {}, {1, 1, 0}},
        {from_hex("0D 0D 0A"), {1}, {1, 1, 0}},
        {from_hex("0D 0D 0A"), {2}, {1, 1, 0}},
        {from_hex("0A 0D"), {}, {0, 1, 1}, true},
        {from_hex("0A 0D"), {1}, {0, 1, 1}, true},
        {from_hex("0D 1A 0A 1A 0D 0A"), {}, {1, 1, 1}},
        {from_hex("0D 0D 0D 0D 0D 0D 0D 0D 0D 0A"), {}, {1, 8, 0}},
        {from_hex("0A 0A 0A 0A 0A 0A 0A 0A 0A 0D"), {}, {0, 1, 9}, true},
    };
    // A pair across each word and block edge, in one piece and cut there.
    for (const std::size_t at : {7, 8, 15, 31, 63, 64, 127}) {
        Bytes bytes(at, 0x78);
        bytes.push_back(CR);
        bytes.push_back(LF);
        bytes.resize(200, 0x78);
        cases.push_back({bytes, {}, {1, 0, 0}});
        cases.push_back({bytes, {at + 1}, {1, 0, 0}});
        Bytes crs(at, CR);
        crs.push_back(LF);
        cases.push_back({crs, {}, {1, at - 1, 0}});
        cases.push_back({crs, {at}, {1, at - 1, 0}});
    }
    for (const EdgeCase& c : cases) {
        const Bytes& input = c.input;
        const std::string hex = to_hex(input);
        std::vector<const Kernel*> kernels(all_kernels().begin(), all_kernels().end());
        kernels.push_back(nullptr);  // the public call
        for (const Kernel* kernel : kernels) {
            if (kernel != nullptr && !kernel->is_supported()) {
                continue;
            }
            const std::string who(kernel != nullptr ? kernel->name : "public");
            eolconv_counts counts;
            ASSERT_EQ(eolconv_count_init(&counts), EOLCONV_OK);
            std::size_t start = 0;
            for (std::size_t i = 0; i <= c.cuts.size(); ++i) {
                const std::size_t stop = i < c.cuts.size() ? c.cuts[i] : input.size();
                const Bytes piece(input.begin() + static_cast<std::ptrdiff_t>(start),
                                  input.begin() + static_cast<std::ptrdiff_t>(stop));
                const int status =
                    kernel != nullptr
                        ? api::count_with(*kernel, &counts, piece.data(), piece.size())
                        : eolconv_count(&counts, piece.data(), piece.size());
                ASSERT_EQ(status, EOLCONV_OK) << who << ", " << hex;
                start = stop;
            }
            ReferenceCounts pending_left = c.expected;
            pending_left.cr -= c.pending ? 1 : 0;
            EXPECT_EQ(counts_of(counts), pending_left) << who << ", before the end: " << hex;
            ASSERT_EQ(eolconv_count_end(&counts), EOLCONV_OK);
            EXPECT_EQ(counts_of(counts), c.expected) << who << ", at the end: " << hex;
        }
    }
}

// After the end, pieces count as a new stream added to the counts: a CR that
// ended the last stream is no pair with an LF that starts the next.
TEST(CountTest, EndStartsANewStreamOnTheSameCounts) {
    eolconv_counts counts;
    ASSERT_EQ(eolconv_count_init(&counts), EOLCONV_OK);
    const std::array<std::uint8_t, 2> first = {LF, CR};
    const std::array<std::uint8_t, 2> second = {LF, 'a'};
    ASSERT_EQ(eolconv_count(&counts, first.data(), first.size()), EOLCONV_OK);
    ASSERT_EQ(eolconv_count_end(&counts), EOLCONV_OK);
    ASSERT_EQ(eolconv_count_end(&counts), EOLCONV_OK);  // nothing pending: no change
    ASSERT_EQ(eolconv_count(&counts, second.data(), second.size()), EOLCONV_OK);
    ASSERT_EQ(eolconv_count_end(&counts), EOLCONV_OK);
    EXPECT_EQ(counts_of(counts), (ReferenceCounts{0, 1, 2}));
}

bool same_counts(const eolconv_counts& a, const eolconv_counts& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Counts whose private words eolconv_count_init did not write: zeroed,
// garbage, and a real state with its pending CR flipped or its check word
// changed. Each call refuses them and writes nothing.
TEST(CountTest, RefusesCountsNotSetUpAndLeavesThemAlone) {
    eolconv_counts ready;
    ASSERT_EQ(eolconv_count_init(&ready), EOLCONV_OK);
    std::vector<eolconv_counts> bad(4, ready);
    std::memset(bad.data(), 0, sizeof bad[0]);
    std::memset(&bad[1], 0x77, sizeof bad[1]);
    bad[2].private_state[0] ^= 1;
    bad[3].private_state[1] ^= 0x100;
    const std::array<std::uint8_t, 3> text = {'a', CR, LF};
    for (std::size_t i = 0; i < bad.size(); ++i) {
        const eolconv_counts before = bad[i];
        EXPECT_EQ(eolconv_count(&bad[i], text.data(), text.size()), EOLCONV_ESTATE) << i;
        EXPECT_EQ(eolconv_count_end(&bad[i]), EOLCONV_ESTATE) << i;
        EXPECT_TRUE(same_counts(bad[i], before)) << i;
    }
}

TEST(CountTest, RefusesNull) {
    EXPECT_EQ(eolconv_count_init(nullptr), EOLCONV_ENULL);
    EXPECT_EQ(eolconv_count(nullptr, "a", 1), EOLCONV_ENULL);
    EXPECT_EQ(eolconv_count_end(nullptr), EOLCONV_ENULL);
    eolconv_counts counts;
    ASSERT_EQ(eolconv_count_init(&counts), EOLCONV_OK);
    ASSERT_EQ(eolconv_count(&counts, "\r", 1), EOLCONV_OK);
    const eolconv_counts before = counts;
    EXPECT_EQ(eolconv_count(&counts, nullptr, 1), EOLCONV_ENULL);
    EXPECT_TRUE(same_counts(counts, before));
    // No bytes at NULL is an empty piece: the pending CR stays pending.
    EXPECT_EQ(eolconv_count(&counts, nullptr, 0), EOLCONV_OK);
    EXPECT_TRUE(same_counts(counts, before));
}

}  // namespace
}  // namespace eolconv::testing
