#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "io/files.h"

namespace eolconv::files {
namespace {

int to_fd(Handle handle) {
    return static_cast<int>(handle);
}

Kind kind_of_mode(mode_t mode) {
    if (S_ISREG(mode)) {
        return Kind::regular;
    }
    if (S_ISDIR(mode)) {
        return Kind::directory;
    }
    if (S_ISLNK(mode)) {
        return Kind::symlink;
    }
    if (S_ISFIFO(mode)) {
        return Kind::fifo;
    }
    if (S_ISCHR(mode) || S_ISBLK(mode)) {
        return Kind::device;
    }
    if (S_ISSOCK(mode)) {
        return Kind::socket;
    }
    return Kind::unknown;
}

void fill(const struct stat& st, Stat& out) {
    out.kind = kind_of_mode(st.st_mode);
    out.size = static_cast<std::uint64_t>(st.st_size);
    out.mtime_sec = st.st_mtim.tv_sec;
    out.mtime_nsec = st.st_mtim.tv_nsec;
    out.device = st.st_dev;
    out.inode = st.st_ino;
    out.links = st.st_nlink;
    out.mode = st.st_mode & 07777;
    out.owner = st.st_uid;
    out.group = st.st_gid;
}

std::string folder_of(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string base_of(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

int open_retrying(const char* path, int flags, mode_t mode = 0) {
    for (;;) {
        const int fd = open(path, flags | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EINTR) {
            return fd;
        }
    }
}

// Copies every extended attribute; one the file system or the user cannot
// set is an error, as the copy would lose it.
int copy_xattrs(int from, int to) {
    const ssize_t list_size = flistxattr(from, nullptr, 0);
    if (list_size < 0) {
        return errno == ENOTSUP ? 0 : errno;
    }
    if (list_size == 0) {
        return 0;
    }
    std::string names(static_cast<std::size_t>(list_size), '\0');
    const ssize_t got = flistxattr(from, names.data(), names.size());
    if (got < 0) {
        return errno;
    }
    names.resize(static_cast<std::size_t>(got));
    std::string value;
    for (std::size_t at = 0; at < names.size();) {
        const char* name = names.c_str() + at;
        at += std::strlen(name) + 1;
        const ssize_t value_size = fgetxattr(from, name, nullptr, 0);
        if (value_size < 0) {
            return errno;
        }
        value.resize(static_cast<std::size_t>(value_size));
        const ssize_t read = fgetxattr(from, name, value.data(), value.size());
        if (read < 0) {
            return errno;
        }
        if (fsetxattr(to, name, value.data(), static_cast<std::size_t>(read), 0) != 0) {
            return errno;
        }
    }
    return 0;
}

}  // namespace

std::string error_text(int error) {
    return std::strerror(error);  // NOLINT(concurrency-mt-unsafe): glibc's is thread-safe
}

bool is_not_found(int error) {
    return error == ENOENT || error == ENOTDIR;
}

int stat_path(const std::string& path, bool follow, Stat& out) {
    struct stat st {};
    const int status = follow ? stat(path.c_str(), &st) : lstat(path.c_str(), &st);
    if (status != 0) {
        return errno;
    }
    fill(st, out);
    return 0;
}

int stat_handle(Handle handle, Stat& out) {
    struct stat st {};
    if (fstat(to_fd(handle), &st) != 0) {
        return errno;
    }
    fill(st, out);
    return 0;
}

int open_read(const std::string& path, bool follow, Handle& out) {
    // O_NONBLOCK: a FIFO put in place of a file must not hang the run.
    const int fd = open_retrying(path.c_str(), O_RDONLY | O_NONBLOCK | (follow ? 0 : O_NOFOLLOW));
    if (fd < 0) {
        return errno;
    }
    out = fd;
    return 0;
}

int open_write(const std::string& path, Handle& out) {
    const int fd = open_retrying(path.c_str(), O_WRONLY | O_NOFOLLOW);
    if (fd < 0) {
        return errno;
    }
    out = fd;
    return 0;
}

void close_handle(Handle handle) {
    if (handle != no_handle) {
        (void)close(to_fd(handle));
    }
}

ReadResult read_at(Handle handle, std::uint64_t offset, std::span<std::uint8_t> buf) {
    std::size_t done = 0;
    while (done < buf.size()) {
        const ssize_t n = pread(to_fd(handle), buf.data() + done, buf.size() - done,
                                static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return {done, errno};
        }
        if (n == 0) {
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    return {done, 0};
}

int write_all(Handle handle, std::span<const std::uint8_t> data) {
    while (!data.empty()) {
        const ssize_t n = write(to_fd(handle), data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        data = data.subspan(static_cast<std::size_t>(n));
    }
    return 0;
}

int truncate_to(Handle handle, std::uint64_t size) {
    return ftruncate(to_fd(handle), static_cast<off_t>(size)) == 0 ? 0 : errno;
}

int sync_handle(Handle handle) {
    return fsync(to_fd(handle)) == 0 ? 0 : errno;
}

int start_writeback(Handle handle) {
#ifdef SYNC_FILE_RANGE_WRITE
    return sync_file_range(to_fd(handle), 0, 0, SYNC_FILE_RANGE_WRITE) == 0 ? 0 : errno;
#else
    (void)handle;
    return 0;
#endif
}

int create_temporary(const std::string& path, const char* tag, Handle& out, std::string& name) {
    // Room for the dot, the suffix and the random part within NAME_MAX.
    constexpr std::size_t longest_base = 200;
    std::string base = base_of(path);
    if (base.size() > longest_base) {
        base.resize(longest_base);
    }
    std::string folder = folder_of(path);
    name = (folder == "/" ? "" : folder) + "/." + base + ".eolfix-" + tag + "XXXXXX";
    if (path.find('/') == std::string::npos) {
        name = "." + base + ".eolfix-" + tag + "XXXXXX";
    }
    const int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        return errno;
    }
    out = fd;
    return 0;
}

bool is_temporary_name(const std::string& name) {
    constexpr std::size_t random_part = 6;
    const std::size_t mark = name.rfind(".eolfix-");
    if (name.empty() || name[0] != '.' || mark == std::string::npos || mark == 0) {
        return false;
    }
    std::string_view rest(name);
    rest.remove_prefix(mark + std::strlen(".eolfix-"));
    if (rest.starts_with("old-")) {
        rest.remove_prefix(4);
    }
    return rest.size() == random_part;
}

int copy_attributes(Handle from, const Stat& from_stat, Handle to) {
    const auto uid = static_cast<uid_t>(from_stat.owner);
    const auto gid = static_cast<gid_t>(from_stat.group);
    // Owner and group where the user may set them; a user who may not give
    // the file away still keeps its group where it is one of theirs.
    if (fchown(to_fd(to), uid, gid) != 0) {
        if (errno != EPERM) {
            return errno;
        }
        if (fchown(to_fd(to), static_cast<uid_t>(-1), gid) != 0 && errno != EPERM) {
            return errno;
        }
    }
    // After chown, which clears the set-user-ID and set-group-ID bits.
    if (fchmod(to_fd(to), static_cast<mode_t>(from_stat.mode)) != 0) {
        return errno;
    }
    return copy_xattrs(to_fd(from), to_fd(to));
}

int replace(const std::string& from, const std::string& to) {
    return rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

int remove_file(const std::string& path) {
    return unlink(path.c_str()) == 0 ? 0 : errno;
}

int sync_folder_of(const std::string& path) {
    const int fd = open_retrying(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) {
        return errno;
    }
    const int status = fsync(fd) == 0 ? 0 : errno;
    (void)close(fd);
    return status;
}

int may_write(const std::string& path) {
    return faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0 ? 0 : errno;
}

int real_path(const std::string& path, std::string& out) {
    const std::unique_ptr<char, decltype(&std::free)> resolved(realpath(path.c_str(), nullptr),
                                                               &std::free);
    if (!resolved) {
        return errno;
    }
    out = resolved.get();
    return 0;
}

std::string absolute_path(const std::string& path) {
    if (!path.empty() && path[0] == '/') {
        return path;
    }
    const std::unique_ptr<char, decltype(&std::free)> cwd(getcwd(nullptr, 0), &std::free);
    return cwd ? std::string(cwd.get()) + "/" + path : path;
}

int list_folder(const std::string& path, std::vector<Entry>& out) {
    struct CloseDir {
        void operator()(DIR* dir) const { (void)closedir(dir); }
    };
    const std::unique_ptr<DIR, CloseDir> dir(opendir(path.c_str()));
    if (!dir) {
        return errno;
    }
    for (;;) {
        errno = 0;
        const dirent* entry =
            readdir(dir.get());  // NOLINT(concurrency-mt-unsafe): one DIR per call
        if (entry == nullptr) {
            return errno;
        }
        const std::string_view name(static_cast<const char*>(entry->d_name));
        if (name == "." || name == "..") {
            continue;
        }
        Kind kind = Kind::unknown;
        switch (entry->d_type) {
            case DT_REG:
                kind = Kind::regular;
                break;
            case DT_DIR:
                kind = Kind::directory;
                break;
            case DT_LNK:
                kind = Kind::symlink;
                break;
            case DT_FIFO:
                kind = Kind::fifo;
                break;
            case DT_CHR:
            case DT_BLK:
                kind = Kind::device;
                break;
            case DT_SOCK:
                kind = Kind::socket;
                break;
            default:
                break;
        }
        out.push_back({std::string(name), kind});
    }
}

std::size_t raise_open_file_limit() {
    // Enough for any batch; an unlimited hard limit is not asked for whole.
    constexpr rlim_t enough = 65536;
    struct rlimit limit {};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        return 1024;
    }
    const rlim_t wanted = std::min(limit.rlim_max, enough);
    if (limit.rlim_cur < wanted) {
        const rlim_t old = limit.rlim_cur;
        limit.rlim_cur = wanted;
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0) {
            limit.rlim_cur = old;
        }
    }
    return static_cast<std::size_t>(limit.rlim_cur);
}

int read_whole(const std::string& path, std::string& out) {
    const int fd = path == "-" ? 0 : open_retrying(path.c_str(), O_RDONLY);
    if (fd < 0) {
        return errno;
    }
    constexpr std::size_t block = 65536;
    int status = 0;
    for (;;) {
        const std::size_t old = out.size();
        out.resize(old + block);
        const ssize_t n = read(fd, out.data() + old, block);
        if (n < 0 && errno == EINTR) {
            out.resize(old);
            continue;
        }
        out.resize(old + static_cast<std::size_t>(n < 0 ? 0 : n));
        if (n <= 0) {
            status = n < 0 ? errno : 0;
            break;
        }
    }
    if (fd != 0) {
        (void)close(fd);
    }
    return status;
}

bool glob_matches(const std::string& glob, const std::string& text) {
    return fnmatch(glob.c_str(), text.c_str(), 0) == 0;
}

bool stdout_is_terminal() {
    return isatty(1) != 0;
}

bool stderr_is_terminal() {
    return isatty(2) != 0;
}

namespace {
int write_fd(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = write(fd, text.data(), text.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}
}  // namespace

int write_stdout(std::string_view text) {
    return write_fd(1, text);
}

void write_stderr(std::string_view text) {
    (void)write_fd(2, text);
}

}  // namespace eolconv::files
