/*
 * Generates benchmark corpora byte for byte from a seeded generator. generate_corpus seeds an Rng
 * by shape and picks a generator that fills lines or pieces into an Output. Output clips the total
 * to the requested size and passes it to the sink in blocks of up to 1 MiB. Each generator loops
 * until Output reports full, so the last line or piece is usually cut short. make_corpus gathers
 * the blocks into one vector, and shape_by_name maps the names in all_shapes back to shapes.
 */
#include "corpus.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include "core/eol.h"

namespace eolconv::bench {
namespace {

// splitmix64: tiny, fast, and the same on every platform, unlike the
// distributions of <random>.
struct Rng {
    // The only state: each next() advances it by a fixed step, so two Rngs with the same seed give
    // the same sequence.
    std::uint64_t state;

    std::uint64_t next() {
        std::uint64_t z = state += 0x9E3779B97F4A7C15ULL;
        z = (z ^ (z >> 30U)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27U)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31U);
    }

    // Takes a 64-bit draw modulo bound, giving 0 to bound - 1; bound must not be zero.
    std::size_t below(std::size_t bound) { return static_cast<std::size_t>(next() % bound); }
};

// 64 printable characters, spaces weighted like prose; none of them is CR, LF or SUB.
constexpr std::string_view text_alphabet =
    "etaoinshrdlucmfwypvbgkqjxz      ETAOINSHRDLU0123456789.,;:-'()/\"";
// Keeps the alphabet at 64 characters, so every 6-bit index that fill_text takes lands inside it.
static_assert(text_alphabet.size() == 64);

// Collects bytes and hands them on in large pieces, stopping at the size asked for.
struct Output {
    const CorpusSink& sink;
    std::size_t remaining;
    // Needs capacity reserved before the first put, because put measures room against capacity. An
    // insert of at most room bytes never grows that capacity.
    std::vector<std::uint8_t> block;

    [[nodiscard]] bool full() const { return remaining == 0; }

    void put(const std::uint8_t* data, std::size_t size) {
        // Drops bytes past the requested total. With 10 bytes remaining, a 45-byte line puts 10
        // and remaining falls to 0. The block goes to the sink at once, so the final partial block
        // still reaches it.
        size = std::min(size, remaining);
        remaining -= size;
        while (size > 0) {
            const std::size_t room = block.capacity() - block.size();
            const std::size_t take = std::min(room, size);
            block.insert(block.end(), data, data + take);
            data += take;
            size -= take;
            if (block.size() == block.capacity() || remaining == 0) {
                sink(block);
                block.clear();
            }
        }
    }
};

void fill_text(Rng& rng, std::uint8_t* out, std::size_t size) {
    while (size > 0) {
        std::uint64_t bits = rng.next();
        // Each draw gives ten 6-bit indices, which use 60 of its 64 bits.
        for (int i = 0; i < 10 && size > 0; ++i, --size) {
            *out++ = static_cast<std::uint8_t>(text_alphabet[bits & 63U]);
            bits >>= 6U;
        }
    }
}

enum class Terminator { crlf, lf, cr, random };

std::uint8_t* put_terminator(Rng& rng, Terminator kind, std::uint8_t* out) {
    if (kind == Terminator::random) {
        // Values 0, 1 and 2 map in declaration order to crlf, lf and cr.
        kind = static_cast<Terminator>(rng.below(3));
    }
    switch (kind) {
        case Terminator::crlf:
            return write_terminator(EolStyle::crlf, out);
        case Terminator::cr:
            return write_terminator(EolStyle::cr, out);
        default:
            return write_terminator(EolStyle::lf, out);
    }
}

void generate_lines(Rng& rng, Output& output, std::size_t min_length, std::size_t max_length,
                    Terminator terminator) {
    std::array<std::uint8_t, 256> line{};
    while (!output.full()) {
        // With the text bounds this is 24 + below(41), so 24 to 64 bytes. short_lines uses 0 to 8,
        // and a length of 0 gives a bare terminator.
        const std::size_t length = min_length + rng.below(max_length - min_length + 1);
        fill_text(rng, line.data(), length);
        const std::uint8_t* const end = put_terminator(rng, terminator, line.data() + length);
        output.put(line.data(), static_cast<std::size_t>(end - line.data()));
    }
}

void generate_binary(Rng& rng, Output& output) {
    std::array<std::uint8_t, 4096> piece{};
    while (!output.full()) {
        for (std::size_t i = 0; i < piece.size(); i += 8) {
            const std::uint64_t bits = rng.next();
            std::memcpy(&piece[i], &bits, 8);
        }
        for (std::uint8_t& b : piece) {
            // Flipping the top bit turns each SUB into some other value, so this shape never holds
            // SUB. CR and LF stay wherever the random bits put them.
            if (b == SUB) {
                b ^= 0x80U;
            }
        }
        output.put(piece.data(), piece.size());
    }
}

void generate_one_line(Rng& rng, Output& output) {
    std::array<std::uint8_t, 4096> piece{};
    while (!output.full()) {
        fill_text(rng, piece.data(), piece.size());
        output.put(piece.data(), piece.size());
    }
}

// Words in several scripts, one to four bytes a character; no byte of them
// is CR, LF or SUB, as UTF-8 never puts one inside a character.
constexpr std::array<std::string_view, 16> utf8_words = {
    "the", "naïve", "café", "Straße", "日本語", "текст", "λόγος", "señal",
    "—",   "🙂",  "data", "ﬁle",    "中文",   "über",  "x",     "2024",
};

// Lines of varied length: mostly short, one in four up to 600 bytes, some empty.
void generate_utf8_lines(Rng& rng, Output& output) {
    std::array<std::uint8_t, 640> line{};
    while (!output.full()) {
        // One line in four aims at up to 599 bytes and the rest at up to 79. A target of 0 adds no
        // word and leaves a bare CR.
        const std::size_t length = rng.below(4) == 0 ? rng.below(600) : rng.below(80);
        std::size_t size = 0;
        // Whole words are added until the target is reached, so a line can overshoot it by one
        // word and a space. The longest word is 10 bytes, which keeps size within 609 and inside
        // the 640-byte buffer.
        while (size < length) {
            const std::string_view word = utf8_words[rng.below(utf8_words.size())];
            std::memcpy(&line[size], word.data(), word.size());
            size += word.size();
            line[size++] = ' ';
        }
        const std::uint8_t* const end = write_terminator(EolStyle::cr, line.data() + size);
        output.put(line.data(), static_cast<std::size_t>(end - line.data()));
    }
}

// Text lines of 24 to 64 bytes before the terminator: about 45 with it.
constexpr std::size_t text_min = 24;
constexpr std::size_t text_max = 64;

}  // namespace

std::optional<Shape> shape_by_name(std::string_view name) {
    for (const ShapeInfo& info : all_shapes) {
        // Compares against the names in all_shapes, not the enum spellings, so "oneline" matches
        // and "one_line" does not.
        if (info.name == name) {
            return info.shape;
        }
    }
    return std::nullopt;
}

void generate_corpus(Shape shape, std::size_t size, const CorpusSink& sink) {
    Output output{sink, size, {}};
    // Sets the block size the sink receives. Output relies on this capacity being reserved before
    // any put.
    output.block.reserve(std::size_t{1} << 20U);
    // One fixed seed per shape, so that each corpus is the same on every run.
    Rng rng{0x5EED0000ULL + static_cast<std::uint64_t>(shape)};
    switch (shape) {
        case Shape::crlf:
            generate_lines(rng, output, text_min, text_max, Terminator::crlf);
            break;
        case Shape::lf:
            generate_lines(rng, output, text_min, text_max, Terminator::lf);
            break;
        case Shape::cr:
            generate_lines(rng, output, text_min, text_max, Terminator::cr);
            break;
        case Shape::mixed:
            generate_lines(rng, output, text_min, text_max, Terminator::random);
            break;
        case Shape::binary:
            generate_binary(rng, output);
            break;
        case Shape::one_line:
            generate_one_line(rng, output);
            break;
        case Shape::short_lines:
            generate_lines(rng, output, 0, 8, Terminator::random);
            break;
        case Shape::utf8_cr:
            generate_utf8_lines(rng, output);
            break;
    }
}

std::vector<std::uint8_t> make_corpus(Shape shape, std::size_t size) {
    std::vector<std::uint8_t> bytes;
    // Reserving the whole size up front means the appends in the sink never reallocate.
    bytes.reserve(size);
    generate_corpus(shape, size, [&bytes](std::span<const std::uint8_t> piece) {
        bytes.insert(bytes.end(), piece.begin(), piece.end());
    });
    return bytes;
}

}  // namespace eolconv::bench
