// The platform layer of eolfix: every call that touches a file or a folder
// by name. POSIX and Windows each implement it in a file of their own; the
// rest of eolfix sees only this. Errors are returned as errno-style codes
// (0 is success), turned into text by error_text.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace eolconv::files {

using Handle = std::intptr_t;
inline constexpr Handle no_handle = -1;

enum class Kind : std::uint8_t { regular, directory, symlink, fifo, device, socket, unknown };

struct Stat {
    Kind kind = Kind::unknown;
    std::uint64_t size = 0;
    std::int64_t mtime_sec = 0;
    std::int64_t mtime_nsec = 0;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t links = 1;
    // POSIX only: the permission bits, owner and group, for copy_attributes.
    std::uint32_t mode = 0;
    std::uint32_t owner = 0;
    std::uint32_t group = 0;
    // POSIX only: the inode flags (chattr), where read_flags read them.
    std::uint32_t flags = 0;
};

// What a file that is not a regular one is, for messages.
inline const char* kind_text(Kind kind) {
    switch (kind) {
        case Kind::directory:
            return "a folder";
        case Kind::fifo:
            return "a FIFO";
        case Kind::device:
            return "a device";
        case Kind::socket:
            return "a socket";
        default:
            return "not a regular file";
    }
}

// Same file, same size, same modification time: nobody wrote it meanwhile.
inline bool same_version(const Stat& a, const Stat& b) {
    return a.device == b.device && a.inode == b.inode && a.size == b.size &&
           a.mtime_sec == b.mtime_sec && a.mtime_nsec == b.mtime_nsec;
}

std::string error_text(int error);
// Whether `error` says that no file is there by that name (nor a folder on
// its way).
bool is_not_found(int error);

// The error for a folder that is no longer the one found before: moved, or
// replaced (by a link, say).
#ifdef _WIN32
inline constexpr int error_moved = 1006;  // ERROR_FILE_INVALID
#else
inline constexpr int error_moved = ESTALE;
#endif

// A folder held open for work inside it. On POSIX every call on a name in it
// goes relative to `handle`, so that a folder of its path swapped for a link
// after it was opened changes nothing; on Windows the calls go by `path`.
// `path` also names it in messages.
struct Folder {
    Handle handle = no_handle;
    std::string path;
    Stat stat;  // of the folder opened
};

// `follow`: a symbolic link stands for its target; otherwise it is itself.
int stat_path(const std::string& path, bool follow, Stat& out);
int stat_handle(Handle handle, Stat& out);

// Opens a folder by a path the user gave, one name at a time, so that a path
// of any length works. Without `follow`, a symbolic link anywhere on the way
// is refused (ELOOP).
int open_folder_path(const std::string& path, bool follow, Folder& out);
// Opens the folder `name` in `parent`, never through a symbolic link.
int open_subfolder(const Folder& parent, const std::string& name, Folder& out);
void close_folder(Folder& folder);
// A second handle on an open folder, that lives on after the first closes.
int copy_folder(const Folder& folder, Folder& out);

// The name in `folder` itself: a symbolic link is not followed.
int stat_at(const Folder& folder, const std::string& name, Stat& out);
// Opens a file to read, refusing a symbolic link. Never blocks on a FIFO.
int open_read_at(const Folder& folder, const std::string& name, Handle& out);
// Opens an existing file to write over its bytes, without truncating it.
int open_write_at(const Folder& folder, const std::string& name, Handle& out);
void close_handle(Handle handle);
// Closes a handle written to, for the error a delayed write may report.
int close_written(Handle handle);

struct ReadResult {
    std::size_t size = 0;  // 0 at the end of the file
    int error = 0;
};
// Reads up to buf.size() bytes at `offset`; fewer only at the end of the file.
ReadResult read_at(Handle handle, std::uint64_t offset, std::span<std::uint8_t> buf);
int write_all(Handle handle, std::span<const std::uint8_t> data);
int truncate_to(Handle handle, std::uint64_t size);
int sync_handle(Handle handle);
// Starts writing the file's data to disk, without waiting, so that a later
// sync_handle finds it done or under way. Only a head start: durability
// still comes from sync_handle. 0 where the platform has no such call.
int start_writeback(Handle handle);

// Creates a new file in `folder`, readable and writable by the owner alone,
// named ".NAME.eolfix-TAGXXXXXX" so that one left by a crash says what it is,
// and locked (lock_handle) for as long as it is open, so that another run can
// tell a live one from one left by a crash.
int create_temporary(const Folder& folder, const std::string& name, const char* tag, Handle& out,
                     std::string& temporary);
// True for a name that create_temporary makes; `old_copy` for the tag "old-".
bool is_temporary_name(const std::string& name, bool* old_copy = nullptr);
// The name a temporary file stands beside (its NAME), as far as it is kept.
std::string temporary_base(const std::string& name);

// An exclusive lock on the file (flock), that eolfix runs take before they
// change it. Without `wait`, EWOULDBLOCK where another holds it.
int lock_handle(Handle handle, bool wait);
void unlock_handle(Handle handle);

// A read lease on a file open to read: EAGAIN where another program holds
// it open to write; another error where leases are not to be had here (a
// file of another user without the right to lease, a network file system).
// The lease is broken when a program opens the file to write; it goes with
// the handle.
int take_read_lease(Handle handle);
bool lease_broken(Handle handle);
void drop_lease(Handle handle);

// Fills out.flags (0 where the file system has none).
void read_flags(Handle handle, Stat& out);
// True for a file that may not be replaced: immutable or append-only.
bool is_frozen(const Stat& stat);

// Gives `to`, new in `folder`, exactly the owner, group, mode, extended
// attributes (ACLs included) and inode flags of `from`, whose stat_handle
// and read_flags are `from_stat`, or fails: a copy that loses any of them
// must not replace the file.
int copy_attributes(Handle from, const Stat& from_stat, const Folder& folder, Handle to);

// Whether a folder may take two names that differ only in letter case for
// one: Windows' folders do, so such twins (made on another system) cannot
// be told apart there.
#ifdef _WIN32
inline constexpr bool names_fold_case = true;
#else
inline constexpr bool names_fold_case = false;
#endif

// Whether a temporary must be closed before it replaces a file: Windows
// refuses to replace by a file open without shared writing.
#ifdef _WIN32
inline constexpr bool close_before_replacing = true;
#else
inline constexpr bool close_before_replacing = false;
#endif

// Puts `from` in place of `to` in one step, both in `folder`.
int replace(const Folder& folder, const std::string& from, const std::string& to);
// Swaps the two names in one step; ENOSYS or EINVAL where the file system
// cannot.
int exchange(const Folder& folder, const std::string& one, const std::string& other);
int remove_at(const Folder& folder, const std::string& name);
// Flushes the folder, so that a rename in it is on disk.
int sync_folder(const Folder& folder);
// 0 when the user may write the file itself (not just its folder); `stat`
// is the file's, as read on its open handle.
int may_write(const Folder& folder, const std::string& name, const Stat& stat);
int real_path(const std::string& path, std::string& out);
// The absolute form of `path`, for looking up the tree from it.
std::string absolute_path(const std::string& path);

struct Entry {
    std::string name;
    Kind kind = Kind::unknown;  // unknown where the folder listing does not say
};
int list_folder(const Folder& folder, std::vector<Entry>& out);

// Raises the soft limit of open files towards the hard one, and returns the
// limit then in force.
std::size_t raise_open_file_limit();

// The whole of a file, or of standard input for "-".
int read_whole(const std::string& path, std::string& out);

// The platform's wildcard match: fnmatch on POSIX; on Windows '*' and '?',
// in any letter case, as its own file dialogs match.
bool glob_matches(const std::string& glob, const std::string& text);

// SIGINT, SIGTERM, SIGHUP, SIGPIPE and SIGXFSZ are caught from now on: the
// run then starts no new file, and ends by end_by_signal. (On Windows,
// Ctrl-C and Ctrl-Break.) The signal a lease break sends is ignored.
void catch_stop_signals();
// The signal caught, or 0.
int stop_signal();
// Its name, for the last line.
std::string signal_name(int signal);
// Ends the process as the signal would have, had it not been caught.
[[noreturn]] void end_by_signal(int signal);

bool stderr_is_terminal();
bool stdout_is_terminal();
// Writes all of `text` to standard output or standard error; write_stdout
// returns the error, so that a report that did not reach its reader fails.
int write_stdout(std::string_view text);
void write_stderr(std::string_view text);

#ifdef _WIN32
// The program's arguments, which Windows holds in UTF-16, in UTF-8.
std::vector<std::string> utf8_arguments(int argc, wchar_t** argv);
#endif

}  // namespace eolconv::files
