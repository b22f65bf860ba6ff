// One file: looked at, and converted in place where it must change.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "eolfix/editorconfig.h"
#include "eolfix/options.h"
#include "eolfix/utf16.h"
#include "eolfix/walk.h"
#include "io/files.h"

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
    // A file with several names: which file, so that the output can name
    // one of them as the one converted.
    bool linked = false;
    std::pair<std::uint64_t, std::uint64_t> file_id;
    // The new text waits in the worker's batch: the result comes from
    // flush_batch. Or, with `retry`, another run replaced the file between
    // its open and its lock: the job is to be run again on the new file.
    bool deferred = false;
    bool retry = false;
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
// Which name converts depends on the workers' timing, so the files converted
// in this run are remembered: every name of one then reports it converted,
// and the output keeps only the first name in list order.
struct LinkLocks {
    static constexpr std::size_t count = 64;
    std::array<std::mutex, count> locks;
    std::mutex converted_lock;
    std::set<std::pair<std::uint64_t, std::uint64_t>> converted;
};

// Closes the originals that a rename replaced, away from the workers: the
// last close of a replaced file frees its blocks, which on some file systems
// waits on the journal for milliseconds, as long as converting a small file.
struct Closer {
    static constexpr std::size_t most_waiting_at_most = 64;
    std::size_t most_waiting = most_waiting_at_most;  // well within the open-file limit
    static constexpr std::size_t wake_batch = 16;
    std::mutex lock;
    std::condition_variable wake;
    std::vector<files::Handle> waiting;
    bool stop = false;
    std::thread thread;
};
void start_closer(Closer& closer);
// Closes `handle` on the closer's thread, or at once where many wait already.
void close_later(Closer& closer, files::Handle handle);
// Closes every handle still waiting and ends the thread.
void stop_closer(Closer& closer);

// A converted file whose temporary waits, written but not yet flushed, to be
// flushed and renamed with the others of its batch.
struct Pending {
    std::size_t index = 0;  // in the work list
    // A handle on the file's folder, kept from the workers' cache, which may
    // close its own meanwhile; one for all the files of a folder in a batch.
    files::Folder folder;
    bool owns_folder = true;  // the first of its folder in the batch: closes it
    std::string name;
    std::string temporary;
    files::Handle source = files::no_handle;  // kept open: the closer closes it
    files::Handle written = files::no_handle;
    files::Stat before;
    bool leased = false;  // `source` holds a read lease
    Result result;
};

struct Shared {
    // Files whose old text an interrupted run left in a copy (WorkList::torn).
    const std::set<std::pair<std::uint64_t, std::uint64_t>>* torn = nullptr;
    LinkLocks link_locks;
    Closer closer;
    EditorConfigCache editorconfig;
};

// Converts or looks at one file. With flushing, a single-name file's new
// text is left in `batch` (the result is then `deferred`).
Result run_job(const Item& item, std::size_t index, const Options& options, Buffers& buffers,
               Shared& shared, FolderCache& folders, std::vector<Pending>& batch);

// How many files a worker's batch holds at most: the more, the fewer the
// flushes that wait on the disk, but each holds three handles open, and every
// worker's batch together must stay well within `open_files`.
std::size_t batch_size(std::size_t jobs, std::size_t open_files, std::size_t closer_holds);

// Flushes every temporary of the batch, renames each over its original (after
// the change check), then flushes each folder once; fills each pending's
// result. A crash at any point leaves each original whole, old or new.
void flush_batch(std::vector<Pending>& batch, Shared& shared);

// Whether text with these counts is already in `style`.
bool in_style(const Counts& counts, int style);

}  // namespace eolconv::fix
