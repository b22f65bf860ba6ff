// Deterministic benchmark inputs: the same shape and size always give the same
// bytes, on every machine, so that runs can be compared.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace eolconv::bench {

enum class Shape {
    crlf,         // text, lines of about 45 bytes, CR LF
    lf,           // the same with LF
    cr,           // the same with CR
    mixed,        // the same, each line ending in CR LF, LF or CR at random
    binary,       // random bytes without SUB; CR and LF turn up as they fall
    one_line,     // text without any terminator
    short_lines,  // lines of 0 to 8 bytes, terminators mixed at random
    utf8_cr,      // UTF-8 words in lines of 0 to about 600 bytes, CR
};

struct ShapeInfo {
    Shape shape;
    std::string_view name;
};

inline constexpr std::array<ShapeInfo, 8> all_shapes = {{
    {Shape::crlf, "crlf"},
    {Shape::lf, "lf"},
    {Shape::cr, "cr"},
    {Shape::mixed, "mixed"},
    {Shape::binary, "binary"},
    {Shape::one_line, "oneline"},
    {Shape::short_lines, "short"},
    {Shape::utf8_cr, "utf8cr"},
}};

std::optional<Shape> shape_by_name(std::string_view name);

// Called with consecutive pieces of the corpus, in order.
using CorpusSink = std::function<void(std::span<const std::uint8_t>)>;

// Produces exactly `size` bytes of the shape. The last line may be cut short.
void generate_corpus(Shape shape, std::size_t size, const CorpusSink& sink);

std::vector<std::uint8_t> make_corpus(Shape shape, std::size_t size);

}  // namespace eolconv::bench
