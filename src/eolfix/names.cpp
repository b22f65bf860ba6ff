/*
 * Makes file names and messages printable on one terminal line or inside a JSON string. All three
 * public functions walk their input with sequence_length, which accepts one well-formed UTF-8
 * sequence at a time and returns 0 for any byte that starts none. A byte that fails is written as
 * a hex escape (or U+FFFD in JSON), and the walk moves on by that one byte. Single-byte controls
 * (is_control) and the two-byte forms of U+0080 to U+009F (is_c1) are escaped too. quoted_name
 * returns the name untouched unless needs_quotes finds something to escape.
 */
#include "eolfix/names.h"

#include <algorithm>
#include <cstdint>

namespace eolconv::fix {
namespace {

constexpr std::string_view hex_digits = "0123456789abcdef";

// The length of the UTF-8 sequence at `at`, or 0 where the byte there starts
// none (stray, overlong, a surrogate, past U+10FFFF, cut short).
std::size_t sequence_length(std::string_view text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80) {
        return 1;
    }
    std::size_t length = 0;
    // The second byte's range, narrowed below for four leads: E0 rejects overlong three-byte
    // forms, ED rejects surrogates, F0 rejects overlong four-byte forms, F4 rejects code points
    // past U+10FFFF. For example, ED A0 80 would encode U+D800, but 0xa0 > high (0x9f), so 0 is
    // returned.
    unsigned char low = 0x80;
    unsigned char high = 0xbf;  // the range of the second byte
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        low = lead == 0xe0 ? 0xa0 : 0x80;
        high = lead == 0xed ? 0x9f : 0xbf;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        low = lead == 0xf0 ? 0x90 : 0x80;
        high = lead == 0xf4 ? 0x8f : 0xbf;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text; callers pass only at < size, so the subtraction
    // cannot wrap.
    if (text.size() - at < length) {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        const auto byte = static_cast<unsigned char>(text[at + i]);
        const bool fits = i == 1 ? byte >= low && byte <= high : byte >= 0x80 && byte <= 0xbf;
        if (!fits) {
            return 0;
        }
    }
    return length;
}

bool is_control(unsigned char byte) {
    return byte < 0x20 || byte == 0x7f;
}

// U+0080 to U+009F, which a terminal may take as C1 controls.
bool is_c1(std::string_view text, std::size_t at, std::size_t length) {
    // Only the two-byte sequences C2 80 to C2 9F; every other valid sequence is printable here.
    return length == 2 && static_cast<unsigned char>(text[at]) == 0xc2 &&
           static_cast<unsigned char>(text[at + 1]) < 0xa0;
}

void add_hex_byte(std::string& out, std::string_view prefix, unsigned char byte) {
    out += prefix;
    out += hex_digits[byte >> 4U];
    out += hex_digits[byte & 0xfU];
}

bool needs_quotes(std::string_view name) {
    // A bare name that begins with $' would be read back by a shell as quoting, naming some other
    // file.
    if (name.starts_with("$'")) {
        return true;
    }
    for (std::size_t at = 0; at < name.size();) {
        const std::size_t length = sequence_length(name, at);
        if (length == 0 || (length == 1 && is_control(static_cast<unsigned char>(name[at]))) ||
            is_c1(name, at, length)) {
            return true;
        }
        at += length;
    }
    return false;
}

char shell_escape(char c) {
    switch (c) {
        case '\n':
            return 'n';
        case '\r':
            return 'r';
        case '\t':
            return 't';
        case '\x1b':
            return 'e';
        case '\a':
            return 'a';
        case '\b':
            return 'b';
        case '\f':
            return 'f';
        case '\v':
            return 'v';
        case '\\':
            return '\\';
        case '\'':
            return '\'';
        default:
            return 0;
    }
}

}  // namespace

std::string quoted_name(std::string_view name) {
    if (!needs_quotes(name)) {
        return std::string(name);
    }
    std::string out = "$'";
    for (std::size_t at = 0; at < name.size();) {
        const std::size_t length = sequence_length(name, at);
        // The quote and backslash go through shell_escape as \' and \\, so neither can close or
        // bend the $'...' form; other controls fall to \xHH.
        if (length == 1) {
            const char c = name[at];
            if (const char escape = shell_escape(c); escape != 0) {
                out += '\\';
                out += escape;
            } else if (is_control(static_cast<unsigned char>(c))) {
                add_hex_byte(out, "\\x", static_cast<unsigned char>(c));
            } else {
                out += c;
            }
        } else if (length == 0 || is_c1(name, at, length)) {
            // A stray byte has length 0, so exactly one byte is escaped; a C1 character has both
            // bytes escaped, e.g. C2 85 becomes \xc2\x85.
            for (std::size_t i = 0; i < std::max<std::size_t>(length, 1); ++i) {
                add_hex_byte(out, "\\x", static_cast<unsigned char>(name[at + i]));
            }
        } else {
            out.append(name.substr(at, length));
        }
        // At least one byte forward, so a stray byte cannot stop the walk.
        at += std::max<std::size_t>(length, 1);
    }
    return out + "'";
}

// Escapes the same bytes as quoted_name, but with no quotes and no named escapes: a newline
// becomes \x0a.
std::string one_line(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = sequence_length(text, at);
        if (length == 0 || (length == 1 && is_control(static_cast<unsigned char>(text[at]))) ||
            is_c1(text, at, length)) {
            for (std::size_t i = 0; i < std::max<std::size_t>(length, 1); ++i) {
                add_hex_byte(out, "\\x", static_cast<unsigned char>(text[at + i]));
            }
        } else {
            out.append(text.substr(at, length));
        }
        at += std::max<std::size_t>(length, 1);
    }
    return out;
}

std::string json_name(std::string_view key, std::string_view name) {
    std::string out = "\"";
    out += key;
    out += "\":\"";
    bool stray = false;
    for (std::size_t at = 0; at < name.size();) {
        const std::size_t length = sequence_length(name, at);
        const auto byte = static_cast<unsigned char>(name[at]);
        if (length == 0) {
            out += "\\ufffd";
            stray = true;
            at += 1;
            continue;
        }
        // The quote and backslash are the only printable bytes JSON requires escaped; both are
        // single bytes.
        if (byte == '"' || byte == '\\') {
            out += '\\';
            out += static_cast<char>(byte);
        } else if (length == 1 && is_control(byte)) {
            add_hex_byte(out, "\\u00", byte);
        } else if (is_c1(name, at, length)) {
            add_hex_byte(out, "\\u00", static_cast<unsigned char>(name[at + 1]));
        } else {
            out.append(name.substr(at, length));
        }
        at += length;
    }
    out += '"';
    if (stray) {
        out += ",\"";
        out += key;
        out += "_bytes\":\"";
        // Every byte of the name is given, not just the stray ones, so a reader can rebuild the
        // exact name: "a" then 0xff gives "61ff".
        for (const char c : name) {
            add_hex_byte(out, "", static_cast<unsigned char>(c));
        }
        out += '"';
    }
    return out;
}

}  // namespace eolconv::fix
