// Byte strings written as hexadecimal, as in "41 0D 0A".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace eolconv::testing {

// Pairs hex digits whatever the spacing, so "410D" and "41 0D" both give {0x41, 0x0D}; a lone
// digit left at the end is dropped.
inline std::vector<std::uint8_t> from_hex(std::string_view hex) {
    std::vector<std::uint8_t> bytes;
    std::string digits;
    for (const char c : hex) {
        if (c != ' ') {
            digits += c;
        }
        if (digits.size() == 2) {
            bytes.push_back(static_cast<std::uint8_t>(std::stoul(digits, nullptr, 16)));
            digits.clear();
        }
    }
    return bytes;
}

// Writes each byte as two uppercase digits, high nibble first, with one space between bytes:
// {0x0D, 0x0A} gives "0D 0A", and an empty vector gives an empty string.
inline std::string to_hex(const std::vector<std::uint8_t>& bytes) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string hex;
    for (const std::uint8_t b : bytes) {
        if (!hex.empty()) {
            hex += ' ';
        }
        hex += digits[b >> 4];
        hex += digits[b & 0x0F];
    }
    return hex;
}

}  // namespace eolconv::testing
