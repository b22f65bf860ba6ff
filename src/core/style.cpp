#include "core/style.h"

#include <string_view>

namespace eolconv {
namespace {

// Only A-Z fold: the locale must not change what an option means. The code
// unit keeps its full width, so no wide character is cut down to an ASCII one.
template <typename Char>
constexpr Char ascii_lower(Char c) {
    return (c >= Char{'A'} && c <= Char{'Z'}) ? static_cast<Char>(c - Char{'A'} + Char{'a'}) : c;
}

// An option word is a dash and the style's name.
template <typename Char>
bool names_style(std::basic_string_view<Char> arg, EolStyle style) {
    const std::string_view name = name_of(style);
    if (arg.size() != 1 + name.size() || arg[0] != Char{'-'}) {
        return false;
    }
    for (std::size_t i = 0; i < name.size(); ++i) {
        // The names are ASCII, so widening one of their letters is exact.
        if (ascii_lower(arg[1 + i]) != static_cast<Char>(name[i])) {
            return false;
        }
    }
    return true;
}

}  // namespace

template <typename Char>
EolStyle select_style(int argc, const Char* const* argv, EolStyle current) {
    for (int i = 1; i < argc; ++i) {
        const std::basic_string_view<Char> arg = argv[i];
        for (const EolStyle style : all_styles) {
            if (names_style(arg, style)) {
                current = style;
                break;
            }
        }
    }
    return current;
}

template EolStyle select_style(int, const char* const*, EolStyle);
template EolStyle select_style(int, const wchar_t* const*, EolStyle);

}  // namespace eolconv
