// eolfix: fixes the line terminators of files and whole trees in place.
#include <eolconv.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>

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

std::vector<Item> work_list(const Options& options) {
    std::vector<Item> items;
    for (const std::string& path : options.paths) {
        add_named_path(path, options, items);
    }
    for (const std::string& list : options.files0_from) {
        std::string text;
        if (const int error = files::read_whole(list, text)) {
            items.push_back({ItemKind::error,
                             list,
                             {},
                             false,
                             "cannot read the list of files: " + files::error_text(error)});
            continue;
        }
        for (std::size_t at = 0; at < text.size();) {
            std::size_t end = text.find('\0', at);
            if (end == std::string::npos) {
                end = text.size();
            }
            if (end > at) {
                add_named_path(text.substr(at, end - at), options, items);
            }
            at = end + 1;
        }
    }
    return items;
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

void work(const std::vector<Item>& items, const Options& options, std::size_t most_pending,
          Board& board) {
    Buffers buffers = make_buffers();
    std::vector<Pending> batch;
    for (;;) {
        const std::size_t index = board.next.fetch_add(1);
        if (index >= items.size()) {
            flush_and_post(batch, board, items.size());
            return;
        }
        const Item& item = items[index];
        Result result;
        if (item.kind == ItemKind::file) {
            result = run_job(item, index, options, buffers, board.shared, batch);
            while (result.retry) {
                // Its other name waits in a batch, maybe this one: flushed
                // first, so that no two workers wait on each other.
                flush_and_post(batch, board, items.size());
                wait_until_flushed(board.shared, result.file_id);
                result = run_job(item, index, options, buffers, board.shared, batch);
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
    const std::vector<Item> items = work_list(options);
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
    board.results.resize(items.size());
    board.done.resize(items.size(), false);
    start_closer(board.shared.closer);
    const unsigned cores = std::max(1U, std::thread::hardware_concurrency());
    const std::size_t jobs = std::min<std::size_t>(options.jobs != 0 ? options.jobs : cores,
                                                   std::max<std::size_t>(items.size(), 1));
    const std::size_t most_pending = batch_size(jobs, files::raise_open_file_limit());
    std::vector<std::thread> workers;
    workers.reserve(jobs);
    for (std::size_t i = 0; i < jobs; ++i) {
        workers.emplace_back(work, std::cref(items), std::cref(options), most_pending,
                             std::ref(board));
    }

    Tally tally;
    // Files with several names converted in this run: the first name in list
    // order shows it converted, the later ones find it in style.
    std::set<std::pair<std::uint64_t, std::uint64_t>> linked_shown;
    Progress progress = start_progress(options, items.size());
    constexpr auto progress_period = std::chrono::milliseconds(200);
    constexpr std::size_t wake_batch = 32;
    for (std::size_t printed = 0; printed < items.size(); ++printed) {
        std::unique_lock hold(board.lock);
        board.wake_at = printed + wake_batch;
        while (!board.done[printed]) {
            if (!board.changed.wait_for(hold, progress_period,
                                        [&] { return board.done[printed]; })) {
                hold.unlock();
                show_progress(progress, printed, board.bytes.load());
                hold.lock();
            }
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
    return run(options);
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
