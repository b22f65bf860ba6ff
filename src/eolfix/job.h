// One file: looked at, and converted in place where it must change.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "eolfix/options.h"
#include "eolfix/utf16.h"
#include "eolfix/walk.h"

namespace eolconv::fix {

enum class Outcome : std::uint8_t {
    converted,      // rewritten in the style
    would_convert,  // --check: not in the style
    in_style,       // already in the style: only read
    no_style,       // neither --to nor EditorConfig gives a style
    binary,         // looks binary: skipped
    counted,        // --stats
    note,           // skipped, not an error (a FIFO, say)
    error,
};

enum class Encoding : std::uint8_t { bytes, utf16le, utf16be };

struct Result {
    Outcome outcome = Outcome::error;
    Encoding encoding = Encoding::bytes;
    bool binary = false;
    int style = 0;
    Counts counts;
    std::uint64_t bytes = 0;  // read, for the progress line
    std::string message;      // for an error or a note
};

// A worker's buffers, reused from file to file. Their size bounds the
// memory a worker needs, whatever the size of the file.
struct Buffers {
    std::vector<std::uint8_t> in;
    std::vector<std::uint8_t> out;
};
Buffers make_buffers();

// Files with several names may come up under two of them in one run, on two
// workers at once: one at a time per file, so that the second finds the
// first's new text instead of taking its rewrite for another program's.
struct LinkLocks {
    static constexpr std::size_t count = 64;
    std::array<std::mutex, count> locks;
};

Result run_job(const Item& item, const Options& options, Buffers& buffers, LinkLocks& link_locks);

// Whether text with these counts is already in `style`.
bool in_style(const Counts& counts, int style);

}  // namespace eolconv::fix
