// Names as eolfix shows them: a file name may hold any byte but '/' and NUL,
// and a newline, an escape sequence or invalid UTF-8 must neither forge a
// line of the list nor reach the terminal nor break a JSON reader.
#pragma once

#include <string>
#include <string_view>

namespace eolconv::fix {

// `name` as it is where every byte of it is printable UTF-8 and it does not
// start with "$'"; else quoted as a shell reads it back, $'...', with \n, \r,
// \t, \e, \a, \b, \f, \v, \\, \' and \xHH for other control bytes (C0, DEL,
// C1) and for bytes that are not UTF-8. "a\nb" shows as $'a\nb'.
std::string quoted_name(std::string_view name);

// A message for one line: control bytes and bytes that are not UTF-8 as
// \xHH, the rest as it is.
std::string one_line(std::string_view text);

// `"KEY":"name"` for a JSON object: valid UTF-8, control characters escaped.
// A name that is not UTF-8 has each stray byte as U+FFFD there, and is given
// whole in a second member `"KEY_bytes":"HEX"`, two hex digits per byte.
std::string json_name(std::string_view key, std::string_view name);

}  // namespace eolconv::fix
