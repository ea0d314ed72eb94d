// SVG pictures of hypervectors, for people to look at.
//
// The bit plane of a vector of model m (2^b segments of 2^b bits, b = 2m + 6) is drawn as a square
// of 2^b x 2^b cells of 2 units; segment s is the block at block row s / 2^h and block column
// s % 2^h (h = b / 2), and its ON bit at offset o is the cell at row o / 2^h and column o % 2^h
// inside that block. The document is 2^(b+1) + 1 units wide and high, with a grey grid of cells
// and blocks drawn through two patterns whose ids carry a fresh random number from the operating
// system, so two documents of one vector differ only in that number.
//
// One vector is drawn in red. Several vectors are drawn in the colours red, blue, green, orange,
// purple, cyan, magenta, brown (repeated after the eighth), and every segment where two or more
// of them agree gets one dot for its largest group of agreeing vectors, coloured from the palette
// by the size of that group (the first entry for two, the last for every size beyond the
// palette). An empty palette means the default one, lightest first.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/hv_error.h"
#include "hv/hyper_binary.h"

namespace morvenal::hv {
class HyperBinaryKind;
}

namespace morvenal::hv::svg {

// Where the documents are written; a sink may fail, and the writers pass its failure on.
class TextSink {
 public:
  virtual ~TextSink() = default;
  virtual Status write(std::string_view text) = 0;
};

// A sink that appends to a string; it cannot fail.
class StringSink final : public TextSink {
 public:
  explicit StringSink(std::string& out) : out_(out) {}
  Status write(std::string_view text) override {
    out_.append(text);
    return Status::Ok();
  }

 private:
  std::string& out_;
};

// The default overlap palette: "#aaa", "#888", "#666", "#444", "#333", "#222", "#000".
std::span<const std::string_view> default_palette();
// The vector colours, in order.
std::span<const std::string_view> vector_colours();

// A fresh unsigned 32-bit number from the operating system's random source.
uint32_t draw_pattern_id();

// The nine lines of the two grid patterns, for blocks of `block` units.
Status write_pattern_defs(TextSink& sink, uint64_t block, uint32_t id);
// The cells of one vector in one colour: a group with one rect line per segment.
Status write_code(TextSink& sink, const HyperBinary& vector, std::string_view colour);
// The one-vector document.
Status write_svg(TextSink& sink, const HyperBinary& vector);
// The overlay document. No vectors: InvalidArgument "need at least one vector"; vectors of
// different models: InvalidArgument "vectors of different models". Both before anything is written.
Status write_svg_overlap(TextSink& sink, std::span<const HyperBinaryKind> vectors,
                         std::span<const std::string> palette = {});

std::string render_svg(const HyperBinary& vector);
Result<std::string> render_svg_overlap(std::span<const HyperBinaryKind> vectors,
                                       std::span<const std::string> palette = {});

}  // namespace morvenal::hv::svg
