// The Windows side of eolfix's platform layer. Paths arrive in UTF-8 with
// '/' or '\' between names and go to the wide (UTF-16) calls; errors are
// Windows error codes, turned into text by FormatMessageW.
#include <windows.h>
// After windows.h, which it needs.
#include <shlwapi.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <cwchar>
#include <string>

#include "io/files.h"

namespace eolconv::files {
namespace {

HANDLE to_os(Handle handle) {
    return reinterpret_cast<HANDLE>(handle);  // NOLINT(performance-no-int-to-ptr)
}

Handle from_os(HANDLE handle) {
    return reinterpret_cast<Handle>(handle);
}

int last_error() {
    return static_cast<int>(GetLastError());
}

std::wstring wide(std::string_view text) {
    if (text.empty()) {
        return {};
    }
    const int size =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(size), L'\0');
    (void)MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(),
                              size);
    return out;
}

std::string narrow(std::wstring_view text) {
    if (text.empty()) {
        return {};
    }
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    (void)WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(),
                              size, nullptr, nullptr);
    return out;
}

// A path in the form the wide calls take: some (ReplaceFileW under wine)
// refuse '/' between names.
std::wstring wide_path(const std::string& path) {
    std::wstring out = wide(path);
    for (wchar_t& c : out) {
        if (c == L'/') {
            c = L'\\';
        }
    }
    return out;
}

// The program shows paths with '/', as it joins them.
std::string forward_slashes(std::string path) {
    for (char& c : path) {
        if (c == '\\') {
            c = '/';
        }
    }
    return path;
}

std::size_t last_separator(const std::string& path) {
    return path.find_last_of("/\\");
}

std::string folder_of(const std::string& path) {
    const std::size_t slash = last_separator(path);
    return slash == std::string::npos ? "." : path.substr(0, slash + 1);
}

std::string base_of(const std::string& path) {
    const std::size_t slash = last_separator(path);
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// FILE_SHARE_DELETE: the file may be replaced while it is open for reading.
// BACKUP_SEMANTICS lets a folder be opened to be looked at; without `follow`
// a reparse point (symbolic link, junction) is opened as itself.
HANDLE open_path(const std::string& path, DWORD access, bool follow) {
    const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS |
                        (follow ? 0 : static_cast<DWORD>(FILE_FLAG_OPEN_REPARSE_POINT));
    return CreateFileW(wide_path(path).c_str(), access, share_all, nullptr, OPEN_EXISTING, flags,
                       nullptr);
}

std::int64_t filetime_ticks(const FILETIME& time) {
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32U) |
                                     time.dwLowDateTime);
}

int fill(HANDLE handle, bool follow, Stat& out) {
    switch (GetFileType(handle)) {
        case FILE_TYPE_DISK:
            break;
        case FILE_TYPE_PIPE:
            out = {};
            out.kind = Kind::fifo;
            return 0;
        case FILE_TYPE_CHAR:
            out = {};
            out.kind = Kind::device;
            return 0;
        default:
            out = {};
            return 0;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileInformationByHandle(handle, &info) == 0) {
        return last_error();
    }
    if (!follow && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        out.kind = Kind::symlink;
    } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        out.kind = Kind::directory;
    } else {
        out.kind = Kind::regular;
    }
    out.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32U) | info.nFileSizeLow;
    constexpr std::int64_t ticks_per_second = 10'000'000;  // of 100 ns
    const std::int64_t ticks = filetime_ticks(info.ftLastWriteTime);
    out.mtime_sec = ticks / ticks_per_second;
    out.mtime_nsec = (ticks % ticks_per_second) * 100;
    out.device = info.dwVolumeSerialNumber;
    out.inode = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32U) | info.nFileIndexLow;
    out.links = info.nNumberOfLinks;
    return 0;
}

HANDLE std_handle(DWORD which) {
    return GetStdHandle(which);
}

// Writes all of `data` to `handle`, in pieces that fit a DWORD.
int write_handle(HANDLE handle, std::span<const std::uint8_t> data) {
    constexpr std::size_t max_piece = std::size_t{1} << 30U;
    while (!data.empty()) {
        DWORD written = 0;
        const auto piece = static_cast<DWORD>(std::min(data.size(), max_piece));
        if (WriteFile(handle, data.data(), piece, &written, nullptr) == 0) {
            return last_error();
        }
        data = data.subspan(written);
    }
    return 0;
}

std::atomic<std::uint32_t> temporary_counter{0};

}  // namespace

std::string error_text(int error) {
    // Said the same way on every Windows (wine has no text for it).
    if (error == ERROR_FILE_READ_ONLY) {
        return "the file is read-only";
    }
    wchar_t* text = nullptr;
    const DWORD size = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(error), MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
        reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string message;
    if (size != 0 && text != nullptr) {
        message = narrow(std::wstring_view(text, size));
    }
    (void)LocalFree(text);
    // One line, as the program's messages are, without the closing period.
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                                message.back() == ' ' || message.back() == '.')) {
        message.pop_back();
    }
    return message.empty() ? "Windows error " + std::to_string(error) : message;
}

bool is_not_found(int error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

int stat_path(const std::string& path, bool follow, Stat& out) {
    HANDLE handle = open_path(path, FILE_READ_ATTRIBUTES, follow);
    if (handle == INVALID_HANDLE_VALUE) {
        return last_error();
    }
    const int error = fill(handle, follow, out);
    (void)CloseHandle(handle);
    return error;
}

int stat_handle(Handle handle, Stat& out) {
    return fill(to_os(handle), true, out);
}

namespace {
// Whether the file open is known by another last name than `path`'s: a
// link that the system followed although asked not to (wine shows a Unix
// symbolic link as the file it leads to).
bool opened_by_another_name(HANDLE handle, const std::string& path) {
    std::wstring final(MAX_PATH, L'\0');
    DWORD size = GetFinalPathNameByHandleW(handle, final.data(), static_cast<DWORD>(final.size()),
                                           FILE_NAME_NORMALIZED);
    if (size >= final.size()) {
        final.resize(size);
        size = GetFinalPathNameByHandleW(handle, final.data(), static_cast<DWORD>(final.size()),
                                         FILE_NAME_NORMALIZED);
    }
    if (size == 0 || size >= final.size()) {
        return false;  // nothing to compare with
    }
    final.resize(size);
    const std::wstring asked = wide(base_of(path));
    const std::wstring_view found = std::wstring_view(final).substr(final.find_last_of(L"\\/") + 1);
    return CompareStringOrdinal(found.data(), static_cast<int>(found.size()), asked.data(),
                                static_cast<int>(asked.size()), TRUE) != CSTR_EQUAL;
}

int open_read_path(const std::string& path, bool follow, Handle& out) {
    HANDLE handle = open_path(path, GENERIC_READ, follow);
    if (handle == INVALID_HANDLE_VALUE) {
        return last_error();
    }
    // A reparse point opened as itself has no text of its own to convert.
    Stat stat;
    if (!follow && ((fill(handle, false, stat) == 0 && stat.kind == Kind::symlink) ||
                    opened_by_another_name(handle, path))) {
        (void)CloseHandle(handle);
        return ERROR_CANT_ACCESS_FILE;
    }
    out = from_os(handle);
    return 0;
}

int open_write_path(const std::string& path, Handle& out) {
    HANDLE handle = CreateFileW(wide_path(path).c_str(), GENERIC_WRITE, share_all, nullptr,
                                OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return last_error();
    }
    out = from_os(handle);
    return 0;
}
}  // namespace

void close_handle(Handle handle) {
    if (handle != no_handle) {
        (void)CloseHandle(to_os(handle));
    }
}

ReadResult read_at(Handle handle, std::uint64_t offset, std::span<std::uint8_t> buf) {
    constexpr std::size_t max_piece = std::size_t{1} << 30U;
    std::size_t done = 0;
    while (done < buf.size()) {
        OVERLAPPED at{};
        const std::uint64_t position = offset + done;
        at.Offset = static_cast<DWORD>(position);
        at.OffsetHigh = static_cast<DWORD>(position >> 32U);
        DWORD got = 0;
        const auto piece = static_cast<DWORD>(std::min(buf.size() - done, max_piece));
        if (ReadFile(to_os(handle), buf.data() + done, piece, &got, &at) == 0) {
            const DWORD error = GetLastError();
            if (error == ERROR_HANDLE_EOF) {
                break;
            }
            return {done, static_cast<int>(error)};
        }
        if (got == 0) {
            break;
        }
        done += got;
    }
    return {done, 0};
}

int write_all(Handle handle, std::span<const std::uint8_t> data) {
    return write_handle(to_os(handle), data);
}

int truncate_to(Handle handle, std::uint64_t size) {
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
    return SetFileInformationByHandle(to_os(handle), FileEndOfFileInfo, &end, sizeof end) != 0
               ? 0
               : last_error();
}

int sync_handle(Handle handle) {
    return FlushFileBuffers(to_os(handle)) != 0 ? 0 : last_error();
}

int start_writeback(Handle /*handle*/) {
    return 0;
}

std::size_t raise_open_file_limit() {
    // Handles are not limited per process beyond the system's millions.
    constexpr std::size_t plenty = 65536;
    return plenty;
}

namespace {
int create_temporary_path(const std::string& path, const char* tag, Handle& out,
                          std::string& name) {
    // Room for the dot, the suffix and the random part within MAX_PATH's
    // 255 characters a name.
    constexpr std::size_t longest_base = 200;
    std::string base = base_of(path);
    if (base.size() > longest_base) {
        base.resize(longest_base);
    }
    const std::string prefix = (last_separator(path) == std::string::npos ? "" : folder_of(path)) +
                               "." + base + ".eolfix-" + tag;
    static constexpr std::string_view letters =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    constexpr int attempts = 100;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        // Unique within the run by the counter, between runs by the process
        // and the clock; CREATE_NEW refuses a name taken all the same.
        std::uint64_t seed = (std::uint64_t{GetCurrentProcessId()} << 32U) ^
                             GetTickCount64() * 2654435761U ^
                             (std::uint64_t{temporary_counter.fetch_add(1)} * 40503U);
        std::string random;
        for (int i = 0; i < 6; ++i) {
            random += letters[seed % letters.size()];
            seed /= letters.size();
        }
        name = prefix + random;
        HANDLE handle = CreateFileW(wide_path(name).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                                    FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            out = from_os(handle);
            return 0;
        }
        if (GetLastError() != ERROR_FILE_EXISTS) {
            return last_error();
        }
    }
    return ERROR_FILE_EXISTS;
}

}  // namespace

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

// The file attributes (hidden, system, archive, ...) and the creation time.
// ReplaceFileW carries them and the ACL and named streams over by itself;
// they are copied here too so that a replacement that does not (wine's)
// still keeps what the user sees in Explorer.
int copy_attributes(Handle from, const Stat& /*from_stat*/, const Folder& /*folder*/, Handle to) {
    FILE_BASIC_INFO basic{};
    if (GetFileInformationByHandleEx(to_os(from), FileBasicInfo, &basic, sizeof basic) == 0) {
        return last_error();
    }
    FILE_BASIC_INFO kept{};
    kept.CreationTime = basic.CreationTime;
    // Zero: the times of the new text are left as they are.
    constexpr DWORD carried = FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN |
                              FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
    kept.FileAttributes = basic.FileAttributes & carried;
    if (kept.FileAttributes == 0) {
        kept.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    }
    return SetFileInformationByHandle(to_os(to), FileBasicInfo, &kept, sizeof kept) != 0
               ? 0
               : last_error();
}

// ReplaceFileW keeps the original's ACL, named streams, creation time and
// attributes, which a rename would lose; without a backup name it either
// replaces the file or leaves it as it was.
namespace {
int replace_path(const std::string& from, const std::string& to) {
    if (ReplaceFileW(wide_path(to).c_str(), wide_path(from).c_str(), nullptr, 0, nullptr,
                     nullptr) == 0) {
        return last_error();
    }
    return 0;
}

int remove_path(const std::string& path) {
    return DeleteFileW(wide_path(path).c_str()) != 0 ? 0 : last_error();
}

int may_write_path(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(wide_path(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return last_error();
    }
    // A read-only file is one its user chose not to change: left alone even
    // though its folder would let it be replaced.
    if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
        return ERROR_FILE_READ_ONLY;
    }
    // Its ACL: opening to write changes nothing, not even the times.
    HANDLE handle = CreateFileW(wide_path(path).c_str(), FILE_WRITE_DATA, share_all, nullptr,
                                OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return last_error();
    }
    (void)CloseHandle(handle);
    return 0;
}
}  // namespace

int real_path(const std::string& path, std::string& out) {
    HANDLE handle = open_path(path, FILE_READ_ATTRIBUTES, true);
    if (handle == INVALID_HANDLE_VALUE) {
        return last_error();
    }
    std::wstring name(MAX_PATH, L'\0');
    DWORD size = GetFinalPathNameByHandleW(handle, name.data(), static_cast<DWORD>(name.size()),
                                           FILE_NAME_NORMALIZED);
    if (size >= name.size()) {
        name.resize(size);
        size = GetFinalPathNameByHandleW(handle, name.data(), static_cast<DWORD>(name.size()),
                                         FILE_NAME_NORMALIZED);
    }
    const int error = size == 0 ? last_error() : 0;
    (void)CloseHandle(handle);
    if (error != 0) {
        return error;
    }
    name.resize(size);
    // "\\?\C:\..." for a drive; a network path keeps its prefix.
    if (name.starts_with(L"\\\\?\\") && name.size() > 6 && name[5] == L':') {
        name.erase(0, 4);
    }
    out = forward_slashes(narrow(name));
    return 0;
}

std::string absolute_path(const std::string& path) {
    const std::wstring name = wide_path(path);
    const DWORD size = GetFullPathNameW(name.c_str(), 0, nullptr, nullptr);
    if (size == 0) {
        return forward_slashes(path);
    }
    std::wstring full(size, L'\0');
    const DWORD got = GetFullPathNameW(name.c_str(), size, full.data(), nullptr);
    if (got == 0 || got >= size) {
        return forward_slashes(path);
    }
    full.resize(got);
    return forward_slashes(narrow(full));
}

namespace {
int list_folder_path(const std::string& path, std::vector<Entry>& out) {
    const std::string pattern = path + (path.ends_with('/') || path.ends_with('\\') ? "*" : "/*");
    WIN32_FIND_DATAW found{};
    HANDLE search = FindFirstFileExW(wide_path(pattern).c_str(), FindExInfoBasic, &found,
                                     FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (search == INVALID_HANDLE_VALUE) {
        // An empty drive root has not even "." to list.
        return GetLastError() == ERROR_FILE_NOT_FOUND ? 0 : last_error();
    }
    int error = 0;
    do {
        const std::wstring_view name(static_cast<const wchar_t*>(found.cFileName));
        if (name == L"." || name == L"..") {
            continue;
        }
        Kind kind = Kind::regular;
        // Any reparse point (symbolic link, junction, mount point) is one
        // the walk does not follow.
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
            kind = Kind::symlink;
        } else if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            kind = Kind::directory;
        }
        out.push_back({narrow(name), kind});
    } while (FindNextFileW(search, &found) != 0);
    if (GetLastError() != ERROR_NO_MORE_FILES) {
        error = last_error();
    }
    (void)FindClose(search);
    return error;
}

// A name in a folder, as a path: Windows' calls go by paths.
std::string child(const Folder& folder, const std::string& name) {
    return folder.path.empty() || folder.path.ends_with('/') || folder.path.ends_with('\\')
               ? folder.path + name
               : folder.path + "/" + name;
}

// A folder, refused where it is a reparse point and links are not followed.
int open_folder_at(const std::string& path, bool follow, Folder& out) {
    Stat stat;
    if (const int error = stat_path(path, follow, stat)) {
        return error;
    }
    if (stat.kind == Kind::symlink) {
        return ERROR_CANT_ACCESS_FILE;
    }
    if (stat.kind != Kind::directory) {
        return ERROR_DIRECTORY;
    }
    out.handle = no_handle;
    out.path = path;
    out.stat = stat;
    return 0;
}

std::atomic<int> caught_signal{0};

BOOL WINAPI note_control(DWORD event) {
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT || event == CTRL_CLOSE_EVENT) {
        int none = 0;
        (void)caught_signal.compare_exchange_strong(none, 2);
        return TRUE;
    }
    return FALSE;
}
}  // namespace

int open_folder_path(const std::string& path, bool follow, Folder& out) {
    return open_folder_at(path, follow, out);
}

int open_subfolder(const Folder& parent, const std::string& name, Folder& out) {
    return open_folder_at(child(parent, name), false, out);
}

void close_folder(Folder& folder) {
    folder.handle = no_handle;
}

int copy_folder(const Folder& folder, Folder& out) {
    out = folder;
    return 0;
}

int stat_at(const Folder& folder, const std::string& name, Stat& out) {
    return stat_path(child(folder, name), false, out);
}

int open_read_at(const Folder& folder, const std::string& name, Handle& out) {
    return open_read_path(child(folder, name), false, out);
}

int open_write_at(const Folder& folder, const std::string& name, Handle& out) {
    return open_write_path(child(folder, name), out);
}

int close_written(Handle handle) {
    return CloseHandle(to_os(handle)) != 0 ? 0 : last_error();
}

int create_temporary(const Folder& folder, const std::string& name, const char* tag, Handle& out,
                     std::string& temporary) {
    std::string path;
    if (const int error = create_temporary_path(child(folder, name), tag, out, path)) {
        return error;
    }
    temporary = path.substr(path.size() - base_of(path).size());
    return 0;
}

// Windows has no advisory lock that leaves other programs' reads alone, nor
// leases: two runs at once over one tree are not kept apart there.
int lock_handle(Handle /*handle*/, bool /*wait*/) {
    return 0;
}

void unlock_handle(Handle /*handle*/) {}

int take_read_lease(Handle /*handle*/) {
    return ERROR_NOT_SUPPORTED;
}

bool lease_broken(Handle /*handle*/) {
    return false;
}

void drop_lease(Handle /*handle*/) {}

void read_flags(Handle /*handle*/, Stat& out) {
    out.flags = 0;
}

bool is_frozen(const Stat& /*stat*/) {
    return false;
}

int replace(const Folder& folder, const std::string& from, const std::string& to) {
    return replace_path(child(folder, from), child(folder, to));
}

int exchange(const Folder& /*folder*/, const std::string& /*one*/, const std::string& /*other*/) {
    return ENOSYS;
}

int remove_at(const Folder& folder, const std::string& name) {
    return remove_path(child(folder, name));
}

// Windows cannot flush a folder; NTFS writes the rename to its journal itself.
int sync_folder(const Folder& /*folder*/) {
    return 0;
}

int may_write(const Folder& folder, const std::string& name, const Stat& /*stat*/) {
    return may_write_path(child(folder, name));
}

int list_folder(const Folder& folder, std::vector<Entry>& out) {
    return list_folder_path(folder.path, out);
}

void catch_stop_signals() {
    (void)SetConsoleCtrlHandler(note_control, TRUE);
}

int stop_signal() {
    return caught_signal.load();
}

std::string signal_name(int /*signal*/) {
    return "Ctrl-C";
}

void end_by_signal(int /*signal*/) {
    // The status cmd.exe gives a program stopped by Ctrl-C.
    ExitProcess(static_cast<UINT>(STATUS_CONTROL_C_EXIT));
}

int read_whole(const std::string& path, std::string& out) {
    const bool standard_input = path == "-";
    HANDLE handle = standard_input
                        ? std_handle(STD_INPUT_HANDLE)
                        : CreateFileW(wide_path(path).c_str(), GENERIC_READ, share_all, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE || handle == nullptr) {
        return standard_input ? ERROR_INVALID_HANDLE : last_error();
    }
    constexpr std::size_t block = 65536;
    int status = 0;
    for (;;) {
        const std::size_t old = out.size();
        out.resize(old + block);
        DWORD got = 0;
        const BOOL ok = ReadFile(handle, out.data() + old, block, &got, nullptr);
        out.resize(old + got);
        if (ok == 0) {
            // A pipe whose writer has gone has simply ended.
            const DWORD error = GetLastError();
            status = error == ERROR_BROKEN_PIPE ? 0 : static_cast<int>(error);
            break;
        }
        if (got == 0) {
            break;
        }
    }
    if (!standard_input) {
        (void)CloseHandle(handle);
    }
    return status;
}

bool glob_matches(const std::string& glob, const std::string& text) {
    return PathMatchSpecExW(wide(text).c_str(), wide(glob).c_str(), PMSF_NORMAL) == S_OK;
}

// Progress is drawn with "\r" and an erase-line sequence, which a console
// understands once asked to; one that cannot gets no progress.
bool stderr_is_terminal() {
    HANDLE handle = std_handle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    if (GetConsoleMode(handle, &mode) == 0) {
        return false;
    }
    return (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0 ||
           SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

bool stdout_is_terminal() {
    DWORD mode = 0;
    return GetConsoleMode(std_handle(STD_OUTPUT_HANDLE), &mode) != 0;
}

namespace {
// A console gets the text in UTF-16, so that any name shows whatever its
// code page; a file or a pipe gets the UTF-8 bytes.
int write_std(DWORD which, std::string_view text) {
    HANDLE handle = std_handle(which);
    DWORD mode = 0;
    if (GetConsoleMode(handle, &mode) != 0) {
        const std::wstring wide_text = wide(text);
        DWORD written = 0;
        return WriteConsoleW(handle, wide_text.data(), static_cast<DWORD>(wide_text.size()),
                             &written, nullptr) != 0
                   ? 0
                   : last_error();
    }
    return write_handle(handle,
                        std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}
}  // namespace

int write_stdout(std::string_view text) {
    return write_std(STD_OUTPUT_HANDLE, text);
}

void write_stderr(std::string_view text) {
    (void)write_std(STD_ERROR_HANDLE, text);
}

std::vector<std::string> utf8_arguments(int argc, wchar_t** argv) {
    std::vector<std::string> out;
    out.reserve(static_cast<std::size_t>(argc));
    for (int i = 0; i < argc; ++i) {
        out.push_back(narrow(argv[i]));  // NOLINT(cppcoreguidelines-pro-bounds-pointer-arithmetic)
    }
    return out;
}

}  // namespace eolconv::files
