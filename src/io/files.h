// The platform layer of eolfix: every call that touches a file or a folder
// by name. POSIX and Windows each implement it in a file of their own; the
// rest of eolfix sees only this. Errors are returned as errno-style codes
// (0 is success), turned into text by error_text.
#pragma once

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
};

// Same file, same size, same modification time: nobody wrote it meanwhile.
inline bool same_version(const Stat& a, const Stat& b) {
    return a.device == b.device && a.inode == b.inode && a.size == b.size &&
           a.mtime_sec == b.mtime_sec && a.mtime_nsec == b.mtime_nsec;
}

std::string error_text(int error);
// Whether `error` says that no file is there by that name (nor a folder on
// its way).
bool is_not_found(int error);

// `follow`: a symbolic link stands for its target; otherwise it is itself.
int stat_path(const std::string& path, bool follow, Stat& out);
int stat_handle(Handle handle, Stat& out);

// Opens a file to read. Without `follow`, a symbolic link is refused (it may
// have replaced the file since it was listed). Never blocks on a FIFO.
int open_read(const std::string& path, bool follow, Handle& out);
// Opens an existing file to write over its bytes, without truncating it.
int open_write(const std::string& path, Handle& out);
void close_handle(Handle handle);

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

// Creates a new file, readable and writable by the owner alone, beside
// `path` in its folder, named ".NAME.eolfix-TAGXXXXXX" so that one left by a
// crash says what it is.
int create_temporary(const std::string& path, const char* tag, Handle& out, std::string& name);
// True for a name that create_temporary makes.
bool is_temporary_name(const std::string& name);

// Gives `to` the mode, owner and group (where the user may set them) and
// the extended attributes (ACLs included) of `from`, whose stat_handle is
// `from_stat`.
int copy_attributes(Handle from, const Stat& from_stat, Handle to);

// Puts `from` in place of `to` in one step.
int replace(const std::string& from, const std::string& to);
int remove_file(const std::string& path);
// Flushes the folder holding `path`, so that a rename in it is on disk.
int sync_folder_of(const std::string& path);
// 0 when the user may write the file itself (not just its folder).
int may_write(const std::string& path);
int real_path(const std::string& path, std::string& out);
// The absolute form of `path`, for looking up the tree from it.
std::string absolute_path(const std::string& path);

struct Entry {
    std::string name;
    Kind kind = Kind::unknown;  // unknown where the folder listing does not say
};
int list_folder(const std::string& path, std::vector<Entry>& out);

// Raises the soft limit of open files towards the hard one, and returns the
// limit then in force.
std::size_t raise_open_file_limit();

// The whole of a file, or of standard input for "-".
int read_whole(const std::string& path, std::string& out);

// The platform's wildcard match: fnmatch on POSIX; on Windows '*' and '?',
// in any letter case, as its own file dialogs match.
bool glob_matches(const std::string& glob, const std::string& text);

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
