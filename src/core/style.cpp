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

// Only A-Z fold: the locale must not change what an option means.
constexpr char ascii_lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equals_ignoring_ascii_case(std::string_view arg, std::string_view word) {
    if (arg.size() != word.size()) {
        return false;
    }
    for (std::size_t i = 0; i < arg.size(); ++i) {
        if (ascii_lower(arg[i]) != word[i]) {
            return false;
        }
    }
    return true;
}

}  // namespace

eol_writer select_style(int argc, const char* const* argv, eol_writer current) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        for (const StyleOption& option : style_options) {
            if (equals_ignoring_ascii_case(arg, option.word)) {
                current = option.writer;
                break;
            }
        }
    }
    return current;
}

}  // namespace eolconv
