#include "eolfix/walk.h"

#include <eolconv.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <map>
#include <set>

#include "eolfix/utf16.h"
#include "io/files.h"

namespace eolconv::fix {
namespace {

// A glob without '/' is matched against the last name of the path, one with
// '/' against the whole path as given.
bool path_matches(const std::string& glob, const std::string& path) {
    if (glob.find('/') != std::string::npos) {
        return files::glob_matches(glob, path);
    }
    const std::size_t slash = path.find_last_of('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    return files::glob_matches(glob, name);
}

bool any_matches(const std::vector<std::string>& globs, const std::string& path) {
    return std::any_of(globs.begin(), globs.end(),
                       [&](const std::string& glob) { return path_matches(glob, path); });
}

std::string join(const std::string& folder, const std::string& name) {
    return !folder.empty() && folder.back() == '/' ? folder + name : folder + "/" + name;
}

bool is_repository_folder(const std::string& name) {
    static constexpr std::array<std::string_view, 3> names{".git", ".hg", ".svn"};
    return std::find(names.begin(), names.end(), name) != names.end();
}

void add_note(std::vector<Item>& items, const std::string& path, std::string message) {
    items.push_back({ItemKind::note, path, {}, 0, {}, std::move(message)});
}

void add_error(std::vector<Item>& items, const std::string& path, std::string message) {
    items.push_back({ItemKind::error, path, {}, 0, {}, std::move(message)});
}

// A name quoted for a shell command.
std::string shell_quoted(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

// A file read as text with every line terminator made LF (in 16-bit units
// where it starts with a UTF-16 mark), a block at a time, for comparing.
struct LfText {
    files::Handle handle = files::no_handle;
    std::uint64_t offset = 0;
    bool started = false;
    bool wide = false;
    bool ended = false;
    eolconv_state bytes{};
    Utf16State utf16;
    std::vector<std::uint8_t> in = std::vector<std::uint8_t>(std::size_t{64} * 1024);
    std::vector<std::uint8_t> out;
    std::vector<std::uint8_t> text;  // made LF, not yet compared
};

// Reads the next block into `text`; false on a read error.
bool read_more(LfText& file) {
    const files::ReadResult read = files::read_at(file.handle, file.offset, file.in);
    if (read.error != 0) {
        return false;
    }
    const std::span<const std::uint8_t> piece = std::span(file.in).first(read.size);
    if (!file.started) {
        file.started = true;
        file.wide = piece.size() >= 2 && ((piece[0] == 0xFF && piece[1] == 0xFE) ||
                                          (piece[0] == 0xFE && piece[1] == 0xFF));
        file.utf16.big_endian = file.wide && piece[0] == 0xFE;
        file.utf16.style = EOLCONV_UNIX;
        (void)eolconv_init(&file.bytes, EOLCONV_UNIX, EOLCONV_SUB_IS_DATA);
        file.out.resize(
            std::max(eolconv_bound(EOLCONV_UNIX, file.in.size()), utf16_bound(file.in.size())));
    }
    std::size_t produced = 0;
    if (piece.empty()) {
        file.ended = true;
        produced = file.wide ? utf16_finish(file.utf16, file.out.data()) : 0;
    } else if (file.wide) {
        produced = utf16_convert(file.utf16, piece, file.out.data());
    } else {
        (void)eolconv_convert(&file.bytes, piece.data(), piece.size(), file.out.data(),
                              file.out.size(), nullptr, &produced);
    }
    file.offset += piece.size();
    file.text.insert(file.text.end(), file.out.begin(),
                     file.out.begin() + static_cast<std::ptrdiff_t>(produced));
    return true;
}

// Whether every line of the temporary `name` is in `original` beside it, line
// terminators aside: it is then eolfix's new text, whole or cut short, or the
// old text it swapped out. Anything else (another program's version that a
// crash left there between eolfix's swap and its swap back) is not.
bool text_is_in_place(const files::Folder& folder, const std::string& name,
                      const std::string& original) {
    LfText temporary;
    LfText in_place;
    bool same = false;
    files::Stat stat;
    if (files::open_read_at(folder, name, temporary.handle) == 0 &&
        files::open_read_at(folder, original, in_place.handle) == 0 &&
        files::stat_handle(in_place.handle, stat) == 0 && stat.kind == files::Kind::regular) {
        for (;;) {
            if (temporary.text.empty() && !temporary.ended && !read_more(temporary)) {
                break;
            }
            if (in_place.text.empty() && !in_place.ended && !read_more(in_place)) {
                break;
            }
            const std::size_t both = std::min(temporary.text.size(), in_place.text.size());
            if (!std::equal(temporary.text.begin(),
                            temporary.text.begin() + static_cast<std::ptrdiff_t>(both),
                            in_place.text.begin())) {
                break;
            }
            temporary.text.erase(temporary.text.begin(),
                                 temporary.text.begin() + static_cast<std::ptrdiff_t>(both));
            in_place.text.erase(in_place.text.begin(),
                                in_place.text.begin() + static_cast<std::ptrdiff_t>(both));
            if (temporary.ended && temporary.text.empty()) {
                same = true;
                break;
            }
            if (in_place.ended && in_place.text.empty()) {
                break;
            }
        }
    }
    files::close_handle(temporary.handle);
    files::close_handle(in_place.handle);
    return same;
}

// A temporary file met in a walk. One that its maker still holds (locked) is
// another run's work under way: left alone. One left by a crash is removed
// when converting where all its text is in the file it was made for; else it
// is kept and reported with the command that compares the two. A copy of a
// file with several names may hold the only whole text of a file torn by the
// crash: the file is then left alone, and the command that restores it given.
// Returns whether it is such a copy.
bool meet_temporary(const files::Folder& folder, const std::string& name, const std::string& path,
                    const Options& options, WorkList& list) {
    std::vector<Item>& items = list.items;
    bool old_copy = false;
    (void)files::is_temporary_name(name, &old_copy);
    files::Handle handle = files::no_handle;
    if (files::open_read_at(folder, name, handle) != 0) {
        return false;  // gone meanwhile, or not a file
    }
    files::Stat stat;
    const bool stale = files::lock_handle(handle, false) == 0 &&
                       files::stat_handle(handle, stat) == 0 && stat.kind == files::Kind::regular &&
                       stat.links == 1;
    files::close_handle(handle);
    if (!stale) {
        return false;
    }
    if (old_copy) {
        const std::string original = join(folder.path, files::temporary_base(name));
        files::Stat torn;
        if (files::stat_at(folder, files::temporary_base(name), torn) == 0) {
            list.torn.emplace(torn.device, torn.inode);
        }
        add_error(items, path,
                  "an interrupted eolfix left here the old text of " + original +
                      ", which may be torn; left as it is. To restore it: cat -- " +
                      shell_quoted(path) + " > " + shell_quoted(original) + " && rm -- " +
                      shell_quoted(path));
        return true;
    }
    const std::string base = files::temporary_base(name);
    if (options.mode != Mode::convert) {
        add_note(items, path, "skipped: a temporary file left by an interrupted eolfix");
    } else if (!text_is_in_place(folder, name, base)) {
        const std::string original = join(folder.path, base);
        add_error(items, path,
                  "an interrupted eolfix left here a text that is not in " + original +
                      " (another program's version, maybe); left as it is. To compare: diff -- " +
                      shell_quoted(path) + " " + shell_quoted(original));
    } else if (const int error = files::remove_at(folder, name)) {
        add_error(items, path,
                  "cannot remove this temporary file left by an interrupted eolfix: " +
                      files::error_text(error));
    } else {
        add_note(items, path, "removed: a temporary file left by an interrupted eolfix");
    }
    return false;
}

void walk_folder(std::size_t index, const std::string& path, const Options& options, WorkList& list,
                 FolderCache& cache) {
    const files::Folder* folder = nullptr;
    std::vector<files::Entry> entries;
    int error = open_folder(cache, index, folder);
    if (error == 0) {
        error = files::list_folder(*folder, entries);
    }
    if (error != 0) {
        add_error(list.items, path,
                  error == files::error_moved
                      ? "moved or replaced since it was found; left as it is"
                      : "cannot read the folder: " + files::error_text(error));
        return;
    }
    std::sort(entries.begin(), entries.end(),
              [](const files::Entry& a, const files::Entry& b) { return a.name < b.name; });
    // Names that differ only in letter case, where a folder takes them for
    // one: left alone, as a replacement by one name could remove the other.
    std::set<std::string> twins;
    if (files::names_fold_case) {
        std::map<std::string, std::string> seen;
        for (const files::Entry& entry : entries) {
            std::string folded = entry.name;
            std::transform(folded.begin(), folded.end(), folded.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            const auto [found, added] = seen.emplace(folded, entry.name);
            if (!added) {
                twins.insert(found->second);
                twins.insert(entry.name);
            }
        }
    }
    // Files whose old text an interrupted run left in a copy beside them.
    std::set<std::string> torn;
    for (const files::Entry& entry : entries) {
        // Left alone where --include or --exclude leaves out the file it
        // stands beside.
        if (files::is_temporary_name(entry.name) && entry.kind != files::Kind::directory &&
            file_selected(join(path, files::temporary_base(entry.name)), options) &&
            meet_temporary(*folder, entry.name, join(path, entry.name), options, list)) {
            torn.insert(files::temporary_base(entry.name));
        }
    }
    for (const files::Entry& entry : entries) {
        const std::string entry_path = join(path, entry.name);
        if (twins.contains(entry.name)) {
            add_error(list.items, entry_path,
                      "another name in this folder differs only in letter case, which this "
                      "system takes for the same name; left as it is");
            continue;
        }
        files::Kind kind = entry.kind;
        files::Stat stat;
        if (kind == files::Kind::unknown || kind == files::Kind::directory) {
            error = open_folder(cache, index, folder);
            if (error == 0) {
                error = files::stat_at(*folder, entry.name, stat);
            }
            if (error != 0) {
                add_error(list.items, entry_path, "cannot read: " + files::error_text(error));
                continue;
            }
            kind = stat.kind;
        }
        switch (kind) {
            case files::Kind::directory:
                if (!is_repository_folder(entry.name) && !folder_excluded(entry_path, options)) {
                    list.folders.push_back({index, entry.name, false, stat.device, stat.inode});
                    walk_folder(list.folders.size() - 1, entry_path, options, list, cache);
                }
                break;
            case files::Kind::regular:
                if (files::is_temporary_name(entry.name) || torn.contains(entry.name) ||
                    !file_selected(entry_path, options)) {
                    break;
                }
                list.items.push_back(
                    {ItemKind::file, entry_path, entry_path, index, entry.name, {}});
                break;
            case files::Kind::symlink:
                // Not followed: it may lead out of the tree or round in a loop.
                break;
            default:
                if (file_selected(entry_path, options)) {
                    add_note(list.items, entry_path,
                             std::string("skipped: ") + files::kind_text(kind));
                }
                break;
        }
    }
}

// A starting folder, the same one a path leads to each time, or a new one.
std::size_t start_folder(WorkList& list, const std::string& path, bool follow,
                         const files::Stat& stat) {
    const auto found = list.starts.find({path, follow});
    if (found != list.starts.end()) {
        const FolderRecord& record = list.folders[found->second];
        if (record.device == stat.device && record.inode == stat.inode) {
            return found->second;
        }
    }
    list.folders.push_back({no_parent, path, follow, stat.device, stat.inode});
    list.starts[{path, follow}] = list.folders.size() - 1;
    return list.folders.size() - 1;
}

// Splits a path into the folder that holds its last name and that name; an
// empty name where the path names a folder itself ("dir/", ".", "..").
std::pair<std::string, std::string> split_path(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name == "." || name == "..") {
        return {path, {}};
    }
    return {folder, name};
}

}  // namespace

int open_folder(FolderCache& cache, std::size_t index, const files::Folder*& out) {
    if (!cache.chain.empty() && cache.chain.back().first == index) {
        out = &cache.chain.back().second;
        return 0;
    }
    const std::vector<FolderRecord>& folders = *cache.folders;
    std::vector<std::size_t> way;
    for (std::size_t at = index; at != no_parent; at = folders[at].parent) {
        way.push_back(at);
    }
    std::reverse(way.begin(), way.end());
    // Keep what the cache shares with the way, closing the rest.
    std::size_t kept = 0;
    while (kept < cache.chain.size() && kept < way.size() && cache.chain[kept].first == way[kept]) {
        ++kept;
    }
    while (cache.chain.size() > kept) {
        files::close_folder(cache.chain.back().second);
        cache.chain.pop_back();
    }
    // Reopen from the deepest one still open: the cache may have closed some
    // on the way to stay within most_open.
    std::size_t from = cache.chain.size();
    while (from > 0 && cache.chain[from - 1].second.handle == files::no_handle) {
        --from;
    }
    for (std::size_t at = from; at < way.size(); ++at) {
        const FolderRecord& record = folders[way[at]];
        files::Folder opened;
        const int error =
            at == 0 ? files::open_folder_path(record.name, record.follow, opened)
                    : files::open_subfolder(cache.chain[at - 1].second, record.name, opened);
        // A folder listed that is now a link (O_NOFOLLOW with O_DIRECTORY
        // says ENOTDIR) or another folder was replaced.
        if (error == ENOTDIR || error == ELOOP) {
            return files::error_moved;
        }
        if (error != 0) {
            return error;
        }
        if (opened.stat.device != record.device || opened.stat.inode != record.inode) {
            files::close_folder(opened);
            return files::error_moved;
        }
        if (at < cache.chain.size()) {
            cache.chain[at].second = std::move(opened);
        } else {
            cache.chain.emplace_back(way[at], std::move(opened));
        }
    }
    // Within most_open: the folders in the middle of the chain are closed,
    // the start and the last ones kept.
    std::size_t open = 0;
    for (const auto& link : cache.chain) {
        open += link.second.handle != files::no_handle ? 1 : 0;
    }
    for (std::size_t at = 1; open > FolderCache::most_open && at + 2 < cache.chain.size(); ++at) {
        if (cache.chain[at].second.handle != files::no_handle) {
            files::close_folder(cache.chain[at].second);
            --open;
        }
    }
    out = &cache.chain.back().second;
    return 0;
}

void close_folders(FolderCache& cache) {
    for (auto& link : cache.chain) {
        files::close_folder(link.second);
    }
    cache.chain.clear();
}

bool file_selected(const std::string& path, const Options& options) {
    return (options.includes.empty() || any_matches(options.includes, path)) &&
           !any_matches(options.excludes, path);
}

bool folder_excluded(const std::string& path, const Options& options) {
    return any_matches(options.excludes, path);
}

void add_named_path(const std::string& path, bool listed, const Options& options, WorkList& list,
                    FolderCache& cache) {
    const bool follow = !listed;  // links on a path the user typed are the user's
    auto [folder_path, name] = split_path(path);
    files::Folder folder;
    int error = files::open_folder_path(folder_path, follow, folder);
    files::Stat stat;
    if (error == 0 && !name.empty()) {
        error = files::stat_at(folder, name, stat);
    } else if (error == 0) {
        stat = folder.stat;
    }
    files::close_folder(folder);
    if (error == ELOOP || error == ENOTDIR) {
        add_note(list.items, path, "skipped: a symbolic link on its way, not followed");
        return;
    }
    if (error != 0) {
        add_error(list.items, path, "cannot read: " + files::error_text(error));
        return;
    }
    if (stat.kind == files::Kind::symlink) {
        std::string target;
        if (listed || !options.follow_named_links) {
            add_note(list.items, path,
                     listed
                         ? "skipped: a symbolic link, not followed"
                         : "skipped: a symbolic link, not followed without --follow-named-links");
        } else if (const int real_error = files::real_path(path, target)) {
            add_error(list.items, path, "cannot read: " + files::error_text(real_error));
        } else {
            const std::size_t before = list.items.size();
            add_named_path(target, false, options, list, cache);
            // Shown by the name given; the link itself stays a link.
            for (std::size_t i = before; i < list.items.size(); ++i) {
                Item& item = list.items[i];
                item.path = path + item.path.substr(target.size());
            }
        }
        return;
    }
    if (stat.kind == files::Kind::directory) {
        // A repository's own folder, named: its files are not the text.
        const std::string last =
            name.empty()
                ? split_path(folder_path.substr(0, folder_path.find_last_not_of('/') + 1)).second
                : name;
        if (is_repository_folder(last)) {
            add_note(list.items, path, "skipped: a repository's own folder");
        } else if (!folder_excluded(path, options)) {
            const std::string& start = name.empty() ? folder_path : path;
            walk_folder(start_folder(list, start, follow, stat), path, options, list, cache);
        }
        return;
    }
    if (!file_selected(path, options)) {
        return;
    }
    if (stat.kind != files::Kind::regular) {
        add_note(list.items, path, std::string("skipped: ") + files::kind_text(stat.kind));
        return;
    }
    list.items.push_back({ItemKind::file,
                          path,
                          path,
                          start_folder(list, folder_path, follow, folder.stat),
                          name,
                          {}});
}

}  // namespace eolconv::fix
