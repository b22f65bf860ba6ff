// What eolfix prints: a line per file that changed (or would), --stats
// lines as text or JSON, errors and notes, the summary, and the progress
// line on a terminal.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "eolfix/job.h"
#include "eolfix/options.h"

namespace eolconv::fix {

struct Tally {
    std::uint64_t converted = 0;
    std::uint64_t would_convert = 0;
    std::uint64_t in_style = 0;
    std::uint64_t no_style = 0;
    std::uint64_t binary = 0;
    std::uint64_t counted = 0;
    std::uint64_t skipped = 0;
    std::uint64_t errors = 0;
    // Results whose line could not be written: once standard output fails,
    // nothing more is written to it, and the run ends with status 2.
    std::uint64_t unreported = 0;
    int output_error = 0;
};

// "lf", "crlf", "cr", "mixed" or "none".
const char* verdict(const Counts& counts);

// A one-line progress on standard error, shown only on a terminal and only
// once the run has lasted about a second; redrawn a few times a second, and
// at once after a line of output that had to take its place.
struct Progress {
    bool enabled = false;
    bool shown = false;
    bool stdout_terminal = false;  // then a line of output erases it too
    std::chrono::steady_clock::time_point start;
    std::chrono::steady_clock::time_point drawn;
    std::uint64_t total_files = 0;
    std::string line;
};
Progress start_progress(const Options& options, std::uint64_t total_files);
// Draws the line where its period has passed since the last one.
void show_progress(Progress& progress, std::uint64_t files_done, std::uint64_t bytes_done);
void clear_progress(Progress& progress);

// Prints what one file gave, in the order of the work list, and tallies it.
void report_result(const std::string& path, const Result& result, const Options& options,
                   Tally& tally, Progress& progress);

// Prints the summary (on standard error with --null).
void report_summary(Tally& tally, const Options& options);
std::string summary_line(const Tally& tally, const Options& options);

// 0 all went well, 1 --check found a file to change, 2 an error.
int exit_status(const Tally& tally);

}  // namespace eolconv::fix
