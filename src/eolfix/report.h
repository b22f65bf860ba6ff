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
};

// "lf", "crlf", "cr", "mixed" or "none".
const char* verdict(const Counts& counts);

// Prints what one file gave, in the order of the work list, and tallies it.
void report_result(const std::string& path, const Result& result, const Options& options,
                   Tally& tally);

std::string summary_line(const Tally& tally, const Options& options);

// 0 all went well, 1 --check found a file to change, 2 an error.
int exit_status(const Tally& tally);

// A one-line progress on standard error, shown only on a terminal and only
// once the run has lasted about a second.
struct Progress {
    bool enabled = false;
    bool shown = false;
    std::chrono::steady_clock::time_point start;
    std::uint64_t total_files = 0;
};
Progress start_progress(const Options& options, std::uint64_t total_files);
void show_progress(Progress& progress, std::uint64_t files_done, std::uint64_t bytes_done);
void clear_progress(Progress& progress);

}  // namespace eolconv::fix
