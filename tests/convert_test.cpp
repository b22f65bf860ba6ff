// The conversion core on fixed cases, through every kernel this CPU runs,
// fed whole and cut at every position.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <initializer_list>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core_run.h"
#include "hex.h"
#include "kernels/kernel.h"
#include "reference.h"

namespace eolconv::testing {
namespace {

struct Case {
    const char* input;
    const char* dos;
    const char* mac;
    const char* unix_out;
    bool hit_sub;
};

const Case cases[] = {
    // The worked examples.
    {"41 0D 0A 42 0D 0A", "41 0D 0A 42 0D 0A", "41 0D 42 0D", "41 0A 42 0A", false},
    {"41 0A 42 0D 43", "41 0D 0A 42 0D 0A 43", "41 0D 42 0D 43", "41 0A 42 0A 43", false},
    {"0A 0D", "0D 0A 0D 0A", "0D 0D", "0A 0A", false},
    {"0D 0D 0A", "0D 0A 0D 0A", "0D 0D", "0A 0A", false},
    {"41 0D", "41 0D 0A", "41 0D", "41 0A", false},
    {"0D FF 0A", "0D 0A FF 0D 0A", "0D FF 0D", "0A FF 0A", false},
    {"41 1A 42 0D 0A", "41", "41", "41", true},
    {"0D 1A 41", "0D 0A", "0D", "0A", true},
    {"00 80 FF", "00 80 FF", "00 80 FF", "00 80 FF", false},
    {"", "", "", "", false},
    // CR LF LF is two terminators; LF CR LF is two as well.
    {"0D 0A 0A", "0D 0A 0D 0A", "0D 0D", "0A 0A", false},
    {"0A 0D 0A", "0D 0A 0D 0A", "0D 0D", "0A 0A", false},
    // The byte after a lone CR is handled as if read afresh: NUL, CR, SUB.
    {"0D 00 0D 0D 41", "0D 0A 00 0D 0A 0D 0A 41", "0D 00 0D 0D 41", "0A 00 0A 0A 41", false},
    {"1A 0D 0A", "", "", "", true},
    // Bytes that only look like terminators in other encodings pass through.
    {"0B 0C 85 1B 19 8D 8A", "0B 0C 85 1B 19 8D 8A", "0B 0C 85 1B 19 8D 8A", "0B 0C 85 1B 19 8D 8A",
     false},
};

std::string name_of(const Kernel* kernel) {
    return std::string(kernel->name);
}

class ConvertTest : public ::testing::TestWithParam<const Kernel*> {};

TEST_P(ConvertTest, FixedCasesInEveryStyleAndEveryCut) {
    const Kernel& kernel = *GetParam();
    if (!kernel.is_supported()) {
        GTEST_SKIP() << "this CPU lacks " << kernel.name;
    }
    for (const Case& c : cases) {
        const std::vector<std::uint8_t> input = from_hex(c.input);
        const struct {
            EolStyle style;
            const char* expected;
        } styles[] = {{EolStyle::crlf, c.dos}, {EolStyle::cr, c.mac}, {EolStyle::lf, c.unix_out}};
        for (const auto& style : styles) {
            const StyleRoutines convert = routines_for(kernel, style.style);
            SCOPED_TRACE(std::string("input ") + c.input + ", expected " + style.expected);

            const CoreRun whole = convert_in_pieces(convert, input, {});
            EXPECT_EQ(to_hex(whole.out), style.expected);
            EXPECT_EQ(whole.hit_sub, c.hit_sub);

            for (std::size_t cut = 0; cut <= input.size(); ++cut) {
                const std::size_t cuts[] = {cut};
                const CoreRun split = convert_in_pieces(convert, input, cuts);
                EXPECT_EQ(to_hex(split.out), style.expected) << "cut at " << cut;
                EXPECT_EQ(split.hit_sub, c.hit_sub) << "cut at " << cut;
            }
            std::vector<std::size_t> every_byte;
            for (std::size_t i = 1; i < input.size(); ++i) {
                every_byte.push_back(i);
            }
            EXPECT_EQ(to_hex(convert_in_pieces(convert, input, every_byte).out), style.expected)
                << "one byte at a time";
        }
    }
}

TEST_P(ConvertTest, SubOffsetPointsAtTheSub) {
    const Kernel& kernel = *GetParam();
    if (!kernel.is_supported()) {
        GTEST_SKIP() << "this CPU lacks " << kernel.name;
    }
    // Long enough that the SUB sits well inside a vector, after a run of plain bytes.
    std::vector<std::uint8_t> input(300, 'x');
    input[37] = CR;
    input[38] = LF;
    input[200] = SUB;
    input[201] = SUB;
    for (const EolStyle style : all_styles) {
        const CoreRun run = convert_in_pieces(routines_for(kernel, style), input, {});
        EXPECT_TRUE(run.hit_sub);
        EXPECT_EQ(run.sub_offset, 200U);
        EXPECT_EQ(run.out, reference_convert(input, style).out);
    }
}

TEST_P(ConvertTest, InputAlreadyInStyleComesOutUnchanged) {
    const Kernel& kernel = *GetParam();
    if (!kernel.is_supported()) {
        GTEST_SKIP() << "this CPU lacks " << kernel.name;
    }
    const struct {
        EolStyle style;
        const char* terminator;
    } styles[] = {{EolStyle::crlf, "\r\n"}, {EolStyle::cr, "\r"}, {EolStyle::lf, "\n"}};
    for (const auto& style : styles) {
        std::string text;
        for (int line = 0; line < 200; ++line) {
            text += std::string(static_cast<std::size_t>(line % 70),
                                static_cast<char>('a' + line % 26));
            text += style.terminator;
        }
        const std::vector<std::uint8_t> input(text.begin(), text.end());
        const CoreRun run = convert_in_pieces(routines_for(kernel, style.style), input, {});
        EXPECT_EQ(run.out, input) << "style " << style.terminator[0] + 0;
    }
}

const std::vector<std::vector<std::uint8_t>> patterns = {
    {CR}, {LF}, {CR, LF}, {LF, CR}, {CR, CR}, {SUB}, {CR, SUB}, {CR, LF, LF},
};
// Plain text is in every style; runs of terminators are in one style each.
const std::vector<std::vector<std::uint8_t>> backgrounds = {{'a', 'b', 'c'}, {LF}, {CR}, {CR, LF}};

// Puts each pattern at each position on each background and checks every
// style against the reference: converted whole and as the filter does it
// (the unchanged prefix as it is, then the rest converted), uncut and cut
// right at the pattern and just after it.
void check_patterns_at(const Kernel& kernel, std::size_t length,
                       std::span<const std::size_t> positions) {
    for (const std::vector<std::uint8_t>& background : backgrounds) {
        std::vector<std::uint8_t> base(length);
        for (std::size_t i = 0; i < length; ++i) {
            base[i] = background[i % background.size()];
        }
        for (const std::size_t pos : positions) {
            for (const std::vector<std::uint8_t>& pattern : patterns) {
                std::vector<std::uint8_t> input = base;
                for (std::size_t k = 0; k < pattern.size() && pos + k < length; ++k) {
                    input[pos + k] = pattern[k];
                }
                for (const EolStyle style_name : all_styles) {
                    const ReferenceRun expected = reference_convert(input, style_name);
                    const StyleRoutines full = routines_for(kernel, style_name);
                    for (const StyleRoutines style :
                         {StyleRoutines{full.style, nullptr, full.convert}, full}) {
                        for (const std::size_t cut : {std::size_t{0}, pos, pos + 1}) {
                            const std::array<std::size_t, 1> cuts = {cut};
                            const CoreRun actual = run_checked(
                                style, input,
                                std::span(cuts).first(cut == 0 || cut >= length ? 0 : 1));
                            ASSERT_EQ(actual.out, expected.out)
                                << "style " << name_of(style_name) << ", pattern "
                                << to_hex(pattern) << " at " << pos << " of " << length
                                << ", background " << to_hex(background) << ", cut at " << cut
                                << (style.verbatim != nullptr ? ", verbatim first" : "");
                            ASSERT_EQ(actual.hit_sub, expected.hit_sub);
                            if (expected.hit_sub) {
                                ASSERT_EQ(actual.sub_offset, expected.sub_offset);
                            }
                        }
                    }
                }
            }
        }
    }
}

// Short inputs: every offset of lengths around a word, a vector, a block and
// a pair of blocks followed by one more, where a kernel peeks at the byte
// after its word, block or pair, carries a CR from one to the next and hands
// the last bytes to the byte loop.
TEST_P(ConvertTest, PatternsAtEveryOffsetOfShortInputs) {
    const Kernel& kernel = *GetParam();
    if (!kernel.is_supported()) {
        GTEST_SKIP() << "this CPU lacks " << kernel.name;
    }
    constexpr std::size_t word = scalar_word_bytes;
    constexpr std::size_t block = vector_block_bytes;
    const std::initializer_list<std::size_t> lengths = {
        word - 1,      word,      word + 1,      2 * word,      2 * word + 1, block - 1,
        block,         block + 1, block + 2,     2 * block - 1, 2 * block,    2 * block + 1,
        2 * block + 2, 3 * block, 3 * block + 1, 3 * block + 2};
    for (const std::size_t length : lengths) {
        std::vector<std::size_t> every(length);
        for (std::size_t pos = 0; pos < length; ++pos) {
            every[pos] = pos;
        }
        check_patterns_at(kernel, length, every);
    }
}

// The offsets around which the work changes hands in an input of `length`
// bytes that is in style up to the pattern: word and block edges at the
// start, the start, middle and end of each quiet run (converting tries runs
// after blocks_before_runs unchanged blocks, the verbatim scan after one),
// and the last word, block and run before the end.
std::vector<std::size_t> positions_near_edges(std::size_t length) {
    constexpr std::size_t word = scalar_word_bytes;
    constexpr std::size_t block = vector_block_bytes;
    constexpr std::size_t run = quiet_run_bytes;
    constexpr std::size_t first_run = blocks_before_runs * block;
    std::set<std::size_t> edges = {word, 2 * word, first_run + run / 2};
    for (std::size_t at = block; at <= first_run + block; at += block) {
        edges.insert(at);
    }
    for (const std::size_t start : {first_run, block}) {
        for (std::size_t at = start; at <= length; at += run) {
            edges.insert(at);
        }
    }
    for (const std::size_t from_end : {word, word + 1, block, block + 1, run, run + 1}) {
        edges.insert(length - from_end);
    }
    std::set<std::size_t> positions;
    for (const std::size_t edge : edges) {
        for (std::size_t pos = edge - 2; pos <= edge + 1; ++pos) {
            if (pos < length) {
                positions.insert(pos);
            }
        }
    }
    return {positions.begin(), positions.end()};
}

// Long inputs: two quiet runs and more, ending one byte after a run, at a
// block edge, one byte after it, or with exactly a run left (too little for
// another) or one byte more. A pattern near each edge enters and leaves
// every path there: a CR carried into or out of a run, a run that fails on
// its first or last byte, a SUB inside a run.
TEST_P(ConvertTest, PatternsNearEveryPathEdgeOfLongInputs) {
    const Kernel& kernel = *GetParam();
    if (!kernel.is_supported()) {
        GTEST_SKIP() << "this CPU lacks " << kernel.name;
    }
    constexpr std::size_t block = vector_block_bytes;
    constexpr std::size_t run = quiet_run_bytes;
    constexpr std::size_t two_runs = blocks_before_runs * block + 2 * run;
    for (const std::size_t length : {two_runs + 1, two_runs + block, two_runs + block + 1,
                                     two_runs + run, two_runs + run + 1}) {
        const std::vector<std::size_t> positions = positions_near_edges(length);
        check_patterns_at(kernel, length, positions);
    }
}

// Two terminators at every two places in the first blocks of a longer text,
// and a third thing right after the second. One byte terminators drop one,
// two or three bytes a block there and CR LF output expands as many, at every
// lane, segment and block edge: some kernels copy the text around each such
// byte rather than rewriting the whole block, and only up to a few a segment.
struct Placing {
    std::string_view first;
    std::string_view second;
    std::string_view after;  // one byte after the second
};

const Placing placings[] = {
    {"\r\n", "\r\n", ""},
    {"\n", "\n", ""},
    {"\r", "\r", ""},
    {"\n", "\r\n", ""},
    // A lone terminator among pairs: a byte to swap as well as bytes to drop.
    {"\r\n", "\r", ""},
    {"\r\n", "\r\n", "\r\n"},
    {"\n", "\n", "\n"},
    {"\r", "\r\n", "\r"},
    {"\r\n", "\n", "\x1a"},
};

std::string hex_of(std::string_view bytes) {
    return to_hex({bytes.begin(), bytes.end()});
}

TEST_P(ConvertTest, TwoTerminatorsAtEveryTwoPlacesOfTheFirstBlocks) {
    const Kernel& kernel = *GetParam();
    if (!kernel.is_supported()) {
        GTEST_SKIP() << "this CPU lacks " << kernel.name;
    }
    constexpr std::size_t block = vector_block_bytes;
    const std::size_t length = 6 * block;
    const std::size_t places = 2 * block + 2;
    std::vector<std::uint8_t> base(length);
    for (std::size_t i = 0; i < length; ++i) {
        base[i] = static_cast<std::uint8_t>('a' + i % 26);
    }
    for (const Placing& placing : placings) {
        for (std::size_t first = 0; first < places; ++first) {
            for (std::size_t second = first + placing.first.size(); second < places; ++second) {
                std::vector<std::uint8_t> input = base;
                std::ranges::copy(placing.first,
                                  input.begin() + static_cast<std::ptrdiff_t>(first));
                std::ranges::copy(placing.second,
                                  input.begin() + static_cast<std::ptrdiff_t>(second));
                std::ranges::copy(placing.after,
                                  input.begin() + static_cast<std::ptrdiff_t>(
                                                      second + placing.second.size() + 1));
                for (const EolStyle style_name : all_styles) {
                    const ReferenceRun expected = reference_convert(input, style_name);
                    const CoreRun actual =
                        convert_in_pieces(routines_for(kernel, style_name), input, {});
                    ASSERT_EQ(actual.out, expected.out)
                        << "style " << name_of(style_name) << ", " << hex_of(placing.first)
                        << " at " << first << ", " << hex_of(placing.second) << " at " << second
                        << ", then " << hex_of(placing.after);
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Kernels, ConvertTest,
                         ::testing::ValuesIn(all_kernels().begin(), all_kernels().end()),
                         [](const auto& info) { return name_of(info.param); });

}  // namespace
}  // namespace eolconv::testing
