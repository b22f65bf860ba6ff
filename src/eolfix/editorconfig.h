// The style EditorConfig gives a file: its end_of_line, from the
// .editorconfig files up the tree, read by the EditorConfig C library.
#pragma once

#include <string>

namespace eolconv::fix {

// Whether this eolfix was built with the EditorConfig library.
bool have_editorconfig();

// EOLCONV_DOS, EOLCONV_MAC or EOLCONV_UNIX, or 0 where no end_of_line is
// set. Sets `error` where a .editorconfig cannot be read or parsed.
int editorconfig_style(const std::string& absolute_path, std::string& error);

// The first .editorconfig in the folders from the one holding
// `absolute_path` up to the root, or empty. For a build without the library,
// which must then be given --to.
std::string find_editorconfig(const std::string& absolute_path);

}  // namespace eolconv::fix
