// The list of work, in the order of the command line and of the walk: the
// files to look at, and the errors and notes met on the way, each at its
// place so that the output order does not depend on the number of jobs.
//
// Files are known by their folder and their name in it, never by a path to
// be looked up again: a folder is opened from the one that holds it, without
// following a link, and must still be the folder listed (device and inode).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "eolfix/options.h"
#include "io/files.h"

namespace eolconv::fix {

enum class ItemKind : std::uint8_t { file, error, note };

inline constexpr std::size_t no_parent = static_cast<std::size_t>(-1);

// A folder of the work list.
struct FolderRecord {
    std::size_t parent = no_parent;  // no_parent: a starting folder
    std::string name;                // in its parent; a starting folder's path
    bool follow = false;             // a starting folder: links on its path followed
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
};

struct Item {
    ItemKind kind = ItemKind::file;
    std::string path;        // as shown to the user
    std::string target;      // the file's path, for EditorConfig: a named link resolved
    std::size_t folder = 0;  // in WorkList::folders
    std::string name;        // in that folder
    std::string message;     // for an error or a note
};

struct WorkList {
    std::vector<FolderRecord> folders;
    std::vector<Item> items;
    std::map<std::pair<std::string, bool>, std::size_t> starts;  // by path and follow
    // Files (device, inode) whose old text an interrupted run left in a
    // copy: left alone under every name.
    std::set<std::pair<std::uint64_t, std::uint64_t>> torn;
};

// Open folders, from a starting folder down to the last one asked for, so
// that files of one folder, which come in a row, open it once. Holds at most
// `most_open` descriptors, however deep the tree.
struct FolderCache {
    static constexpr std::size_t most_open = 8;
    const std::vector<FolderRecord>* folders = nullptr;
    std::vector<std::pair<std::size_t, files::Folder>> chain;
};
// The folder `index`, opened (or found open): 0, or an error code; files::error_moved
// where a folder on its way is not the one listed.
int open_folder(FolderCache& cache, std::size_t index, const files::Folder*& out);
void close_folders(FolderCache& cache);

// Adds the items of one named path (a file, or a folder walked recursively).
// `listed`: the path comes from --files0-from, and no link on it is followed.
void add_named_path(const std::string& path, bool listed, const Options& options, WorkList& list,
                    FolderCache& cache);

// Whether --include and --exclude let a file through, and whether a folder
// is left out.
bool file_selected(const std::string& path, const Options& options);
bool folder_excluded(const std::string& path, const Options& options);

}  // namespace eolconv::fix
