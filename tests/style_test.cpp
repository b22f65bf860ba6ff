// Which writer the command line selects, from narrow arguments (bytes, as
// POSIX passes them) and from wide ones (as Windows holds them).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/style.h"

namespace eolconv::testing {
namespace {

// The arguments in UTF-8, as a POSIX shell passes what was typed.
std::string to_utf8(const std::wstring& text) {
    std::string bytes;
    for (const wchar_t c : text) {
        const auto code = static_cast<char32_t>(c);
        if (code < 0x80) {
            bytes += static_cast<char>(code);
        } else if (code < 0x800) {
            bytes += static_cast<char>(0xC0 | (code >> 6));
            bytes += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            bytes += static_cast<char>(0xE0 | (code >> 12));
            bytes += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            bytes += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    return bytes;
}

// The program's own name is never looked at, even where it reads as an option.
template <typename Char>
constexpr Char own_name[] = {'-', 'u', 'n', 'i', 'x', '\0'};

template <typename Char>
eol_writer select(const std::vector<std::basic_string<Char>>& args) {
    std::vector<const Char*> argv{own_name<Char>};
    for (const std::basic_string<Char>& arg : args) {
        argv.push_back(arg.c_str());
    }
    return select_style(static_cast<int>(argv.size()), argv.data(), eol_dos);
}

struct StyleCase {
    std::vector<std::wstring> args;
    eol_writer expected;
};

TEST(StyleTest, ArgumentTableNarrowAndWide) {
    const StyleCase cases[] = {
        {{}, eol_dos},
        {{L"-dos"}, eol_dos},
        {{L"-mac"}, eol_mac},
        {{L"-unix"}, eol_unix},
        {{L"-UNIX"}, eol_unix},
        {{L"-Mac"}, eol_mac},
        {{L"-DoS"}, eol_dos},
        // A, the lower end of the folded range.
        {{L"-MAC"}, eol_mac},
        {{L"-mAc"}, eol_mac},
        {{L"-unix", L"-mac"}, eol_mac},
        {{L"-mac", L"-unix", L"-dos"}, eol_dos},
        {{L"-mac", L"file.txt"}, eol_mac},
        {{L"file.txt", L"-unix", L"--"}, eol_unix},
        {{L"file.txt"}, eol_dos},
        // Near misses name no style.
        {{L"-mac", L"--dos"}, eol_mac},
        {{L"-mac", L"dos"}, eol_mac},
        {{L"-mac", L"/dos"}, eol_mac},
        {{L"-mac", L"-d"}, eol_mac},
        {{L"-mac", L"-dosx"}, eol_mac},
        {{L"-mac", L"-dos "}, eol_mac},
        {{L"-mac", L" -dos"}, eol_mac},
        {{L"-mac", L""}, eol_mac},
        {{L"-mac", L"-"}, eol_mac},
        // Look-alikes that a code page's "best fit" or Unicode case folding
        // would turn into option words: only A-Z fold, nothing else matches.
        {{L"-mac", L"-un\u0131x"}, eol_mac},                      // dotless i
        {{L"-mac", L"-UN\u0130X"}, eol_mac},                      // capital I with dot
        {{L"-mac", L"\uFF0Dunix"}, eol_mac},                      // full-width hyphen
        {{L"-mac", L"\uFF0D\uFF55\uFF4E\uFF49\uFF58"}, eol_mac},  // all full-width
        {{L"-mac", L"-\uFF55\uFF4E\uFF49\uFF58"}, eol_mac},       // low bytes spell "UNIX"
        {{L"-unix", L"\u2010mac"}, eol_unix},                     // hyphen
        {{L"-unix", L"\u2212mac"}, eol_unix},                     // minus sign
        {{L"-unix", L"-ma\u0107"}, eol_unix},                     // c with acute
        {{L"-unix", L"-m\u0101c"}, eol_unix},                     // a with macron
        {{L"-unix", L"-\uFF4Dac"}, eol_unix},                     // full-width m
        {{L"-unix", L"-m\u00E1c"}, eol_unix},                     // a with acute
        {{L"-unix", L"-do\u017F"}, eol_unix},                     // long s, which folds to s
        {{L"-unix", L"-mac\u00FF"}, eol_unix},
    };
    for (const StyleCase& c : cases) {
        std::string shown;
        std::vector<std::string> narrow;
        for (const std::wstring& arg : c.args) {
            narrow.push_back(to_utf8(arg));
            shown += "[" + narrow.back() + "] ";
        }
        EXPECT_EQ(select(narrow), c.expected) << "narrow: " << shown;
        EXPECT_EQ(select(c.args), c.expected) << "wide: " << shown;
    }
}

// Bytes that are no UTF-8 at all are compared like any other.
TEST(StyleTest, NarrowBytesOutsideAsciiNeverMatch) {
    EXPECT_EQ(select(std::vector<std::string>{"-unix", "-mac\xFF"}), eol_unix);
    EXPECT_EQ(select(std::vector<std::string>{"-unix",
                                              "-m\xE1"
                                              "c"}),
              eol_unix);
}

}  // namespace
}  // namespace eolconv::testing
