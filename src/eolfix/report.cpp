/*
 * Turns each file's Result into output lines and tally counts, then into the summary, the exit
 * status and a progress line on a terminal. report_result picks at most one line per result:
 * errors, and notes unless quiet, go to standard error; stats lines, JSON records or plain paths
 * go to standard output. It then adds the result to the Tally field for its outcome. The Progress
 * state ties in here: while the progress line is shown, it is erased before any line that would
 * land on it and redrawn after. Once a write to standard output fails, output_error keeps the
 * error, later output lines are dropped and counted as unreported, and exit_status gives 2.
 */
#include "eolfix/report.h"

#include <eolconv.h>

#include <array>
#include <cstdio>

#include "eolfix/names.h"
#include "io/files.h"

namespace eolconv::fix {
namespace {

// Any encoding other than the two UTF-16 byte orders is named "bytes", which the text form of
// stats_line leaves out.
const char* encoding_name(Encoding encoding) {
    switch (encoding) {
        case Encoding::utf16le:
            return "utf-16le";
        case Encoding::utf16be:
            return "utf-16be";
        default:
            return "bytes";
    }
}

// Any style other than DOS or MAC gives "lf", so the default covers UNIX and any other value.
const char* style_lower(int style) {
    switch (style) {
        case EOLCONV_DOS:
            return "crlf";
        case EOLCONV_MAC:
            return "cr";
        default:
            return "lf";
    }
}

const char* style_upper(int style) {
    switch (style) {
        case EOLCONV_DOS:
            return "CRLF";
        case EOLCONV_MAC:
            return "CR";
        default:
            return "LF";
    }
}

// {"path":...: a record's start (built by appending, which g++ 12 does not
// take for an overlapping copy).
std::string record_start(const std::string& path) {
    // The record is left open: callers append ,"key":value fields and the closing brace.
    std::string record = "{";
    record += json_name("path", path);
    return record;
}

// ,"key":count
std::string json_count(const char* key, std::uint64_t count) {
    // For example, json_count("cr", 3) gives ,"cr":3; the leading comma relies on a field before
    // it.
    return R"(,")" + std::string(key) + R"(":)" + std::to_string(count);
}

std::string stats_line(const std::string& path, const Result& result, bool json) {
    // A binary result shows "binary" in place of a verdict, and its counts are left out of the
    // text form.
    const char* shown = result.outcome == Outcome::binary ? "binary" : verdict(result.counts);
    const Counts& c = result.counts;
    if (json) {
        return record_start(path) + R"(,"verdict":")" + shown + R"(","encoding":")" +
               encoding_name(result.encoding) + R"(","binary":)" +
               (result.binary ? "true" : "false") + json_count("crlf", c.crlf) +
               json_count("cr", c.cr) + json_count("lf", c.lf) + "}\n";
    }
    // The text form is the quoted name, the encoding unless plain bytes, the verdict and the
    // counts, e.g. "...: utf-16le mixed (crlf 2, cr 0, lf 5)".
    std::string line = quoted_name(path) + ": ";
    if (result.encoding != Encoding::bytes) {
        line += std::string(encoding_name(result.encoding)) + " ";
    }
    line += shown;
    if (result.outcome != Outcome::binary) {
        line += " (crlf " + std::to_string(c.crlf) + ", cr " + std::to_string(c.cr) + ", lf " +
                std::to_string(c.lf) + ")";
    }
    return line + "\n";
}

// A zero count is left out unless always is set. For example, 3 converted (always), 0 in style
// (always) and 0 errors give "3 converted, 0 already LF".
void add_part(std::string& line, std::uint64_t count, const std::string& what, bool always) {
    if (count == 0 && !always) {
        return;
    }
    if (!line.empty()) {
        line += ", ";
    }
    line += std::to_string(count) + " " + what;
}

// For example, 1572864 bytes is 1.5 MiB and gives "1.5 MiB".
std::string megabytes(std::uint64_t bytes) {
    constexpr double mebibyte = 1024.0 * 1024.0;
    std::array<char, 32> text{};
    (void)std::snprintf(text.data(), text.size(), "%.1f MiB",
                        static_cast<double>(bytes) / mebibyte);
    return text.data();
}

}  // namespace

const char* verdict(const Counts& counts) {
    // Counts how many of the three terminator kinds occur: crlf 4, cr 0, lf 1 makes two kinds, so
    // "mixed".
    const int kinds = (counts.crlf > 0 ? 1 : 0) + (counts.cr > 0 ? 1 : 0) + (counts.lf > 0 ? 1 : 0);
    if (kinds == 0) {
        return "none";
    }
    if (kinds > 1) {
        return "mixed";
    }
    return counts.crlf > 0 ? "crlf" : counts.cr > 0 ? "cr" : "lf";
}

void report_result(const std::string& path, const Result& result, const Options& options,
                   Tally& tally, Progress& progress) {
    std::string out;  // for standard output
    std::string err;  // for standard error
    // Only files that were or would be converted get a line of their own outside stats mode.
    const bool listed =
        result.outcome == Outcome::converted || result.outcome == Outcome::would_convert;
    // Errors are printed even with --quiet, but notes are printed only without it.
    if (result.outcome == Outcome::error || (result.outcome == Outcome::note && !options.quiet)) {
        err = "eolfix: " + quoted_name(path) + ": " + one_line(result.message) + "\n";
    } else if (!options.quiet && options.mode == Mode::stats &&
               (result.outcome == Outcome::counted || result.outcome == Outcome::binary)) {
        out = stats_line(path, result, options.json);
    } else if (!options.quiet && listed && options.json) {
        out = record_start(path) + R"(,"check":"would_convert","to":")" +
              style_lower(result.style) + "\"}\n";
    } else if (!options.quiet && listed) {
        out = options.null ? path + '\0' : quoted_name(path) + "\n";
    }
    // The progress line and these lines share the terminal: any error line, or an output line when
    // standard output is a terminal, would overwrite it. So it is erased with CR and erase-line
    // first, then redrawn from progress.line.
    const bool hide =
        progress.shown && (!err.empty() || (!out.empty() && progress.stdout_terminal));
    if (hide) {
        files::write_stderr("\r\033[K");
    }
    if (!err.empty()) {
        files::write_stderr(err);
    }
    if (!out.empty()) {
        // After the first failed write, standard output is not written again, so the error is
        // reported once.
        if (tally.output_error == 0) {
            tally.output_error = files::write_stdout(out);
            if (tally.output_error != 0) {
                files::write_stderr("eolfix: cannot write the output: " +
                                    files::error_text(tally.output_error) + "\n");
            }
        }
    }
    if (hide) {
        files::write_stderr(progress.line);
    }
    // A result whose line could not be written is counted as unreported in place of its outcome,
    // so each result lands in exactly one tally field.
    if (!out.empty() && tally.output_error != 0) {
        ++tally.unreported;
        return;
    }
    switch (result.outcome) {
        case Outcome::converted:
            ++tally.converted;
            break;
        case Outcome::would_convert:
            ++tally.would_convert;
            break;
        case Outcome::in_style:
            ++tally.in_style;
            break;
        case Outcome::no_style:
            ++tally.no_style;
            break;
        case Outcome::binary:
            ++tally.binary;
            break;
        case Outcome::counted:
            ++tally.counted;
            break;
        // Notes are counted as skipped, which the summary calls "not regular files skipped".
        case Outcome::note:
            ++tally.skipped;
            break;
        case Outcome::error:
            ++tally.errors;
            break;
    }
}

void report_summary(Tally& tally, const Options& options) {
    if (options.quiet) {
        return;
    }
    const std::string line = summary_line(tally, options);
    if (options.null) {
        files::write_stderr(line);
    } else if (tally.output_error == 0) {
        tally.output_error = files::write_stdout(line);
        if (tally.output_error != 0) {
            files::write_stderr(
                "eolfix: cannot write the output: " + files::error_text(tally.output_error) + "\n");
        }
    }
}

std::string summary_line(const Tally& tally, const Options& options) {
    // Check mode in JSON counts the files to convert. Every other mode in JSON gives the record
    // with the counted files.
    if (options.json && options.mode == Mode::check) {
        return R"({"summary":{"to_convert":)" + std::to_string(tally.would_convert) +
               json_count("in_style", tally.in_style) + json_count("no_style", tally.no_style) +
               json_count("binary", tally.binary) + json_count("skipped", tally.skipped) +
               json_count("errors", tally.errors) + json_count("not_reported", tally.unreported) +
               "}}\n";
    }
    if (options.json) {
        return R"({"summary":{"files":)" + std::to_string(tally.counted) +
               json_count("binary", tally.binary) + json_count("skipped", tally.skipped) +
               json_count("errors", tally.errors) + json_count("not_reported", tally.unreported) +
               "}}\n";
    }
    std::string line;
    // For example, a style of EOLCONV_DOS gives "already CRLF", and style 0 gives "already in
    // style".
    const std::string already = options.style != 0
                                    ? std::string("already ") + style_upper(options.style)
                                    : std::string("already in style");
    // For example, check mode with 2 to convert, 5 in style and 1 error gives "2 to convert, 5
    // already LF, 1 error".
    switch (options.mode) {
        case Mode::convert:
            add_part(line, tally.converted, "converted", true);
            add_part(line, tally.in_style, already, true);
            break;
        case Mode::check:
            add_part(line, tally.would_convert, "to convert", true);
            add_part(line, tally.in_style, already, true);
            break;
        case Mode::stats:
            add_part(line, tally.counted, tally.counted == 1 ? "file" : "files", true);
            break;
    }
    add_part(line, tally.no_style, "with no style", false);
    add_part(line, tally.binary, "binary skipped", false);
    add_part(line, tally.skipped, "not regular files skipped", false);
    add_part(line, tally.errors, tally.errors == 1 ? "error" : "errors", false);
    add_part(line, tally.unreported, "not reported (the output failed)", false);
    return line + "\n";
}

int exit_status(const Tally& tally) {
    // A failed output also gives 2. Status 1 comes only without errors and with a file to convert.
    if (tally.errors > 0 || tally.output_error != 0) {
        return 2;
    }
    return tally.would_convert > 0 ? 1 : 0;
}

Progress start_progress(const Options& options, std::uint64_t total_files) {
    Progress progress;
    // Drawn only on a terminal standard error and never with --quiet. Whether standard output is a
    // terminal decides if output lines overwrite it.
    progress.enabled = !options.quiet && files::stderr_is_terminal();
    progress.stdout_terminal = files::stdout_is_terminal();
    progress.start = std::chrono::steady_clock::now();
    progress.total_files = total_files;
    return progress;
}

void show_progress(Progress& progress, std::uint64_t files_done, std::uint64_t bytes_done) {
    constexpr auto first = std::chrono::seconds(1);
    constexpr auto period = std::chrono::milliseconds(250);
    if (!progress.enabled) {
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    // Nothing is drawn during the first second; after that, at most once per 250 ms.
    if (now - progress.start < first || (progress.shown && now - progress.drawn < period)) {
        return;
    }
    const double seconds = std::chrono::duration<double>(now - progress.start).count();
    const double rate = static_cast<double>(bytes_done) / seconds;
    std::string line = "\r\033[Keolfix: " + std::to_string(files_done) + "/" +
                       std::to_string(progress.total_files) + " files, " + megabytes(bytes_done) +
                       ", " + megabytes(static_cast<std::uint64_t>(rate)) + "/s";
    // Skipped at 0 files done, where the share would divide by zero, and once all are done. For
    // example, 10 s for 20 of 100 files gives 10*80/20 = 40, shown as "41 s left" because the
    // truncated value is raised by one.
    if (files_done > 0 && files_done < progress.total_files) {
        // Time left from the share of files done: sizes are not known ahead.
        const double left = seconds * static_cast<double>(progress.total_files - files_done) /
                            static_cast<double>(files_done);
        line += ", " + std::to_string(static_cast<std::uint64_t>(left) + 1) + " s left";
    }
    files::write_stderr(line);
    // Kept so report_result can redraw the line after erasing it.
    progress.line = std::move(line);
    progress.drawn = now;
    progress.shown = true;
}

void clear_progress(Progress& progress) {
    // Erases only a line that was drawn, so calling it twice or without progress writes nothing.
    if (progress.shown) {
        files::write_stderr("\r\033[K");
        progress.shown = false;
    }
}

}  // namespace eolconv::fix
