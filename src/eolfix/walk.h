// The list of work, in the order of the command line and of the walk: the
// files to look at, and the errors and notes met on the way, each at its
// place so that the output order does not depend on the number of jobs.
#pragma once

#include <string>
#include <vector>

#include "eolfix/options.h"

namespace eolconv::fix {

enum class ItemKind : std::uint8_t { file, error, note };

struct Item {
    ItemKind kind = ItemKind::file;
    std::string path;     // as shown to the user
    std::string target;   // the file acted on: a named symbolic link resolved
    bool follow = false;  // named on the command line: a link is followed
    std::string message;  // for an error or a note
};

// Adds the items of one named path (a file, or a folder walked recursively).
void add_named_path(const std::string& path, const Options& options, std::vector<Item>& items);

// Whether --include and --exclude let a file through, and whether a folder
// is left out.
bool file_selected(const std::string& path, const Options& options);
bool folder_excluded(const std::string& path, const Options& options);

}  // namespace eolconv::fix
