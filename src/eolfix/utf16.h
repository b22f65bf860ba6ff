// Line terminators of UTF-16 text, in 16-bit units: CR LF is 0D 00 0A 00 in
// little-endian order, and a 0D or 0A byte that is half of another
// character is left alone. A stream is taken in pieces cut anywhere, even
// inside a unit; the state carries the odd byte and a CR just seen.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace eolconv::fix {

struct Counts {
    std::uint64_t crlf = 0;
    std::uint64_t cr = 0;
    std::uint64_t lf = 0;
};

struct Utf16State {
    bool big_endian = false;
    int style = 0;  // EOLCONV_DOS, EOLCONV_MAC or EOLCONV_UNIX; unused when counting
    bool after_cr = false;
    bool has_odd = false;
    std::uint8_t odd = 0;
};

// The output room a piece of `size` bytes may need.
inline std::size_t utf16_bound(std::size_t size) {
    return 2 * size + 2;
}

// Converts a piece into `out` (utf16_bound of its size); returns the bytes written.
std::size_t utf16_convert(Utf16State& state, std::span<const std::uint8_t> in, std::uint8_t* out);
// Ends the stream: an odd last byte is copied as it is. Writes at most one byte.
std::size_t utf16_finish(Utf16State& state, std::uint8_t* out);

void utf16_count(Utf16State& state, std::span<const std::uint8_t> in, Counts& counts);
// A CR at the end is a lone one.
void utf16_count_finish(Utf16State& state, Counts& counts);

}  // namespace eolconv::fix
