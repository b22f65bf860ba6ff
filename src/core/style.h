// Choosing the output terminator from the command line.
#pragma once

#include "core/eol.h"

namespace eolconv {

// Yields the style named by the last of "-dos", "-mac", "-unix" (ASCII letter
// case ignored) among argv[1..argc), or `current` when none names a style.
// Every other argument is ignored; argv[0] is never looked at.
//
// One rule for narrow arguments (POSIX bytes) and wide ones (Windows UTF-16,
// as the system holds them): each code unit is compared whole, so one outside
// ASCII never matches a letter of an option word.
template <typename Char>
EolStyle select_style(int argc, const Char* const* argv, EolStyle current);

extern template EolStyle select_style(int, const char* const*, EolStyle);
extern template EolStyle select_style(int, const wchar_t* const*, EolStyle);

}  // namespace eolconv
