// Every kernel against the byte-at-a-time reference on random input cut at
// random places: the strongest check this program has.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "core_run.h"
#include "hex.h"
#include "kernels/kernel.h"
#include "reference.h"

namespace eolconv::testing {
namespace {

// Bytes drawn so that terminators come densely in some inputs (up to every
// byte) and sparsely in others, and SUB is rare enough that most inputs run
// to their end. Lengths span many 64-byte blocks.
std::vector<std::uint8_t> random_input(std::mt19937_64& rng) {
    std::uniform_int_distribution<std::size_t> length_dist(0, 1500);
    std::uniform_int_distribution<int> density_dist(1, 500);
    const std::size_t length = length_dist(rng);
    const int density = density_dist(rng);
    const bool with_sub = rng() % 4 == 0;
    std::uniform_int_distribution<int> pick(0, 999);
    std::uniform_int_distribution<int> any_byte(0, 255);

    std::vector<std::uint8_t> bytes(length);
    for (std::uint8_t& b : bytes) {
        const int roll = pick(rng);
        if (roll < density * 2) {
            b = roll % 2 == 0 ? CR : LF;
        } else if (roll < density * 2 + 10) {
            static constexpr std::uint8_t edges[] = {0x00, 0xFF, 0x0B, 0x0C, 0x8D, 0x8A};
            b = edges[static_cast<std::size_t>(roll) % std::size(edges)];
        } else if (with_sub && roll == 999) {
            b = SUB;
        } else {
            b = static_cast<std::uint8_t>(any_byte(rng));
            if (b == SUB && !with_sub) {
                b = 'z';
            }
        }
    }
    return bytes;
}

// Text whose lines mostly end in one style's terminator, so that long
// stretches need no change and the kernels copy them in quiet runs; now and
// then a line ends in another terminator, and some inputs hold one SUB.
std::vector<std::uint8_t> random_text_in_style(std::mt19937_64& rng) {
    std::uniform_int_distribution<std::size_t> length_dist(0, 3000);
    // Lines of up to a few bytes to over a block: from a block's every
    // segment holding several terminators to most holding none.
    static constexpr std::size_t longest[] = {12, 40, 120};
    std::uniform_int_distribution<std::size_t> line_dist(0, longest[rng() % std::size(longest)]);
    std::uniform_int_distribution<int> off_style_dist(0, 30);  // per thousand lines
    std::uniform_int_distribution<int> pick(0, 999);
    std::uniform_int_distribution<int> text_byte(0x20, 0x7E);
    const std::size_t length = length_dist(rng);
    const EolStyle style = all_styles[rng() % all_styles.size()];
    const int off_style = off_style_dist(rng);

    std::vector<std::uint8_t> bytes;
    while (bytes.size() < length) {
        for (std::size_t n = line_dist(rng); n > 0; --n) {
            bytes.push_back(static_cast<std::uint8_t>(text_byte(rng)));
        }
        const EolStyle ending =
            pick(rng) < off_style ? all_styles[rng() % all_styles.size()] : style;
        const Terminator terminator = terminator_of(ending);
        bytes.insert(bytes.end(), terminator.bytes.begin(),
                     terminator.bytes.begin() + static_cast<std::ptrdiff_t>(terminator.size));
    }
    bytes.resize(length);
    if (length != 0 && rng() % 4 == 0) {
        bytes[rng() % length] = SUB;
    }
    return bytes;
}

std::vector<std::size_t> random_cuts(std::mt19937_64& rng, std::size_t length) {
    std::vector<std::size_t> cuts;
    if (length == 0) {
        return cuts;
    }
    std::uniform_int_distribution<std::size_t> count_dist(0, 8);
    std::uniform_int_distribution<std::size_t> offset_dist(0, length);
    for (std::size_t i = count_dist(rng); i > 0; --i) {
        cuts.push_back(offset_dist(rng));
    }
    std::sort(cuts.begin(), cuts.end());
    return cuts;
}

// The longest prefix of `in` that the reference writes unchanged, starting
// right after a CR when `after_cr` (as if that CR came first: its terminator
// is written before the prefix). What the reference writes for the first n
// bytes is a prefix of what it writes for all of them, so the answer is at
// most the length on which the whole output and the input agree.
std::size_t reference_verbatim(std::span<const std::uint8_t> in, EolStyle style, bool after_cr) {
    std::vector<std::uint8_t> lead;
    std::vector<std::uint8_t> terminator;
    if (after_cr) {
        lead.push_back(CR);
        const Terminator written = terminator_of(style);
        terminator.assign(written.bytes.begin(),
                          written.bytes.begin() + static_cast<std::ptrdiff_t>(written.size));
    }
    auto written_after_lead = [&](std::size_t n) {
        std::vector<std::uint8_t> text = lead;
        text.insert(text.end(), in.begin(), in.begin() + static_cast<std::ptrdiff_t>(n));
        std::vector<std::uint8_t> out = reference_convert(text, style).out;
        EXPECT_TRUE(std::equal(terminator.begin(), terminator.end(), out.begin()));
        out.erase(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(terminator.size()));
        return out;
    };
    const std::vector<std::uint8_t> whole = written_after_lead(in.size());
    std::size_t n = static_cast<std::size_t>(
        std::mismatch(whole.begin(), whole.end(), in.begin(), in.end()).first - whole.begin());
    while (n > 0 && !std::ranges::equal(written_after_lead(n), in.first(n))) {
        --n;
    }
    return n;
}

class RandomTest : public ::testing::TestWithParam<const Kernel*> {};

TEST_P(RandomTest, AgreesWithReference) {
    const Kernel& kernel = *GetParam();
    if (!kernel.is_supported()) {
        GTEST_SKIP() << "this CPU lacks " << kernel.name;
    }
    std::mt19937_64 rng(20261214);
    for (int iteration = 0; iteration < 6000; ++iteration) {
        const std::vector<std::uint8_t> input =
            iteration % 3 == 2 ? random_text_in_style(rng) : random_input(rng);
        const std::vector<std::size_t> cuts = random_cuts(rng, input.size());
        for (const EolStyle style_name : all_styles) {
            const ReferenceRun expected = reference_convert(input, style_name);
            const StyleRoutines style = routines_for(kernel, style_name);
            const CoreRun actual = convert_in_pieces(style, input, cuts);
            ASSERT_EQ(actual.out, expected.out)
                << "iteration " << iteration << ", input " << to_hex(input);
            ASSERT_EQ(actual.hit_sub, expected.hit_sub) << "iteration " << iteration;
            if (expected.hit_sub) {
                ASSERT_EQ(actual.sub_offset, expected.sub_offset) << "iteration " << iteration;
            }

            // As the filter runs it: each piece's unchanged prefix is sent as
            // it is and only the rest converted.
            const CoreRun filtered = run_checked(style, input, cuts);
            ASSERT_EQ(filtered.out, expected.out)
                << "verbatim first, iteration " << iteration << ", input " << to_hex(input);
            ASSERT_EQ(filtered.hit_sub, expected.hit_sub) << "iteration " << iteration;
            if (expected.hit_sub) {
                ASSERT_EQ(filtered.sub_offset, expected.sub_offset) << "iteration " << iteration;
            }
            // The scan finds all of the unchanged prefix, not just some.
            for (const bool after_cr : {false, true}) {
                ConvertState state{after_cr};
                ASSERT_EQ(style.verbatim(state, input),
                          reference_verbatim(input, style_name, after_cr))
                    << "after a CR: " << after_cr << ", iteration " << iteration << ", input "
                    << to_hex(input);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Kernels, RandomTest,
                         ::testing::ValuesIn(all_kernels().begin(), all_kernels().end()),
                         [](const auto& info) { return std::string(info.param->name); });

}  // namespace
}  // namespace eolconv::testing
