// Which style the command line selects, from narrow arguments (bytes, as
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
EolStyle select(const std::vector<std::basic_string<Char>>& args) {
    std::vector<const Char*> argv{own_name<Char>};
    for (const std::basic_string<Char>& arg : args) {
        argv.push_back(arg.c_str());
    }
    return select_style(static_cast<int>(argv.size()), argv.data(), EolStyle::crlf);
}

struct StyleCase {
    std::vector<std::wstring> args;
    EolStyle expected;
};

TEST(StyleTest, ArgumentTableNarrowAndWide) {
    const StyleCase cases[] = {
        {{}, EolStyle::crlf},
        {{L"-dos"}, EolStyle::crlf},
        {{L"-mac"}, EolStyle::cr},
        {{L"-unix"}, EolStyle::lf},
        {{L"-UNIX"}, EolStyle::lf},
        {{L"-Mac"}, EolStyle::cr},
        {{L"-DoS"}, EolStyle::crlf},
        // A, the lower end of the folded range.
        {{L"-MAC"}, EolStyle::cr},
        {{L"-mAc"}, EolStyle::cr},
        {{L"-unix", L"-mac"}, EolStyle::cr},
        {{L"-mac", L"-unix", L"-dos"}, EolStyle::crlf},
        {{L"-mac", L"file.txt"}, EolStyle::cr},
        {{L"file.txt", L"-unix", L"--"}, EolStyle::lf},
        {{L"file.txt"}, EolStyle::crlf},
        // Near misses name no style.
        {{L"-mac", L"--dos"}, EolStyle::cr},
        {{L"-mac", L"dos"}, EolStyle::cr},
        {{L"-mac", L"/dos"}, EolStyle::cr},
        {{L"-mac", L"-d"}, EolStyle::cr},
        {{L"-mac", L"-dosx"}, EolStyle::cr},
        {{L"-mac", L"-dos "}, EolStyle::cr},
        {{L"-mac", L" -dos"}, EolStyle::cr},
        {{L"-mac", L""}, EolStyle::cr},
        {{L"-mac", L"-"}, EolStyle::cr},
        // Look-alikes that a code page's "best fit" or Unicode case folding
        // would turn into option words: only A-Z fold, nothing else matches.
        {{L"-mac", L"-un\u0131x"}, EolStyle::cr},                      // dotless i
        {{L"-mac", L"-UN\u0130X"}, EolStyle::cr},                      // capital I with dot
        {{L"-mac", L"\uFF0Dunix"}, EolStyle::cr},                      // full-width hyphen
        {{L"-mac", L"\uFF0D\uFF55\uFF4E\uFF49\uFF58"}, EolStyle::cr},  // all full-width
        {{L"-mac", L"-\uFF55\uFF4E\uFF49\uFF58"}, EolStyle::cr},       // low bytes spell "UNIX"
        {{L"-unix", L"\u2010mac"}, EolStyle::lf},                      // hyphen
        {{L"-unix", L"\u2212mac"}, EolStyle::lf},                      // minus sign
        {{L"-unix", L"-ma\u0107"}, EolStyle::lf},                      // c with acute
        {{L"-unix", L"-m\u0101c"}, EolStyle::lf},                      // a with macron
        {{L"-unix", L"-\uFF4Dac"}, EolStyle::lf},                      // full-width m
        {{L"-unix", L"-m\u00E1c"}, EolStyle::lf},                      // a with acute
        {{L"-unix", L"-do\u017F"}, EolStyle::lf},                      // long s, which folds to s
        {{L"-unix", L"-mac\u00FF"}, EolStyle::lf},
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
    EXPECT_EQ(select(std::vector<std::string>{"-unix", "-mac\xFF"}), EolStyle::lf);
    EXPECT_EQ(select(std::vector<std::string>{"-unix",
                                              "-m\xE1"
                                              "c"}),
              EolStyle::lf);
}

}  // namespace
}  // namespace eolconv::testing
