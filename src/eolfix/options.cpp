/*
 * Turns the command line into Options and holds the usage text. parse_options walks argv once
 * through a Cursor. Flags set their fields directly; options that take a value go through
 * value_option and take_value, which may advance the cursor over a separate value argument. An
 * argument that does not start with '-', a lone "-", and everything after "--" are paths. After
 * the walk, --check, --stats and --json settle the mode, and contradiction refuses mixed requests.
 * The first problem is returned as a message; an empty string means the options are good.
 */
#include "eolfix/options.h"

#include <eolconv.h>

#include <array>
#include <charconv>
#include <cstdint>

namespace eolconv::fix {

const char* const usage_text =
    "Usage: eolfix [OPTIONS] PATH...\n"
    "Fixes the line terminators of files and of whole trees in place.\n"
    "\n"
    "  --to lf|crlf|cr     the terminator to write (also unix, dos, mac); without it,\n"
    "                      each file's end_of_line from EditorConfig\n"
    "  --check             change nothing; list each file that would change, exit 1 if any\n"
    "  --stats             change nothing; print each file's terminator counts and verdict\n"
    "  --json              --stats as JSON lines; with --check, the check as JSON lines\n"
    "  -0, --null          end each name of the list with NUL, not newline, and print\n"
    "                      the summary on standard error\n"
    "  --binary            convert files that look binary too\n"
    "  --include GLOB      only paths that match GLOB (repeatable)\n"
    "  --exclude GLOB      leave out paths that match GLOB (repeatable)\n"
    "  --files0-from=FILE  also the NUL-separated paths in FILE (- for standard input)\n"
    "  -j N, --jobs N      files converted at once (default: one per core)\n"
    "  --no-sync           do not flush each new file to disk before renaming it\n"
    "  --follow-named-links  follow a symbolic link named on the command line\n"
    "  -q, --quiet         print only errors\n"
    "  --help, --version\n"
    "\n"
    "Exit status: 0 all went well, 1 --check found a file to change, 2 an error.\n";

namespace {

// ASCII letters only, so --to is matched without regard to case ("CRLF", "Dos") and locale plays
// no part.
char fold(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equal_folded(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (fold(a[i]) != fold(b[i])) {
            return false;
        }
    }
    return true;
}

struct Cursor {
    int argc;
    const char* const* argv;
    int at;
};

// The value of an option given as "--name=value", "--name value" or, for
// short options, "-jvalue" and "-j value". Empty optional when missing.
bool take_value(Cursor& cursor, std::string_view arg, std::string_view name, std::string& value,
                bool& missing) {
    missing = false;
    // A prefix match: "-j4" gives "4", and "--to=crlf" gives "crlf".
    if (!arg.starts_with(name)) {
        return false;
    }
    std::string_view rest = arg.substr(name.size());
    const bool is_long = name.starts_with("--");
    if (!rest.empty()) {
        // A long name must be followed by '=' or nothing, so "--tox" is not --to and falls through
        // to the other names.
        if (is_long && rest[0] != '=') {
            return false;
        }
        value = is_long ? rest.substr(1) : rest;
        return true;
    }
    // The name is the last argument, so there is no value to take; the cursor is left where it is.
    if (cursor.at + 1 >= cursor.argc) {
        missing = true;
        return true;
    }
    // The next argument is taken whatever it looks like, so "--include -x" includes the glob "-x".
    value = cursor.argv[++cursor.at];
    return true;
}

std::string parse_jobs(const std::string& value, unsigned& jobs) {
    constexpr unsigned most_jobs = 1024;
    unsigned parsed = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), parsed);
    // from_chars takes no sign or space; the end check refuses trailing text such as "4x", and 0
    // or more than 1024 is refused.
    if (error != std::errc() || end != value.data() + value.size() || parsed == 0 ||
        parsed > most_jobs) {
        return "-j wants a number of jobs from 1 to 1024, not '" + value + "'";
    }
    jobs = parsed;
    return {};
}

// The options that take a value. Returns "-" when `arg` is none of them, an
// error, or empty.
std::string value_option(Cursor& cursor, std::string_view arg, Options& options) {
    // Only the first name that matches handles the argument.
    static constexpr std::array<std::string_view, 6> names{
        "--to", "--include", "--exclude", "--files0-from", "--jobs", "-j"};
    for (const std::string_view name : names) {
        std::string value;
        bool missing = false;
        if (!take_value(cursor, arg, name, value, missing)) {
            continue;
        }
        if (missing) {
            return "option '" + std::string(name) + "' requires a value";
        }
        // A second --to replaces the first; --include, --exclude and --files0-from accumulate
        // instead.
        if (name == "--to") {
            options.style = style_from_name(value);
            if (options.style == 0) {
                return "--to wants lf, crlf or cr (or unix, dos, mac), not '" + value + "'";
            }
        } else if (name == "--include") {
            options.includes.push_back(value);
        } else if (name == "--exclude") {
            options.excludes.push_back(value);
        } else if (name == "--files0-from") {
            options.files0_from.push_back(value);
        } else {
            // --jobs and -j both land here; the last one given wins.
            return parse_jobs(value, options.jobs);
        }
        return {};
    }
    // "-" marks no match, because an empty string already means success and no error message is
    // "-".
    return "-";
}

// Combinations that would be taken silently to mean less than was asked:
// refused before anything is touched.
std::string contradiction(const Options& options, bool explicit_stats) {
    // The message names the option that was actually typed: --json alone also gives the stats
    // mode.
    const std::string stats = explicit_stats ? "--stats" : "--json";
    if (options.mode == Mode::stats && options.style != 0) {
        return stats + " only counts: --to has no meaning there (--check --to tells what it " +
               "would change)";
    }
    if ((options.mode == Mode::stats || options.json) && options.quiet) {
        return (options.json ? "--json" : stats) +
               " is a report: --quiet would leave it nothing to say";
    }
    if (options.mode == Mode::stats && options.null) {
        return stats + " prints lines of counts, not a list: --null has no meaning there";
    }
    if (options.json && options.null) {
        return "--json and --null are two different formats: give one";
    }
    return {};
}

}  // namespace

int style_from_name(std::string_view name) {
    if (equal_folded(name, "lf") || equal_folded(name, "unix")) {
        return EOLCONV_UNIX;
    }
    if (equal_folded(name, "crlf") || equal_folded(name, "dos")) {
        return EOLCONV_DOS;
    }
    if (equal_folded(name, "cr") || equal_folded(name, "mac")) {
        return EOLCONV_MAC;
    }
    return 0;
}

std::string parse_options(int argc, const char* const* argv, Options& options) {
    Cursor cursor{argc, argv, 1};
    bool only_paths = false;
    bool check = false;
    bool explicit_stats = false;
    for (; cursor.at < argc; ++cursor.at) {
        const std::string_view arg = argv[cursor.at];
        // An empty argument and a lone "-" are both taken as paths, never as options.
        if (only_paths || arg.empty() || arg[0] != '-' || arg == "-") {
            options.paths.emplace_back(arg);
            continue;
        }
        if (arg == "--") {
            only_paths = true;
        } else if (arg == "--check") {
            check = true;
        } else if (arg == "--stats") {
            explicit_stats = true;
        } else if (arg == "--json") {
            options.json = true;
        } else if (arg == "--binary") {
            options.binary = true;
        } else if (arg == "--follow-named-links") {
            options.follow_named_links = true;
        } else if (arg == "--no-sync") {
            options.sync = false;
        } else if (arg == "-q" || arg == "--quiet") {
            options.quiet = true;
        } else if (arg == "-h" || arg == "--help") {
            options.help = true;
        } else if (arg == "--version") {
            options.version = true;
        } else if (arg == "-0" || arg == "--null") {
            options.null = true;
        } else if (std::string error = value_option(cursor, arg, options); error != "-") {
            if (!error.empty()) {
                return error;
            }
        } else {
            return "unknown option '" + std::string(arg) + "'";
        }
    }
    // --check with --json stays a check whose output is JSON; only --check with an explicit
    // --stats is refused.
    if (check && explicit_stats) {
        return "--check and --stats are two different reports: give one";
    }
    // --json alone is --stats as JSON.
    options.mode = check                            ? Mode::check
                   : explicit_stats || options.json ? Mode::stats
                                                    : options.mode;
    // Help and version return before the path and contradiction checks, so "eolfix --help" needs
    // no PATH.
    if (options.help || options.version) {
        return {};
    }
    // Either a path or a --files0-from list is enough; the list may turn out empty later.
    if (options.paths.empty() && options.files0_from.empty()) {
        return "no PATH given";
    }
    return contradiction(options, explicit_stats);
}

}  // namespace eolconv::fix
