#include "eolfix/walk.h"

#include <algorithm>
#include <array>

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

const char* kind_name(files::Kind kind) {
    switch (kind) {
        case files::Kind::fifo:
            return "a FIFO";
        case files::Kind::device:
            return "a device";
        case files::Kind::socket:
            return "a socket";
        default:
            return "not a regular file";
    }
}

std::string join(const std::string& folder, const std::string& name) {
    return !folder.empty() && folder.back() == '/' ? folder + name : folder + "/" + name;
}

bool is_repository_folder(const std::string& name) {
    static constexpr std::array<std::string_view, 3> names{".git", ".hg", ".svn"};
    return std::find(names.begin(), names.end(), name) != names.end();
}

void add_note(std::vector<Item>& items, const std::string& path, std::string message) {
    items.push_back({ItemKind::note, path, {}, false, std::move(message)});
}

void add_error(std::vector<Item>& items, const std::string& path, std::string message) {
    items.push_back({ItemKind::error, path, {}, false, std::move(message)});
}

void walk_folder(const std::string& folder, const Options& options, std::vector<Item>& items) {
    std::vector<files::Entry> entries;
    const int error = files::list_folder(folder, entries);
    if (error != 0) {
        add_error(items, folder, "cannot read the folder: " + files::error_text(error));
        return;
    }
    std::sort(entries.begin(), entries.end(),
              [](const files::Entry& a, const files::Entry& b) { return a.name < b.name; });
    for (const files::Entry& entry : entries) {
        const std::string path = join(folder, entry.name);
        files::Kind kind = entry.kind;
        if (kind == files::Kind::unknown) {
            files::Stat stat;
            const int stat_error = files::stat_path(path, false, stat);
            if (stat_error != 0) {
                add_error(items, path, "cannot read: " + files::error_text(stat_error));
                continue;
            }
            kind = stat.kind;
        }
        switch (kind) {
            case files::Kind::directory:
                if (!is_repository_folder(entry.name) && !folder_excluded(path, options)) {
                    walk_folder(path, options, items);
                }
                break;
            case files::Kind::regular:
                if (!file_selected(path, options)) {
                    break;
                }
                if (files::is_temporary_name(entry.name)) {
                    add_note(items, path,
                             "skipped: a temporary file left by an interrupted eolfix");
                } else {
                    items.push_back({ItemKind::file, path, path, false, {}});
                }
                break;
            case files::Kind::symlink:
                // Not followed: it may lead out of the tree or round in a loop.
                break;
            default:
                if (file_selected(path, options)) {
                    add_note(items, path, std::string("skipped: ") + kind_name(kind));
                }
                break;
        }
    }
}

}  // namespace

bool file_selected(const std::string& path, const Options& options) {
    return (options.includes.empty() || any_matches(options.includes, path)) &&
           !any_matches(options.excludes, path);
}

bool folder_excluded(const std::string& path, const Options& options) {
    return any_matches(options.excludes, path);
}

void add_named_path(const std::string& path, const Options& options, std::vector<Item>& items) {
    files::Stat stat;
    int error = files::stat_path(path, true, stat);
    if (error != 0) {
        add_error(items, path, "cannot read: " + files::error_text(error));
        return;
    }
    if (stat.kind == files::Kind::directory) {
        if (!folder_excluded(path, options)) {
            walk_folder(path, options, items);
        }
        return;
    }
    if (!file_selected(path, options)) {
        return;
    }
    if (stat.kind != files::Kind::regular) {
        add_note(items, path, std::string("skipped: ") + kind_name(stat.kind));
        return;
    }
    // A named link is followed to its file, which is then replaced where it
    // lies: the link stays a link.
    files::Stat link;
    std::string target = path;
    error = files::stat_path(path, false, link);
    if (error == 0 && link.kind == files::Kind::symlink) {
        error = files::real_path(path, target);
    }
    if (error != 0) {
        add_error(items, path, "cannot read: " + files::error_text(error));
        return;
    }
    items.push_back({ItemKind::file, path, target, true, {}});
}

}  // namespace eolconv::fix
