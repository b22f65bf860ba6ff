#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <linux/fs.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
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

int open_retrying(const char* path, int flags, mode_t mode = 0) {
    for (;;) {
        const int fd = open(path, flags | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EINTR) {
            return fd;
        }
    }
}

int openat_retrying(int folder, const char* name, int flags, mode_t mode = 0) {
    for (;;) {
        const int fd = openat(folder, name, flags | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EINTR) {
            return fd;
        }
    }
}

// The names of a file's extended attributes that this user can read: most
// files have none or a few, which one call into a small buffer finds.
int xattr_names(int fd, std::vector<std::string>& out) {
    constexpr std::size_t first_try = 1024;
    std::string names(first_try, '\0');
    ssize_t got = flistxattr(fd, names.data(), names.size());
    while (got < 0 && errno == ERANGE) {
        const ssize_t size = flistxattr(fd, nullptr, 0);
        if (size < 0) {
            break;
        }
        names.resize(static_cast<std::size_t>(size));
        got = flistxattr(fd, names.data(), names.size());
    }
    if (got < 0) {
        return errno == ENOTSUP ? 0 : errno;
    }
    names.resize(static_cast<std::size_t>(got));
    for (std::size_t at = 0; at < names.size();) {
        const char* name = names.c_str() + at;
        out.emplace_back(name);
        at += std::strlen(name) + 1;
    }
    return 0;
}

// Gives `to` exactly the extended attributes of `from`: each copied, and each
// that `to` has and `from` has not (an ACL inherited from the folder's
// default ACL) removed. One that cannot be set or removed is an error.
int copy_xattrs(int from, int to) {
    std::vector<std::string> wanted;
    std::vector<std::string> present;
    if (const int error = xattr_names(from, wanted)) {
        return error;
    }
    if (const int error = xattr_names(to, present)) {
        return error;
    }
    for (const std::string& name : present) {
        if (std::find(wanted.begin(), wanted.end(), name) == wanted.end() &&
            fremovexattr(to, name.c_str()) != 0 && errno != ENODATA) {
            return errno;
        }
    }
    std::string value;
    for (const std::string& name : wanted) {
        const ssize_t value_size = fgetxattr(from, name.c_str(), nullptr, 0);
        if (value_size < 0) {
            return errno;
        }
        value.resize(static_cast<std::size_t>(value_size));
        const ssize_t read = fgetxattr(from, name.c_str(), value.data(), value.size());
        if (read < 0) {
            return errno;
        }
        if (fsetxattr(to, name.c_str(), value.data(), static_cast<std::size_t>(read), 0) != 0) {
            return errno;
        }
    }
    return 0;
}

// The inode flags a file's owner may set (chattr) and that belong to the
// file rather than to where its blocks lie; ENOTTY and friends: none.
constexpr unsigned kept_flags = FS_SECRM_FL | FS_UNRM_FL | FS_COMPR_FL | FS_SYNC_FL | FS_NODUMP_FL |
                                FS_NOATIME_FL | FS_NOCOMP_FL | FS_NOCOW_FL | FS_PROJINHERIT_FL;

bool no_flags_here(int error) {
    return error == ENOTTY || error == EOPNOTSUPP || error == EINVAL || error == ENOSYS;
}

int get_flags(int fd, unsigned& flags) {
    int value = 0;
    if (ioctl(fd, FS_IOC_GETFLAGS, &value) != 0) {
        flags = 0;
        return no_flags_here(errno) ? 0 : errno;
    }
    flags = static_cast<unsigned>(value);
    return 0;
}

// A new file takes some flags from its folder: where neither the original
// nor the folder has any that are kept, the new file has none to set.
int copy_flags(std::uint32_t wanted, std::uint32_t folder, int to) {
    if (((wanted | folder) & kept_flags) == 0) {
        return 0;
    }
    unsigned present = 0;
    if (const int error = get_flags(to, present)) {
        return error;
    }
    if ((wanted & kept_flags) == (present & kept_flags)) {
        return 0;
    }
    int value = static_cast<int>((present & ~kept_flags) | (wanted & kept_flags));
    if (ioctl(to, FS_IOC_SETFLAGS, &value) != 0) {
        return errno;
    }
    // Some file systems take a flag silently without keeping it.
    if (const int error = get_flags(to, present)) {
        return error;
    }
    return (wanted & kept_flags) == (present & kept_flags) ? 0 : EOPNOTSUPP;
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

int open_folder_path(const std::string& path, bool follow, Folder& out) {
    // O_PATH on the way: a folder the user may only pass through (mode
    // 0711, say) is as good as any to reach the next name.
    const int nofollow = follow ? 0 : O_NOFOLLOW;
    const int flags = O_PATH | O_DIRECTORY | nofollow;
    int fd = openat_retrying(AT_FDCWD, path.empty() || path[0] != '/' ? "." : "/", flags);
    for (std::size_t at = 0; fd >= 0 && at < path.size();) {
        std::size_t end = path.find('/', at);
        if (end == std::string::npos) {
            end = path.size();
        }
        if (end > at && path.compare(at, end - at, ".") != 0) {
            const std::string name = path.substr(at, end - at);
            const int next = openat_retrying(fd, name.c_str(), flags);
            const int error = errno;
            (void)close(fd);
            fd = next;
            errno = error;
        }
        at = end + 1;
    }
    if (fd < 0) {
        return errno;
    }
    // The folder itself read, to list and flush it, where the user may;
    // else the path's handle still serves its files.
    const int readable = openat_retrying(fd, ".", O_RDONLY | O_DIRECTORY);
    if (readable >= 0) {
        (void)close(fd);
        fd = readable;
    }
    out.handle = fd;
    out.path = path;
    if (const int error = stat_handle(fd, out.stat)) {
        close_folder(out);
        return error;
    }
    read_flags(fd, out.stat);
    return 0;
}

int open_subfolder(const Folder& parent, const std::string& name, Folder& out) {
    const int fd =
        openat_retrying(to_fd(parent.handle), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (fd < 0) {
        return errno;
    }
    out.handle = fd;
    out.path = parent.path.empty() || parent.path.back() == '/' ? parent.path + name
                                                                : parent.path + "/" + name;
    if (const int error = stat_handle(fd, out.stat)) {
        close_folder(out);
        return error;
    }
    read_flags(fd, out.stat);
    return 0;
}

void close_folder(Folder& folder) {
    close_handle(folder.handle);
    folder.handle = no_handle;
}

int copy_folder(const Folder& folder, Folder& out) {
    const int fd = fcntl(to_fd(folder.handle), F_DUPFD_CLOEXEC, 0);
    if (fd < 0) {
        return errno;
    }
    out = folder;
    out.handle = fd;
    return 0;
}

int stat_at(const Folder& folder, const std::string& name, Stat& out) {
    struct stat st {};
    if (fstatat(to_fd(folder.handle), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        return errno;
    }
    fill(st, out);
    return 0;
}

int open_read_at(const Folder& folder, const std::string& name, Handle& out) {
    // O_NONBLOCK: a FIFO put in place of a file must not hang the run.
    const int fd = openat_retrying(to_fd(folder.handle), name.c_str(),
                                   O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY);
    if (fd < 0) {
        return errno;
    }
    out = fd;
    return 0;
}

int open_write_at(const Folder& folder, const std::string& name, Handle& out) {
    const int fd = openat_retrying(to_fd(folder.handle), name.c_str(),
                                   O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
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

int close_written(Handle handle) {
    // EINTR: the descriptor is closed all the same on Linux.
    return close(to_fd(handle)) == 0 || errno == EINTR ? 0 : errno;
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

int create_temporary(const Folder& folder, const std::string& name, const char* tag, Handle& out,
                     std::string& temporary) {
    // Room for the dot, the suffix and the random part within NAME_MAX.
    constexpr std::size_t longest_base = 200;
    constexpr std::size_t random_part = 6;
    static constexpr std::string_view letters =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    const std::string base = name.substr(0, longest_base);
    // Seeded once a thread: O_EXCL, not the name, makes a temporary unique.
    thread_local std::uint64_t state = 0;
    if (state == 0 && getrandom(&state, sizeof state, 0) != static_cast<ssize_t>(sizeof state)) {
        return errno != 0 ? errno : EIO;
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        // splitmix64
        state += 0x9E3779B97F4A7C15ULL;
        std::uint64_t random = state;
        random = (random ^ (random >> 30U)) * 0xBF58476D1CE4E5B9ULL;
        random = (random ^ (random >> 27U)) * 0x94D049BB133111EBULL;
        random ^= random >> 31U;
        temporary = "." + base + ".eolfix-" + tag;
        for (std::size_t i = 0; i < random_part; ++i, random /= letters.size()) {
            temporary += letters[random % letters.size()];
        }
        const int fd = openat_retrying(to_fd(folder.handle), temporary.c_str(),
                                       O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, S_IRUSR | S_IWUSR);
        if (fd < 0) {
            if (errno == EEXIST) {
                continue;
            }
            return errno;
        }
        // Held until the handle closes: a run that finds this name can then
        // tell that its maker still works on it.
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            (void)unlinkat(to_fd(folder.handle), temporary.c_str(), 0);
            (void)close(fd);
            return error;
        }
        out = fd;
        return 0;
    }
    return EEXIST;
}

bool is_temporary_name(const std::string& name, bool* old_copy) {
    constexpr std::size_t random_part = 6;
    const std::size_t mark = name.rfind(".eolfix-");
    if (name.empty() || name[0] != '.' || mark == std::string::npos || mark == 0) {
        return false;
    }
    std::string_view rest(name);
    rest.remove_prefix(mark + std::strlen(".eolfix-"));
    const bool old = rest.starts_with("old-");
    if (old) {
        rest.remove_prefix(4);
    }
    if (old_copy != nullptr) {
        *old_copy = old;
    }
    return rest.size() == random_part;
}

std::string temporary_base(const std::string& name) {
    return name.substr(1, name.rfind(".eolfix-") - 1);
}

int lock_handle(Handle handle, bool wait) {
    for (;;) {
        if (flock(to_fd(handle), LOCK_EX | (wait ? 0 : LOCK_NB)) == 0) {
            return 0;
        }
        if (errno != EINTR) {
            return errno;
        }
    }
}

void unlock_handle(Handle handle) {
    (void)flock(to_fd(handle), LOCK_UN);
}

int take_read_lease(Handle handle) {
    if (fcntl(to_fd(handle), F_SETLEASE, F_RDLCK) == 0) {
        return 0;
    }
    return errno;
}

bool lease_broken(Handle handle) {
    // While a break is pending, the lease reads as the type it must become.
    return fcntl(to_fd(handle), F_GETLEASE) != F_RDLCK;
}

void drop_lease(Handle handle) {
    (void)fcntl(to_fd(handle), F_SETLEASE, F_UNLCK);
}

void read_flags(Handle handle, Stat& out) {
    unsigned flags = 0;
    (void)get_flags(to_fd(handle), flags);
    out.flags = flags;
}

bool is_frozen(const Stat& stat) {
    return (stat.flags & (FS_IMMUTABLE_FL | FS_APPEND_FL)) != 0;
}

int copy_attributes(Handle from, const Stat& from_stat, const Folder& folder, Handle to) {
    struct stat st {};
    if (fstat(to_fd(to), &st) != 0) {
        return errno;
    }
    // Exactly, or not at all: a file that changed hands would let another
    // user read or run it.
    if ((st.st_uid != from_stat.owner || st.st_gid != from_stat.group) &&
        fchown(to_fd(to), static_cast<uid_t>(from_stat.owner),
               static_cast<gid_t>(from_stat.group)) != 0) {
        return errno;
    }
    if (const int error = copy_xattrs(to_fd(from), to_fd(to))) {
        return error;
    }
    if (const int error = copy_flags(from_stat.flags, folder.stat.flags, to_fd(to))) {
        return error;
    }
    // Last: chown clears the set-user-ID and set-group-ID bits, and an ACL
    // set above sets the group bits from its mask.
    if (fchmod(to_fd(to), static_cast<mode_t>(from_stat.mode)) != 0) {
        return errno;
    }
    return 0;
}

int replace(const Folder& folder, const std::string& from, const std::string& to) {
    const int fd = to_fd(folder.handle);
    return renameat(fd, from.c_str(), fd, to.c_str()) == 0 ? 0 : errno;
}

int exchange(const Folder& folder, const std::string& one, const std::string& other) {
    const int fd = to_fd(folder.handle);
    return renameat2(fd, one.c_str(), fd, other.c_str(), RENAME_EXCHANGE) == 0 ? 0 : errno;
}

int remove_at(const Folder& folder, const std::string& name) {
    return unlinkat(to_fd(folder.handle), name.c_str(), 0) == 0 ? 0 : errno;
}

int sync_folder(const Folder& folder) {
    if (fsync(to_fd(folder.handle)) == 0) {
        return 0;
    }
    // EBADF: a folder the user may pass through but not read, which cannot
    // be opened to flush.
    return errno == EBADF ? EACCES : errno;
}

int may_write(const Folder& folder, const std::string& name, const Stat& stat) {
    // Its owner may write it exactly where the owner's write bit is set (an
    // ACL's owner entry is that bit), so no call is needed: a read-only file
    // system refuses the temporary, and a frozen file is refused before.
    static const uid_t user = geteuid();
    if (stat.owner == user && (stat.mode & S_IWUSR) != 0) {
        return 0;
    }
    return faccessat(to_fd(folder.handle), name.c_str(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) ==
                   0
               ? 0
               : errno;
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

int list_folder(const Folder& folder, std::vector<Entry>& out) {
    struct CloseDir {
        void operator()(DIR* dir) const { (void)closedir(dir); }
    };
    // On a descriptor of its own, which closedir closes; from the start, as
    // the folder's descriptor may have been read before.
    const int fd = openat_retrying(to_fd(folder.handle), ".", O_RDONLY | O_DIRECTORY);
    if (fd < 0) {
        return errno;
    }
    const std::unique_ptr<DIR, CloseDir> dir(fdopendir(fd));
    if (!dir) {
        const int error = errno;
        (void)close(fd);
        return error;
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

namespace {
std::atomic<int> caught_signal{0};
static_assert(std::atomic<int>::is_always_lock_free);

constexpr std::array<int, 5> stop_signals{SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ};

extern "C" void note_signal(int signal) {
    int none = 0;
    (void)caught_signal.compare_exchange_strong(none, signal);
}
}  // namespace

void catch_stop_signals() {
    struct sigaction action {};
    action.sa_handler = note_signal;
    action.sa_flags = SA_RESTART;
    (void)sigemptyset(&action.sa_mask);
    for (const int signal : stop_signals) {
        // A signal ignored on the way in stays ignored (nohup, a background
        // job); SIGPIPE is caught all the same, as a reader gone means stop.
        struct sigaction before {};
        if (signal != SIGPIPE && sigaction(signal, nullptr, &before) == 0 &&
            before.sa_handler == SIG_IGN) {
            continue;
        }
        (void)sigaction(signal, &action, nullptr);
    }
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    (void)sigemptyset(&ignore.sa_mask);
    (void)sigaction(SIGIO, &ignore, nullptr);
}

int stop_signal() {
    return caught_signal.load();
}

std::string signal_name(int signal) {
    switch (signal) {
        case SIGINT:
            return "SIGINT";
        case SIGTERM:
            return "SIGTERM";
        case SIGHUP:
            return "SIGHUP";
        case SIGPIPE:
            return "SIGPIPE";
        case SIGXFSZ:
            return "SIGXFSZ";
        default:
            return "signal " + std::to_string(signal);
    }
}

void end_by_signal(int signal) {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    (void)sigemptyset(&action.sa_mask);
    (void)sigaction(signal, &action, nullptr);
    sigset_t set;
    (void)sigemptyset(&set);
    (void)sigaddset(&set, signal);
    (void)pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    (void)raise(signal);
    std::_Exit(128 + signal);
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
