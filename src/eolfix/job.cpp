#include "eolfix/job.h"

#include <eolconv.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>
#include <thread>

#include "eolfix/editorconfig.h"
#include "io/files.h"

namespace eolconv::fix {
namespace {

// 256 KiB read at a time, as the filter reads: large enough that calls cost
// little and most files fit in one, small enough that every core's buffers
// together stay within a few MiB.
constexpr std::size_t block_size = std::size_t{256} * 1024;
// git's rule: a NUL in the first 8 KiB marks a binary file.
constexpr std::size_t binary_window = 8192;

// Closes a handle when the job leaves, however it leaves.
struct HandleGuard {
    files::Handle handle = files::no_handle;
    HandleGuard() = default;
    HandleGuard(const HandleGuard&) = delete;
    HandleGuard& operator=(const HandleGuard&) = delete;
    HandleGuard(HandleGuard&&) = delete;
    HandleGuard& operator=(HandleGuard&&) = delete;
    ~HandleGuard() { files::close_handle(handle); }
    files::Handle release() {
        const files::Handle released = handle;
        handle = files::no_handle;
        return released;
    }
    void close() {
        files::close_handle(handle);
        handle = files::no_handle;
    }
};

std::string join_path(const std::string& folder, const std::string& name) {
    return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

Encoding encoding_of(std::span<const std::uint8_t> head) {
    // FF FE 00 00 is UTF-32LE's mark: 16-bit units would split its
    // characters, so it is left to the NUL rule (binary).
    const bool utf32le = head.size() >= 4 && head[2] == 0 && head[3] == 0;
    if (head.size() >= 2 && head[0] == 0xFF && head[1] == 0xFE && !utf32le) {
        return Encoding::utf16le;
    }
    if (head.size() >= 2 && head[0] == 0xFE && head[1] == 0xFF) {
        return Encoding::utf16be;
    }
    return Encoding::bytes;
}

bool looks_binary(std::span<const std::uint8_t> head) {
    head = head.first(std::min(head.size(), binary_window));
    return std::find(head.begin(), head.end(), std::uint8_t{0}) != head.end();
}

// Terminator counts over a stream, in bytes or in UTF-16 units.
struct Counter {
    Encoding encoding = Encoding::bytes;
    eolconv_counts bytes{};
    Utf16State utf16;
    Counts totals;
};

Counter start_counting(Encoding encoding) {
    Counter counter;
    counter.encoding = encoding;
    counter.utf16.big_endian = encoding == Encoding::utf16be;
    (void)eolconv_count_init(&counter.bytes);
    return counter;
}

void count_piece(Counter& counter, std::span<const std::uint8_t> piece) {
    if (counter.encoding == Encoding::bytes) {
        (void)eolconv_count(&counter.bytes, piece.data(), piece.size());
        counter.totals = {counter.bytes.crlf, counter.bytes.cr, counter.bytes.lf};
    } else {
        utf16_count(counter.utf16, piece, counter.totals);
    }
}

Counts finish_counting(Counter& counter) {
    if (counter.encoding == Encoding::bytes) {
        (void)eolconv_count_end(&counter.bytes);
        counter.totals = {counter.bytes.crlf, counter.bytes.cr, counter.bytes.lf};
    } else {
        utf16_count_finish(counter.utf16, counter.totals);
    }
    return counter.totals;
}

// A conversion over a stream, in bytes through the library or in UTF-16 units.
struct Converter {
    Encoding encoding = Encoding::bytes;
    int style = 0;
    eolconv_state bytes{};
    Utf16State utf16;
};

Converter start_converting(Encoding encoding, int style) {
    Converter converter;
    converter.encoding = encoding;
    converter.style = style;
    converter.utf16.big_endian = encoding == Encoding::utf16be;
    converter.utf16.style = style;
    // SUB is data here: a file is never cut short.
    (void)eolconv_init(&converter.bytes, style, EOLCONV_SUB_IS_DATA);
    return converter;
}

std::size_t convert_piece(Converter& converter, std::span<const std::uint8_t> piece,
                          std::vector<std::uint8_t>& out) {
    if (converter.encoding != Encoding::bytes) {
        return utf16_convert(converter.utf16, piece, out.data());
    }
    std::size_t produced = 0;
    (void)eolconv_convert(&converter.bytes, piece.data(), piece.size(), out.data(), out.size(),
                          nullptr, &produced);
    return produced;
}

std::size_t finish_converting(Converter& converter, std::vector<std::uint8_t>& out) {
    return converter.encoding == Encoding::bytes ? 0 : utf16_finish(converter.utf16, out.data());
}

// A failure while streaming: which side, and why.
struct StreamError {
    int error = 0;
    bool on_write = false;
    [[nodiscard]] std::string text() const {
        return (on_write ? "cannot write: " : "cannot read: ") + files::error_text(error);
    }
};

// The start of a file already read: its first bytes (in buffers.in), and
// whether they are the whole file.
struct Head {
    std::span<const std::uint8_t> bytes;
    bool whole = false;
};

// Converts the whole of `from` into `to`, which is at its start, beginning
// with `head` where the file's first block is read already (each byte is read
// once). `written` gets the size of the new text.
StreamError convert_stream(files::Handle from, Head head, Converter& converter, Buffers& buffers,
                           files::Handle to, std::uint64_t& written) {
    written = 0;
    std::uint64_t offset = 0;
    std::span<const std::uint8_t> piece = head.bytes;
    bool last = head.whole;
    for (bool given = !piece.empty() || last;; given = false) {
        if (!given) {
            const files::ReadResult read = files::read_at(from, offset, buffers.in);
            if (read.error != 0) {
                return {read.error, false};
            }
            piece = std::span(buffers.in).first(read.size);
        }
        if (!piece.empty()) {
            const std::size_t produced = convert_piece(converter, piece, buffers.out);
            if (const int error = files::write_all(to, std::span(buffers.out).first(produced))) {
                return {error, true};
            }
            written += produced;
            offset += piece.size();
        }
        if (piece.empty() || last) {
            const std::size_t produced = finish_converting(converter, buffers.out);
            if (const int error = files::write_all(to, std::span(buffers.out).first(produced))) {
                return {error, true};
            }
            written += produced;
            return {};
        }
    }
}

// Copies `from` byte for byte into `to`, at its start.
StreamError copy_stream(files::Handle from, Buffers& buffers, files::Handle to,
                        std::uint64_t& copied) {
    copied = 0;
    for (;;) {
        const files::ReadResult read = files::read_at(from, copied, buffers.in);
        if (read.error != 0) {
            return {read.error, false};
        }
        if (read.size == 0) {
            return {};
        }
        if (const int error = files::write_all(to, std::span(buffers.in).first(read.size))) {
            return {error, true};
        }
        copied += read.size;
    }
}

// The reason to give up on a file another program changed or removed while
// it was converted, or empty where it is as it was.
// The name alone is asked: where it still leads to the same device and inode
// as `before`, it is the open file itself, and its size and time are those of
// the open file.
std::string changed_meanwhile(const files::Folder& folder, const std::string& name,
                              const files::Stat& before) {
    files::Stat named;
    const int named_error = files::stat_at(folder, name, named);
    if (named_error != 0) {
        return "removed while being converted; left as it is";
    }
    if (!files::same_version(before, named)) {
        return "changed while being converted; left as the other program left it";
    }
    return {};
}

Result failed(Result result, std::string message) {
    result.outcome = Outcome::error;
    result.message = std::move(message);
    return result;
}

Result noted(Result result, std::string message) {
    result.outcome = Outcome::note;
    result.message = std::move(message);
    return result;
}

constexpr const char* written_meanwhile =
    "skipped: another program opened it to write while it was being converted";

// How the new text went in place, or why not.
struct Placement {
    std::string problem;          // empty: in place
    bool note = false;            // the problem is another program's work: a note
    bool keep_temporary = false;  // the temporary holds text that is nowhere else
};

bool is_read_version(const files::Stat& now, const files::Stat& before) {
    return files::same_version(now, before);
}

// Puts the temporary in place of `name`, which must still be the file read,
// unchanged: the two are swapped in one step, and what came out is checked
// to be the file read; where it is not (another program replaced or wrote
// it meanwhile), they are swapped back. Only where the file system cannot
// swap is the name checked first and the temporary renamed over it.
Placement put_in_place(const files::Folder& folder, const std::string& temporary,
                       const std::string& name, files::Handle source, const files::Stat& before,
                       bool leased) {
    const int error = files::exchange(folder, temporary, name);
    if (error == ENOSYS || error == EINVAL || error == EOPNOTSUPP) {
        std::string problem = changed_meanwhile(folder, name, before);
        if (problem.empty()) {
            if (const int replace_error = files::replace(folder, temporary, name)) {
                problem = "cannot replace it: " + files::error_text(replace_error);
            }
        }
        return {problem, false, false};
    }
    if (error == ENOENT) {
        return {"removed while being converted; left as it is", false, false};
    }
    if (error != 0) {
        return {"cannot replace it: " + files::error_text(error), false, false};
    }
    // The file read, and not written since: an unbroken lease says so (a
    // writer's open breaks it), else its size and time.
    files::Stat out;
    files::Stat now;
    const bool same =
        files::stat_at(folder, temporary, out) == 0 && out.device == before.device &&
        out.inode == before.inode &&
        (leased || (files::stat_handle(source, now) == 0 && is_read_version(now, before)));
    const bool broken = leased && files::lease_broken(source);
    if (same && !broken) {
        if (const int remove_error = files::remove_at(folder, temporary)) {
            return {"converted, but its old text could not be removed from " +
                        join_path(folder.path, temporary) + ": " + files::error_text(remove_error),
                    false, true};
        }
        return {};
    }
    if (const int back_error = files::exchange(folder, temporary, name)) {
        return {"changed while being converted, and could not be put back (" +
                    files::error_text(back_error) + "): the other program's version is in " +
                    join_path(folder.path, temporary),
                false, true};
    }
    if (broken) {
        return {written_meanwhile, true, false};
    }
    return {"changed while being converted; left as the other program left it", false, false};
}

Result placed(Result result, const Placement& placement) {
    if (placement.problem.empty()) {
        result.outcome = Outcome::converted;
        return result;
    }
    return placement.note ? noted(result, placement.problem) : failed(result, placement.problem);
}

// A file with one name: the new text goes to a temporary file beside it,
// which then takes its place in one step. With flushing, the temporary is
// left in `batch`, to be flushed and put in place with others (flush_batch).
Result replace_through_temporary(const Item& item, std::size_t index, const Options& options,
                                 const files::Folder& folder, HandleGuard& source, bool leased,
                                 const files::Stat& before, Head head, Converter& converter,
                                 Buffers& buffers, Result result, std::vector<Pending>& batch) {
    HandleGuard temporary;
    std::string name;
    if (const int error = files::create_temporary(folder, item.name, "", temporary.handle, name)) {
        return failed(result, "cannot create a temporary file: " + files::error_text(error));
    }
    std::string problem;
    std::uint64_t written = 0;
    if (const StreamError error =
            convert_stream(source.handle, head, converter, buffers, temporary.handle, written);
        error.error != 0) {
        problem = error.text();
    } else if (const int copy_error =
                   files::copy_attributes(source.handle, before, folder, temporary.handle)) {
        problem = "cannot keep its owner, mode or attributes: " + files::error_text(copy_error) +
                  "; left as it is";
    } else if (options.sync) {
        const auto sharing = std::find_if(batch.begin(), batch.end(), [&](const Pending& file) {
            return file.owns_folder && file.folder.stat.device == folder.stat.device &&
                   file.folder.stat.inode == folder.stat.inode && file.folder.path == folder.path;
        });
        files::Folder kept;
        int error = 0;
        if (sharing != batch.end()) {
            kept = sharing->folder;
        } else {
            error = files::copy_folder(folder, kept);
        }
        if (error != 0) {
            problem = "cannot keep its folder open: " + files::error_text(error);
        } else {
            // Its flush waits for the batch's; meanwhile the disk can start on it.
            (void)files::start_writeback(temporary.handle);
            result.outcome = Outcome::converted;
            batch.push_back({index, kept, sharing == batch.end(), item.name, name, source.release(),
                             temporary.release(), before, leased, result});
            result.deferred = true;
            return result;
        }
    } else if (const int close_error = files::close_written(temporary.release())) {
        problem = "cannot write: " + files::error_text(close_error);
    }
    Placement placement{problem, false, false};
    if (problem.empty()) {
        placement = put_in_place(folder, name, item.name, source.handle, before, leased);
    }
    temporary.close();
    if (!placement.problem.empty() && !placement.keep_temporary) {
        (void)files::remove_at(folder, name);
    }
    return placed(result, placement);
}

// Restores the old text from its copy over a file half rewritten.
int restore_from_copy(const files::Folder& folder, const std::string& name, files::Handle old_copy,
                      std::uint64_t old_size, Buffers& buffers) {
    HandleGuard file;
    std::uint64_t copied = 0;
    StreamError restore{};
    restore.error = files::open_write_at(folder, name, file.handle);
    if (restore.error == 0) {
        restore = copy_stream(old_copy, buffers, file.handle, copied);
    }
    if (restore.error == 0) {
        restore.error = files::truncate_to(file.handle, old_size);
    }
    if (restore.error == 0) {
        restore.error = files::sync_handle(file.handle);
    }
    if (restore.error == 0) {
        restore.error = files::close_written(file.release());
    }
    return restore.error;
}

// Opens a file to write over it. Another program's read lease (another
// eolfix reading it, say) refuses the open at first and is asked to go: the
// open is tried again for a while (the open does not wait by itself, as a
// FIFO put in the file's place would make it wait for ever).
int open_to_rewrite(const files::Folder& folder, const std::string& name, files::Handle& out) {
    constexpr int tries = 500;
    constexpr auto pause = std::chrono::milliseconds(10);
    int error = 0;
    for (int i = 0; i < tries; ++i) {
        error = files::open_write_at(folder, name, out);
        if (error != EWOULDBLOCK) {
            return error;
        }
        std::this_thread::sleep_for(pause);
    }
    return error;
}

// A file with several names (hard links): a rename would give only this name
// the new text, so the new text is written over the file itself. A copy of
// the old text is first made and flushed beside it, so that a failure puts
// the old text back and a crash leaves it there, named as eolfix's, for the
// next run to find (it then leaves the file alone and says how to restore it).
Result rewrite_in_place(const Item& item, const Options& options, const files::Folder& folder,
                        files::Handle source, bool leased, const files::Stat& before,
                        Converter& converter, Buffers& buffers, Result result) {
    HandleGuard old_copy;
    std::string old_name;
    if (const int error =
            files::create_temporary(folder, item.name, "old-", old_copy.handle, old_name)) {
        return failed(result, "cannot create a temporary file: " + files::error_text(error));
    }
    std::string problem;
    bool note = false;
    std::uint64_t old_size = 0;
    if (const StreamError error = copy_stream(source, buffers, old_copy.handle, old_size);
        error.error != 0) {
        problem = error.text();
    } else if (const int sync_error = options.sync ? files::sync_handle(old_copy.handle) : 0) {
        problem = "cannot write: " + files::error_text(sync_error);
    } else if (const int folder_error = options.sync ? files::sync_folder(folder) : 0) {
        problem = "cannot write: " + files::error_text(folder_error);
    } else if (leased && files::lease_broken(source)) {
        problem = written_meanwhile;
        note = true;
    } else {
        problem = changed_meanwhile(folder, item.name, before);
    }
    // The lease goes before the file is opened to write: that open would
    // break it, and wait on this very run.
    if (leased) {
        files::drop_lease(source);
    }
    HandleGuard file;
    files::Stat opened;
    if (problem.empty()) {
        if (const int error = open_to_rewrite(folder, item.name, file.handle);
            error == EWOULDBLOCK) {
            problem = "skipped: another program holds a lease on it";
            note = true;
        } else if (error != 0) {
            problem = "cannot write: " + files::error_text(error);
        } else if (files::stat_handle(file.handle, opened) != 0 ||
                   !is_read_version(opened, before)) {
            problem = "changed while being converted; left as the other program left it";
        }
    }
    if (!problem.empty()) {
        old_copy.close();
        (void)files::remove_at(folder, old_name);
        return note ? noted(result, problem) : failed(result, problem);
    }

    std::uint64_t written = 0;
    StreamError error =
        convert_stream(old_copy.handle, Head{}, converter, buffers, file.handle, written);
    if (error.error == 0) {
        error.on_write = true;
        error.error = files::truncate_to(file.handle, written);
    }
    if (error.error == 0 && options.sync) {
        error.error = files::sync_handle(file.handle);
    }
    if (const int close_error = files::close_written(file.release());
        error.error == 0 && close_error != 0) {
        error = {close_error, true};
    }
    if (error.error != 0) {
        if (restore_from_copy(folder, item.name, old_copy.handle, old_size, buffers) != 0) {
            return failed(result, error.text() + "; the old text is kept in " +
                                      join_path(folder.path, old_name));
        }
        old_copy.close();
        (void)files::remove_at(folder, old_name);
        return failed(result, error.text() + "; left as it was");
    }
    old_copy.close();
    if (const int remove_error = files::remove_at(folder, old_name)) {
        return failed(result, "converted, but its old text could not be removed from " +
                                  join_path(folder.path, old_name) + ": " +
                                  files::error_text(remove_error));
    }
    // The new text is on disk already; this flush only makes the removal of
    // the old copy lasting, and a copy that comes back is named as eolfix's.
    if (options.sync) {
        if (const int sync_error = files::sync_folder(folder)) {
            return failed(result, "converted, but the folder could not be flushed: " +
                                      files::error_text(sync_error));
        }
    }
    result.outcome = Outcome::converted;
    return result;
}

int style_for(const Item& item, const Options& options, EditorConfigCache& cache,
              std::string& error) {
    if (options.style != 0) {
        return options.style;
    }
    return editorconfig_style(files::absolute_path(item.target), cache, error);
}

}  // namespace

Buffers make_buffers() {
    Buffers buffers;
    buffers.in.resize(block_size);
    buffers.out.resize(std::max(eolconv_bound(EOLCONV_DOS, block_size), utf16_bound(block_size)));
    return buffers;
}

bool in_style(const Counts& counts, int style) {
    switch (style) {
        case EOLCONV_DOS:
            return counts.cr == 0 && counts.lf == 0;
        case EOLCONV_MAC:
            return counts.crlf == 0 && counts.lf == 0;
        case EOLCONV_UNIX:
            return counts.crlf == 0 && counts.cr == 0;
        default:
            return false;
    }
}

void start_closer(Closer& closer) {
    // Without a thread of its own (little memory), each closes at once.
    try {
        closer.thread = std::thread([&closer] {
            std::unique_lock hold(closer.lock);
            for (;;) {
                closer.wake.wait(hold, [&] { return closer.stop || !closer.waiting.empty(); });
                if (closer.waiting.empty()) {
                    return;
                }
                std::vector<files::Handle> batch;
                batch.swap(closer.waiting);
                hold.unlock();
                for (const files::Handle handle : batch) {
                    files::close_handle(handle);
                }
                hold.lock();
            }
        });
    } catch (const std::system_error&) {
        closer.most_waiting = 0;
    }
}

void close_later(Closer& closer, files::Handle handle) {
    bool wake = false;
    {
        const std::scoped_lock hold(closer.lock);
        if (closer.waiting.size() < closer.most_waiting) {
            // Woken once per batch: a wake per file costs two futex calls.
            closer.waiting.push_back(handle);
            wake = closer.waiting.size() == std::min(Closer::wake_batch, closer.most_waiting);
            handle = files::no_handle;
        }
    }
    if (wake) {
        closer.wake.notify_one();
    } else if (handle != files::no_handle) {
        files::close_handle(handle);
    }
}

void stop_closer(Closer& closer) {
    {
        const std::scoped_lock hold(closer.lock);
        closer.stop = true;
    }
    closer.wake.notify_one();
    if (closer.thread.joinable()) {
        closer.thread.join();
    }
}

Result run_job(const Item& item, std::size_t index, const Options& options, Buffers& buffers,
               Shared& shared, FolderCache& folders, std::vector<Pending>& batch) {
    Result result;
    const files::Folder* folder = nullptr;
    if (const int error = open_folder(folders, item.folder, folder)) {
        return failed(result, error == files::error_moved
                                  ? "a folder on its way was moved or replaced since it was "
                                    "listed; left as it is"
                                  : "cannot open its folder: " + files::error_text(error));
    }
    // Released after the file is closed, which gives up its flock: another
    // name of it then finds the lock free.
    std::unique_lock<std::mutex> link_lock;
    HandleGuard source;
    if (const int error = files::open_read_at(*folder, item.name, source.handle)) {
        return failed(result, error == ELOOP ? "replaced by a symbolic link; not followed"
                                             : "cannot open: " + files::error_text(error));
    }
    files::Stat before;
    if (const int error = files::stat_handle(source.handle, before)) {
        return failed(result, "cannot read: " + files::error_text(error));
    }
    if (before.links > 1) {
        result.linked = true;
        result.file_id = {before.device, before.inode};
        link_lock = std::unique_lock(
            shared.link_locks.locks[(before.inode ^ before.device) % LinkLocks::count]);
    }
    // Converting: a read lease, that another program's open to write breaks,
    // and the lock that eolfix runs take, held until the file is closed. A
    // file of several names is locked before it is read, as another run
    // rewrites such a file in place; one of one name only once it must
    // change, as another run only swaps a new file in its place, which the
    // name check below then finds.
    bool leased = false;
    bool written_by_other = false;
    bool locked_by_other = false;
    if (options.mode == Mode::convert) {
        const int lease_error = files::take_read_lease(source.handle);
        leased = lease_error == 0;
        written_by_other = lease_error == EAGAIN;
        if (result.linked) {
            locked_by_other = files::lock_handle(source.handle, false) != 0;
        }
    }
    // Read again after the locks: another name, or another run, may just
    // have rewritten it in place.
    if (result.linked) {
        if (const int error = files::stat_handle(source.handle, before)) {
            return failed(result, "cannot read: " + files::error_text(error));
        }
    }
    if (before.kind != files::Kind::regular) {
        result.outcome = Outcome::note;
        result.message = "skipped: not a regular file";
        return result;
    }
    if (result.linked && shared.torn != nullptr && shared.torn->contains(result.file_id)) {
        return failed(result,
                      "an interrupted eolfix left a copy of its old text beside another "
                      "of its names; left as it is");
    }
    if (options.mode != Mode::stats) {
        std::string error;
        result.style = style_for(item, options, shared.editorconfig, error);
        if (!error.empty()) {
            return failed(result, error);
        }
        if (result.style == 0) {
            result.outcome = Outcome::no_style;
            return result;
        }
    }

    // The first block, or the whole file where its size says it is smaller:
    // then one read, without a second to meet its end. A file that grows
    // meanwhile fails the change check before any rename. A size of 0 may
    // be a file whose size says nothing (/proc): read to its end.
    const bool small = before.size != 0 && before.size < buffers.in.size();
    const std::span<std::uint8_t> first_block =
        small ? std::span(buffers.in).first(before.size) : std::span(buffers.in);
    const files::ReadResult first = files::read_at(source.handle, 0, first_block);
    if (first.error != 0) {
        return failed(result, "cannot read: " + files::error_text(first.error));
    }
    const std::span<const std::uint8_t> head = std::span(buffers.in).first(first.size);
    const bool whole_in_buffer = small || first.size < buffers.in.size();
    result.encoding = encoding_of(head);
    result.binary = result.encoding == Encoding::bytes && looks_binary(head);
    result.bytes = first.size;
    if (result.binary && !options.binary) {
        result.outcome = Outcome::binary;
        return result;
    }

    // Counted to the end for --stats; otherwise up to the first terminator
    // out of style, as the file must then be converted anyway.
    Counter counter = start_counting(result.encoding);
    count_piece(counter, head);
    std::uint64_t offset = first.size;
    while (!whole_in_buffer &&
           (options.mode == Mode::stats || in_style(counter.totals, result.style))) {
        const files::ReadResult read = files::read_at(source.handle, offset, buffers.in);
        if (read.error != 0) {
            return failed(result, "cannot read: " + files::error_text(read.error));
        }
        if (read.size == 0) {
            break;
        }
        count_piece(counter, std::span(buffers.in).first(read.size));
        offset += read.size;
    }
    // Whether the buffer still holds the first block.
    const bool head_in_buffer = offset == first.size;
    result.bytes = offset;
    result.counts = finish_counting(counter);
    if (options.mode == Mode::stats) {
        result.outcome = Outcome::counted;
        return result;
    }
    if (in_style(result.counts, result.style)) {
        result.outcome = Outcome::in_style;
        if (result.linked) {
            const std::scoped_lock hold(shared.link_locks.converted_lock);
            if (shared.link_locks.converted.contains(result.file_id)) {
                result.outcome = Outcome::converted;
            }
        }
        return result;
    }
    if (options.mode == Mode::check) {
        result.outcome = Outcome::would_convert;
        return result;
    }
    if (written_by_other) {
        return noted(result, "skipped: another program has it open to write");
    }
    if (locked_by_other || (!result.linked && files::lock_handle(source.handle, false) != 0)) {
        return noted(result, "skipped: locked by another program (another eolfix?)");
    }
    // Another run may have replaced it between the open and the lock. Asked
    // only of a file to convert: one in style is only read. This run's own
    // files need no such check: a file waiting in a batch is locked till its
    // swap, and a name given twice is one item of the list.
    {
        files::Stat named;
        if (files::stat_at(*folder, item.name, named) != 0 || named.device != before.device ||
            named.inode != before.inode) {
            result.retry = true;
            return result;
        }
    }
    files::read_flags(source.handle, before);
    if (files::is_frozen(before)) {
        return failed(result, "immutable or append-only; left as it is");
    }
    if (const int error = files::may_write(*folder, item.name, before)) {
        return failed(result, "cannot write: " + files::error_text(error) + "; left as it is");
    }
    Converter converter = start_converting(result.encoding, result.style);
    if (result.linked) {
        // A second name may have been planted, where hard links to others'
        // files are allowed, to have another user's file rewritten: a file
        // with several names is rewritten only where its folder's owner owns it.
        if (before.owner != folder->stat.owner) {
            return failed(result,
                          "has several names and another owner than its folder; left as it is");
        }
        result = rewrite_in_place(item, options, *folder, source.handle, leased, before, converter,
                                  buffers, result);
        if (result.outcome == Outcome::converted) {
            const std::scoped_lock hold(shared.link_locks.converted_lock);
            shared.link_locks.converted.insert(result.file_id);
        }
        return result;
    }
    // The conversion starts from the block in the buffer where it is the
    // file's first: no byte is read twice.
    const Head start = head_in_buffer ? Head{head, whole_in_buffer} : Head{};
    result = replace_through_temporary(item, index, options, *folder, source, leased, before, start,
                                       converter, buffers, result, batch);
    if (!result.deferred && result.outcome == Outcome::converted) {
        close_later(shared.closer, source.release());
    }
    return result;
}

std::size_t batch_size(std::size_t jobs, std::size_t open_files, std::size_t closer_holds) {
    // Past about 128 files a batch, a flush saves little more.
    constexpr std::size_t most = 128;
    // Three handles a pending file (original, temporary, folder); every
    // batch together within half the limit, less what the closer may hold.
    const std::size_t for_batches =
        open_files / 2 > closer_holds ? open_files / 2 - closer_holds : 0;
    return std::clamp<std::size_t>(for_batches / 3 / std::max<std::size_t>(jobs, 1), 1, most);
}

void flush_batch(std::vector<Pending>& batch, Shared& shared) {
    // 1. Every temporary's data on disk, before any is put in place: one
    // after the other, as the first flush commits the journal for most of
    // the others. The temporaries stay open, and so locked, till then.
    std::vector<std::string> problems(batch.size());
    for (std::size_t i = 0; i < batch.size(); ++i) {
        if (const int error = files::sync_handle(batch[i].written)) {
            problems[i] = "cannot write: " + files::error_text(error);
        }
    }
    // 2. Each unchanged original replaced.
    for (std::size_t i = 0; i < batch.size(); ++i) {
        Pending& file = batch[i];
        if (files::close_before_replacing) {
            files::close_handle(file.written);
            file.written = files::no_handle;
        }
        Placement placement{problems[i], false, false};
        if (placement.problem.empty()) {
            placement = put_in_place(file.folder, file.temporary, file.name, file.source,
                                     file.before, file.leased);
        }
        // Flushed already: a close can report nothing that was not.
        files::close_handle(file.written);
        file.written = files::no_handle;
        if (!placement.problem.empty()) {
            if (!placement.keep_temporary) {
                (void)files::remove_at(file.folder, file.temporary);
            }
            files::close_handle(file.source);
            file.result = placed(file.result, placement);
        } else {
            close_later(shared.closer, file.source);
        }
        file.source = files::no_handle;
    }
    // 3. Each folder once, so that the renames are on disk before any is
    // reported done. Where that fails, a crash may still bring back the old
    // text, so its files are not reported converted.
    for (std::size_t i = 0; i < batch.size(); ++i) {
        const files::Stat& folder = batch[i].folder.stat;
        const bool first =
            std::none_of(batch.begin(), batch.begin() + static_cast<std::ptrdiff_t>(i),
                         [&](const Pending& seen) {
                             return seen.folder.stat.device == folder.device &&
                                    seen.folder.stat.inode == folder.inode;
                         });
        if (!first) {
            continue;
        }
        if (const int error = files::sync_folder(batch[i].folder)) {
            const std::string problem =
                "replaced, but the folder could not be flushed: " + files::error_text(error);
            for (Pending& file : batch) {
                if (file.result.outcome == Outcome::converted &&
                    file.folder.stat.device == folder.device &&
                    file.folder.stat.inode == folder.inode) {
                    file.result = failed(file.result, problem);
                }
            }
        }
    }
    for (Pending& file : batch) {
        if (file.owns_folder) {
            files::close_folder(file.folder);
        }
    }
}

}  // namespace eolconv::fix
