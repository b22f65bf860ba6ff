// Choosing the output terminator from the command line.
#pragma once

#include "core/eol.h"

namespace eolconv {

// Yields the writer named by the last of "-dos", "-mac", "-unix" (ASCII letter
// case ignored) among argv[1..argc), or `current` when none names a style.
// Every other argument is ignored; argv[0] is never looked at.
eol_writer select_style(int argc, const char* const* argv, eol_writer current);

}  // namespace eolconv
