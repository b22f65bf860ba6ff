// eolconv-corpus SHAPE SIZE FILE: writes one benchmark corpus of SIZE bytes
// (suffix K, M or G for binary multiples) to FILE, or to standard output for "-".
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>

#include "corpus.h"

namespace {

std::optional<std::size_t> parse_size(std::string_view text) {
    std::size_t value = 0;
    // from_chars reads the leading decimal digits. No digits, or a value too large for size_t,
    // gives nullopt.
    const auto [rest, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || rest == text.data()) {
        return std::nullopt;
    }
    // Whatever follows the digits must be exactly K, M or G, or nothing. "4M" gives 4 << 20, which
    // is 4194304 bytes, while "4MB" or "4 M" is rejected.
    const std::string_view suffix(rest, static_cast<std::size_t>(text.data() + text.size() - rest));
    unsigned shift = 0;
    if (suffix == "K") {
        shift = 10;
    } else if (suffix == "M") {
        shift = 20;
    } else if (suffix == "G") {
        shift = 30;
    } else if (!suffix.empty()) {
        return std::nullopt;
    }
    return value << shift;
}

int usage() {
    (void)std::fputs("usage: eolconv-corpus SHAPE SIZE[K|M|G] FILE|-\nshapes:", stderr);
    for (const auto& info : eolconv::bench::all_shapes) {
        (void)std::fprintf(stderr, " %.*s", static_cast<int>(info.name.size()), info.name.data());
    }
    (void)std::fputc('\n', stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        return usage();
    }
    const auto shape = eolconv::bench::shape_by_name(argv[1]);
    const auto size = parse_size(argv[2]);
    if (!shape || !size) {
        return usage();
    }
    const std::string_view path = argv[3];
    // For "-" the corpus goes to stdout, which is then closed below like any file.
    std::FILE* const file = path == "-" ? stdout : std::fopen(argv[3], "wb");
    if (file == nullptr) {
        (void)std::fprintf(stderr, "eolconv-corpus: %s: %s\n", argv[3], std::strerror(errno));
        return 1;
    }
    bool failed = false;
    eolconv::bench::generate_corpus(*shape, *size, [&](std::span<const std::uint8_t> piece) {
        // After the first short write the flag stays set and no further piece is written, though
        // generation still runs to the end.
        if (!failed && std::fwrite(piece.data(), 1, piece.size(), file) != piece.size()) {
            failed = true;
        }
    });
    // The close is checked too, because buffered bytes that fail to flush only show up there.
    // Either failure exits with 1, while bad arguments exit with 2 through usage.
    if (std::fclose(file) != 0 || failed) {
        (void)std::fprintf(stderr, "eolconv-corpus: cannot write %s\n", argv[3]);
        return 1;
    }
    return 0;
}
