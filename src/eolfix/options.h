// The command line of eolfix.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace eolconv::fix {

enum class Mode : std::uint8_t { convert, check, stats };

struct Options {
    int style = 0;  // EOLCONV_DOS, EOLCONV_MAC or EOLCONV_UNIX; 0: from EditorConfig
    Mode mode = Mode::convert;
    bool json = false;
    bool null = false;  // -0: the lists NUL-separated, for scripts
    bool binary = false;
    bool sync = true;
    bool follow_named_links = false;  // a link named on the command line is followed
    bool quiet = false;
    bool help = false;
    bool version = false;
    unsigned jobs = 0;  // 0: one per core
    std::vector<std::string> includes;
    std::vector<std::string> excludes;
    std::vector<std::string> files0_from;
    std::vector<std::string> paths;
};

// The style a name gives (lf, crlf, cr, unix, dos, mac, in any letter case),
// or 0.
int style_from_name(std::string_view name);

// Fills `options` from the arguments; returns an error message, empty on success.
std::string parse_options(int argc, const char* const* argv, Options& options);

extern const char* const usage_text;

}  // namespace eolconv::fix
