// The conversion core on fixed cases, through every kernel this CPU runs,
// fed whole and cut at every position.
#include <gtest/gtest.h>

#include <array>
#include <string>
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
        EXPECT_EQ(run.out, reference_convert(input, writer_of(style)).out);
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

// Vector kernels work 64 bytes at a time, carry a CR from one block to the
// next and peek at the byte after a block. Put each pattern at every offset
// of inputs just around those sizes, on plain, all-LF and all-CR-LF
// backgrounds, and cut the input right at the pattern as well. At 640 and
// 641 bytes the pattern also lands in the runs of text already in style
// that are copied after a block, with the last block short or full.
TEST_P(ConvertTest, PatternsAtEveryOffsetAroundVectorBoundaries) {
    const Kernel& kernel = *GetParam();
    if (!kernel.is_supported()) {
        GTEST_SKIP() << "this CPU lacks " << kernel.name;
    }
    const std::vector<std::vector<std::uint8_t>> patterns = {
        {CR}, {LF}, {CR, LF}, {LF, CR}, {CR, CR}, {SUB}, {CR, SUB}, {CR, LF, LF},
    };
    const std::vector<std::vector<std::uint8_t>> backgrounds = {{'a', 'b', 'c'}, {LF}, {CR, LF}};
    for (const std::size_t length :
         {15, 16, 17, 31, 32, 33, 63, 64, 65, 66, 127, 128, 129, 130, 193, 640, 641}) {
        for (const std::vector<std::uint8_t>& background : backgrounds) {
            std::vector<std::uint8_t> base(length);
            for (std::size_t i = 0; i < length; ++i) {
                base[i] = background[i % background.size()];
            }
            for (std::size_t pos = 0; pos < length; ++pos) {
                for (const std::vector<std::uint8_t>& pattern : patterns) {
                    std::vector<std::uint8_t> input = base;
                    for (std::size_t k = 0; k < pattern.size() && pos + k < length; ++k) {
                        input[pos + k] = pattern[k];
                    }
                    for (const EolStyle style_name : all_styles) {
                        const ReferenceRun expected =
                            reference_convert(input, writer_of(style_name));
                        // Converted whole, and as the filter does it: the
                        // unchanged prefix as it is, then the rest converted.
                        const StyleRoutines full = routines_for(kernel, style_name);
                        for (const StyleRoutines style :
                             {StyleRoutines{nullptr, full.convert}, full}) {
                            for (const std::size_t cut : {std::size_t{0}, pos, pos + 1}) {
                                const std::array<std::size_t, 1> cuts = {cut};
                                const CoreRun actual = run_checked(
                                    style, input,
                                    std::span(cuts).first(cut == 0 || cut >= length ? 0 : 1));
                                ASSERT_EQ(actual.out, expected.out)
                                    << "input " << to_hex(input) << ", cut at " << cut
                                    << (style.verbatim != nullptr ? ", verbatim first" : "");
                                ASSERT_EQ(actual.hit_sub, expected.hit_sub) << to_hex(input);
                                if (expected.hit_sub) {
                                    ASSERT_EQ(actual.sub_offset, expected.sub_offset)
                                        << to_hex(input);
                                }
                            }
                        }
                    }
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
