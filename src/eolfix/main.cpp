// eolfix: fixes the line terminators of files and whole trees in place.
#include <eolconv.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <new>
#include <set>
#include <system_error>
#include <thread>
#include <tuple>

#include "eolfix/editorconfig.h"
#include "eolfix/job.h"
#include "eolfix/options.h"
#include "eolfix/report.h"
#include "eolfix/walk.h"
#include "io/files.h"

namespace {

using namespace eolconv::fix;  // NOLINT(google-build-using-namespace): the program's own
namespace files = eolconv::files;

constexpr int status_error = 2;

// A name given twice, or as ./f beside f, is one file: the first stays.
void drop_names_given_twice(WorkList& list) {
    std::set<std::tuple<std::uint64_t, std::uint64_t, std::string>> seen;
    std::erase_if(list.items, [&](const Item& item) {
        if (item.kind != ItemKind::file) {
            return false;
        }
        const FolderRecord& folder = list.folders[item.folder];
        return !seen.emplace(folder.device, folder.inode, item.name).second;
    });
}

WorkList work_list(const Options& options) {
    WorkList list;
    FolderCache cache;
    cache.folders = &list.folders;
    for (const std::string& path : options.paths) {
        add_named_path(path, false, options, list, cache);
    }
    for (const std::string& from : options.files0_from) {
        std::string text;
        if (const int error = files::read_whole(from, text)) {
            list.items.push_back({ItemKind::error,
                                  from,
                                  {},
                                  0,
                                  {},
                                  "cannot read the list of files: " + files::error_text(error)});
            continue;
        }
        for (std::size_t at = 0; at < text.size();) {
            std::size_t end = text.find('\0', at);
            if (end == std::string::npos) {
                end = text.size();
            }
            if (end > at) {
                add_named_path(text.substr(at, end - at), true, options, list, cache);
            }
            at = end + 1;
        }
    }
    close_folders(cache);
    if (options.paths.size() + options.files0_from.size() > 1) {
        drop_names_given_twice(list);
    }
    return list;
}

// Without the EditorConfig library and without --to, a .editorconfig that
// applies cannot be honoured: the first one met, or empty.
std::string unreadable_editorconfig(const std::vector<Item>& items) {
    std::map<std::string, std::string> by_folder;
    for (const Item& item : items) {
        if (item.kind != ItemKind::file) {
            continue;
        }
        const std::string absolute = files::absolute_path(item.target);
        const std::string folder = absolute.substr(0, absolute.find_last_of('/'));
        auto found = by_folder.find(folder);
        if (found == by_folder.end()) {
            found = by_folder.emplace(folder, find_editorconfig(absolute)).first;
        }
        if (!found->second.empty()) {
            return found->second;
        }
    }
    return {};
}

// The results, filled by the workers in any order and printed in the order
// of the list.
struct Board {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<Result> results;
    std::vector<bool> done;
    std::atomic<std::size_t> next{0};
    std::atomic<std::uint64_t> bytes{0};
    Shared shared;
    std::size_t wake_at = 0;   // a result from this index on wakes the printer
    std::size_t finished = 0;  // results in
    std::size_t working = 0;   // workers not yet ended
    std::size_t claim = 1;     // items a worker takes at a time
};

void post(Board& board, std::size_t index, Result result, std::size_t total) {
    const std::scoped_lock hold(board.lock);
    board.results[index] = std::move(result);
    board.done[index] = true;
    ++board.finished;
    // The printer is woken once per batch of files, or at the end: a wake
    // per file would cost more than a small file's conversion. It also looks
    // on its own every progress period.
    if (index >= board.wake_at || board.finished == total) {
        board.changed.notify_one();
    }
}

void flush_and_post(std::vector<Pending>& batch, Board& board, std::size_t total) {
    if (batch.empty()) {
        return;
    }
    flush_batch(batch, board.shared);
    for (Pending& file : batch) {
        post(board, file.index, std::move(file.result), total);
    }
    batch.clear();
}

// A job that runs out of memory fails alone: its file is left as it was
// (the job's guards close and remove what it made), and the run goes on.
Result guarded_job(const Item& item, std::size_t index, const Options& options, Buffers& buffers,
                   Shared& shared, FolderCache& folders, std::vector<Pending>& batch) {
    try {
        return run_job(item, index, options, buffers, shared, folders, batch);
    } catch (const std::bad_alloc&) {
        Result result;
        result.outcome = Outcome::error;
        result.message = "out of memory; left as it is";
        return result;
    }
}

void leave(Board& board) {
    {
        const std::scoped_lock hold(board.lock);
        --board.working;
    }
    board.changed.notify_one();
}

void work(const WorkList& list, const Options& options, std::size_t most_pending, Board& board) {
    const std::vector<Item>& items = list.items;
    Buffers buffers;
    bool have_buffers = true;
    try {
        buffers = make_buffers();
    } catch (const std::bad_alloc&) {
        have_buffers = false;  // each file an error
    }
    FolderCache folders;
    folders.folders = &list.folders;
    std::vector<Pending> batch;
    // Files in a row mostly share their folder: taken a few at a time, so
    // that each worker opens a folder once for them.
    std::size_t cursor = 0;
    std::size_t claimed_end = 0;
    for (;;) {
        if (cursor == claimed_end) {
            cursor = board.next.fetch_add(board.claim);
            claimed_end = std::min(cursor + board.claim, items.size());
        }
        // After a signal, no new file: those under way are finished.
        const std::size_t index = files::stop_signal() != 0 ? items.size() : cursor++;
        if (index >= items.size()) {
            flush_and_post(batch, board, items.size());
            close_folders(folders);
            leave(board);
            return;
        }
        const Item& item = items[index];
        Result result;
        if (item.kind == ItemKind::file && !have_buffers) {
            result.outcome = Outcome::error;
            result.message = "out of memory; left as it is";
        } else if (item.kind == ItemKind::file) {
            result = guarded_job(item, index, options, buffers, board.shared, folders, batch);
            // A file replaced again and again by another program is given up.
            constexpr int most_tries = 16;
            for (int tries = 1; result.retry; ++tries) {
                result = guarded_job(item, index, options, buffers, board.shared, folders, batch);
                if (result.retry && tries == most_tries) {
                    result.retry = false;
                    result.outcome = Outcome::error;
                    result.message =
                        "changed again and again while being converted; left as "
                        "the other program left it";
                }
            }
        } else {
            result.outcome = item.kind == ItemKind::error ? Outcome::error : Outcome::note;
            result.message = item.message;
        }
        board.bytes += result.bytes;
        if (result.deferred) {
            if (batch.size() >= most_pending) {
                flush_and_post(batch, board, items.size());
            }
            continue;
        }
        post(board, index, std::move(result), items.size());
    }
}

int run(const Options& options) {
    const WorkList list = work_list(options);
    const std::vector<Item>& items = list.items;
    if (options.style == 0 && options.mode != Mode::stats && !have_editorconfig()) {
        const std::string found = unreadable_editorconfig(items);
        if (!found.empty()) {
            files::write_stderr("eolfix: " + found +
                                ": this eolfix was built without EditorConfig support; give "
                                "the style with --to\n");
            return status_error;
        }
    }

    Board board;
    board.shared.torn = &list.torn;
    board.results.resize(items.size());
    board.done.resize(items.size(), false);
    const std::size_t open_files = files::raise_open_file_limit();
    // Few open files: fewer jobs, rather than files failing for want of one.
    // A worker holds its open folders and up to four files besides its batch.
    constexpr std::size_t reserved = 16;
    constexpr std::size_t per_worker = FolderCache::most_open + 8;
    const std::size_t most_jobs =
        std::max<std::size_t>(1, open_files > reserved ? (open_files - reserved) / per_worker : 0);
    const unsigned cores = std::max(1U, std::thread::hardware_concurrency());
    const std::size_t jobs = std::min({options.jobs != 0 ? std::size_t{options.jobs} : cores,
                                       std::max<std::size_t>(items.size(), 1), most_jobs});
    board.shared.closer.most_waiting =
        std::min<std::size_t>(Closer::most_waiting_at_most, open_files / 8);
    start_closer(board.shared.closer);
    const std::size_t most_pending = batch_size(jobs, open_files, board.shared.closer.most_waiting);
    std::vector<std::thread> workers;
    workers.reserve(jobs);
    // A few items at a time where there are many, one at a time where few,
    // so that the last ones still spread over the workers.
    constexpr std::size_t most_claimed = 8;
    board.claim = std::clamp<std::size_t>(items.size() / (jobs * 32), 1, most_claimed);
    board.working = jobs;
    for (std::size_t i = 0; i < jobs; ++i) {
        // Where no more threads can be had (little memory), fewer workers.
        try {
            workers.emplace_back(work, std::cref(list), std::cref(options), most_pending,
                                 std::ref(board));
        } catch (const std::system_error&) {
            const std::scoped_lock hold(board.lock);
            board.working -= jobs - i;
            break;
        }
    }

    Tally tally;
    // Files with several names converted in this run: the first name in list
    // order shows it converted, the later ones find it in style.
    std::set<std::pair<std::uint64_t, std::uint64_t>> linked_shown;
    Progress progress = start_progress(options, items.size());
    constexpr auto progress_period = std::chrono::milliseconds(200);
    constexpr std::size_t wake_batch = 32;
    std::size_t printed = 0;
    bool worked_here = false;
    for (; printed < items.size(); ++printed) {
        std::unique_lock hold(board.lock);
        board.wake_at = printed + wake_batch;
        // Workers stopped by a signal leave the rest of the list undone.
        const auto ready = [&] { return board.done[printed] || board.working == 0; };
        while (!ready()) {
            if (!board.changed.wait_for(hold, progress_period, ready)) {
                hold.unlock();
                show_progress(progress, printed, board.bytes.load());
                hold.lock();
            }
        }
        if (!board.done[printed] && (files::stop_signal() != 0 || worked_here)) {
            break;
        }
        if (!board.done[printed]) {
            // No worker could be started for want of memory: the work here.
            worked_here = true;
            board.working = 1;
            hold.unlock();
            work(list, options, most_pending, board);
            --printed;
            continue;
        }
        Result result = std::move(board.results[printed]);
        hold.unlock();
        if (result.linked && result.outcome == Outcome::converted &&
            !linked_shown.insert(result.file_id).second) {
            result.outcome = Outcome::in_style;
        }
        report_result(items[printed].path, result, options, tally, progress);
        show_progress(progress, printed + 1, board.bytes.load());
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    stop_closer(board.shared.closer);
    clear_progress(progress);
    if (const int signal = files::stop_signal()) {
        files::write_stderr("eolfix: stopped by " + files::signal_name(signal) + "; " +
                            std::to_string(items.size() - printed) +
                            " files not looked at, every file whole\n");
        files::end_by_signal(signal);
    }
    report_summary(tally, options);
    return exit_status(tally);
}

}  // namespace

namespace {
int program(int argc, const char* const* argv) {
    Options options;
    const std::string error = parse_options(argc, argv, options);
    if (!error.empty()) {
        files::write_stderr("eolfix: " + error + "\nTry 'eolfix --help'.\n");
        return status_error;
    }
    if (options.help) {
        files::write_stdout(usage_text);
        return 0;
    }
    if (options.version) {
        files::write_stdout(
            std::string("eolfix ") + eolconv_version() +
            (have_editorconfig() ? ", with EditorConfig\n" : ", without EditorConfig\n"));
        return 0;
    }
    files::catch_stop_signals();
    try {
        return run(options);
    } catch (const std::bad_alloc&) {
        files::write_stderr("eolfix: out of memory\n");
        return status_error;
    }
}
}  // namespace

#ifdef _WIN32
// wmain: the arguments as Windows holds them, so that any file name arrives whole.
int wmain(int argc, wchar_t** argv) {
    const std::vector<std::string> arguments = files::utf8_arguments(argc, argv);
    std::vector<const char*> pointers;
    pointers.reserve(arguments.size() + 1);
    for (const std::string& argument : arguments) {
        pointers.push_back(argument.c_str());
    }
    pointers.push_back(nullptr);
    return program(argc, pointers.data());
}
#else
int main(int argc, char** argv) {
    return program(argc, argv);
}
#endif
