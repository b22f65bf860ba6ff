#include "core/style.h"

#include <array>
#include <string_view>

namespace eolconv {
namespace {

struct StyleOption {
    std::string_view word;
    eol_writer writer;
};

constexpr std::array<StyleOption, 3> style_options = {{
    {"-dos", eol_dos},
    {"-mac", eol_mac},
    {"-unix", eol_unix},
}};

// Only A-Z fold: the locale must not change what an option means. The code
// unit keeps its full width, so no wide character is cut down to an ASCII one.
template <typename Char>
constexpr Char ascii_lower(Char c) {
    return (c >= Char{'A'} && c <= Char{'Z'}) ? static_cast<Char>(c - Char{'A'} + Char{'a'}) : c;
}

template <typename Char>
bool equals_ignoring_ascii_case(std::basic_string_view<Char> arg, std::string_view word) {
    if (arg.size() != word.size()) {
        return false;
    }
    for (std::size_t i = 0; i < arg.size(); ++i) {
        // The words are ASCII, so widening one of their letters is exact.
        if (ascii_lower(arg[i]) != static_cast<Char>(word[i])) {
            return false;
        }
    }
    return true;
}

}  // namespace

template <typename Char>
eol_writer select_style(int argc, const Char* const* argv, eol_writer current) {
    for (int i = 1; i < argc; ++i) {
        const std::basic_string_view<Char> arg = argv[i];
        for (const StyleOption& option : style_options) {
            if (equals_ignoring_ascii_case(arg, option.word)) {
                current = option.writer;
                break;
            }
        }
    }
    return current;
}

template eol_writer select_style(int, const char* const*, eol_writer);
template eol_writer select_style(int, const wchar_t* const*, eol_writer);

}  // namespace eolconv
