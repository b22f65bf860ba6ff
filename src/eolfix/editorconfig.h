// The style EditorConfig gives a file: its end_of_line, from the
// .editorconfig files up the tree, read by the EditorConfig C library.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace eolconv::fix {

// Whether this eolfix was built with the EditorConfig library.
bool have_editorconfig();

// What the library answered for the files under one chain of .editorconfig
// files, for each class of names (the sections whose pattern matches the
// name): with patterns that match the name alone, the answer depends on
// nothing else, so a folder without a .editorconfig of its own shares its
// parent's. A chain with a pattern eolfix cannot match itself is asked
// name by name.
struct FolderAnswers {
    std::string error;                  // a .editorconfig above that cannot be read
    std::vector<std::string> patterns;  // of the sections of every .editorconfig above
    bool by_class = true;
    struct Answer {
        int style = 0;
        std::string error;
    };
    std::map<std::string, Answer> answers;  // by class
};

// Shared by the workers: the library is called one lookup at a time (it
// makes no promise about threads), and only once per chain and class.
struct EditorConfigCache {
    std::mutex lock;
    std::unordered_map<std::string, std::shared_ptr<FolderAnswers>> folders;  // by folder
};

// EOLCONV_DOS, EOLCONV_MAC or EOLCONV_UNIX, or 0 where no end_of_line is
// set. Sets `error` where a .editorconfig cannot be read or parsed.
int editorconfig_style(const std::string& absolute_path, EditorConfigCache& cache,
                       std::string& error);

// Whether EditorConfig's glob `pattern` matches the file name `name` in a
// folder at or below the .editorconfig, for the patterns simple_pattern
// accepts: no '/', '[', '\' or "**", braces only as lists of alternatives.
bool simple_pattern(const std::string& pattern);
bool simple_pattern_matches(const std::string& pattern, const std::string& name);

// The first .editorconfig in the folders from the one holding
// `absolute_path` up to the root, or empty. For a build without the library,
// which must then be given --to.
std::string find_editorconfig(const std::string& absolute_path);

}  // namespace eolconv::fix
