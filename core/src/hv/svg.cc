/*
 * Writes SVG pictures of hypervectors to a text sink. The header sets up the document square, the
 * grid patterns and the background, and each vector then adds one group of 2 × 2 cells. For an
 * overlay, a circle then marks each segment where vectors agree. Geometry maps a segment and an
 * offset to a cell and is shared by the header, cell and dot writers. Line collects each piece of
 * text and passes it to the sink on flush, and every sink failure ends the writing and is
 * returned.
 */
#include "hv/svg.h"

#include <sys/random.h>

#include <array>
#include <charconv>
#include <random>

#include "hv/bit_ops.h"
#include "hv/hyper_binary_kind.h"

namespace morvenal::hv::svg {

namespace {

constexpr std::array<std::string_view, 7> kDefaultPalette = {"#aaa", "#888", "#666", "#444",
                                                             "#333", "#222", "#000"};
constexpr std::array<std::string_view, 8> kVectorColours = {"red",    "blue", "green",   "orange",
                                                            "purple", "cyan", "magenta", "brown"};

// The drawing geometry of a model.
struct Geometry {
  uint32_t h;       // half the offset width
  uint64_t block;   // block side in units, 2^(h+1)
  uint64_t side;    // document side in units, 2^(b+1) + 1
  uint64_t mask;    // 2^h - 1

  // With b = 8: h = 4, block = 32 units (16 cells of 2 units), side = 513 and mask = 15. The one
  // extra unit lets the repeating grid pattern draw its top and left lines once more at 512, which
  // closes the far edges.
  explicit Geometry(Model model) {
    const uint32_t b = sparsity_bits(model);
    h = b / 2;
    block = uint64_t{1} << (h + 1);
    side = (uint64_t{1} << (b + 1)) + 1;
    mask = (uint64_t{1} << h) - 1;
  }
  // The top-left corner of the cell of segment s with offset o.
  uint64_t x(uint64_t s, uint32_t o) const { return 2 * (((s & mask) << h) + (o & mask)); }
  // Example with h = 4, segment 19 and offset 37: x = 2 × ((3 << 4) + 5) = 106 and y = 2 × ((1 <<
  // 4) + 2) = 36. That is block column 3, block row 1, and cell row 2, column 5 inside the block.
  uint64_t y(uint64_t s, uint32_t o) const { return 2 * (((s >> h) << h) + (o >> h)); }
};

// Appends decimal numbers and texts to one line.
class Line {
 public:
  Line& operator<<(std::string_view s) {
    text_.append(s);
    return *this;
  }
  Line& operator<<(uint64_t n) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, n);
    text_.append(buf, r.ptr);
    return *this;
  }
  // Clears the text whether or not the write succeeded, so the same Line can build the next piece.
  Status flush(TextSink& sink) {
    Status s = sink.write(text_);
    text_.clear();
    return s;
  }

 private:
  std::string text_;
};

// The background rect fills the whole square with the grid pattern; cells are written after it, so
// they are drawn on top.
Status write_header(TextSink& sink, const Geometry& g, uint32_t id) {
  Line line;
  line << "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " << g.side << " " << g.side
       << "\" width=\"" << g.side << "\" height=\"" << g.side << "\">\n";
  HV_TRY(line.flush(sink));
  HV_TRY(write_pattern_defs(sink, g.block, id));
  line << "<rect x=\"0\" y=\"0\" width=\"" << g.side << "\" height=\"" << g.side << "\" fill=\"url(#grid"
       << uint64_t{id} << ")\"/>\n";
  return line.flush(sink);
}

// raw_batch_get yields four offsets at a time, so segments are visited in steps of 4, and each
// gives one 2 × 2 rect at its Geometry cell.
Status write_cells(TextSink& sink, const HvCore& core, std::string_view colour) {
  const Model model = core.model();
  const Geometry g(model);
  const auto bytes = core.offsets().bytes();
  const uint64_t count = cardinality(model);
  Line line;
  line << "<g fill=\"" << colour << "\">\n";
  HV_TRY(line.flush(sink));
  for (uint64_t s = 0; s < count; s += 4) {
    const auto group = bit_ops::raw_batch_get(model, bytes, s);
    for (uint64_t k = 0; k < 4; ++k) {
      line << "\t<rect x=\"" << g.x(s + k, group[k]) << "\" y=\"" << g.y(s + k, group[k])
           << "\" width=\"2\" height=\"2\"/>\n";
    }
    // One sink write per four cells.
    HV_TRY(line.flush(sink));
  }
  line << "</g>\n";
  return line.flush(sink);
}

// One dot per segment where two or more vectors agree, for the largest group (the first vector
// of that size giving the offset).
Status write_dots(TextSink& sink, std::span<const HvCore> cores, std::span<const std::string_view> palette) {
  const Model model = cores[0].model();
  const Geometry g(model);
  const uint64_t count = cardinality(model);
  const size_t n = cores.size();
  std::vector<bit_ops::Group> groups(n);
  Line line;
  for (uint64_t s = 0; s < count; s += 4) {
    for (size_t j = 0; j < n; ++j) groups[j] = bit_ops::raw_batch_get(model, cores[j].offsets().bytes(), s);
    for (size_t k = 0; k < 4; ++k) {
      // The comparison is strict, so among vectors with equal counts the first sets the offset.
      // Example: offsets 7, 7, 3, 7, 3 give counts 3, 3, 2, 3, 2, so best = 3 and offset = 7.
      size_t best = 0;
      uint32_t offset = 0;
      for (size_t j = 0; j < n; ++j) {
        size_t c = 0;
        for (size_t i = 0; i < n; ++i) c += groups[i][k] == groups[j][k];
        if (c > best) {
          best = c;
          offset = groups[j][k];
        }
      }
      if (best < 2) continue;
      // A group of 2 takes entry 0, and a group of 3 takes entry 1. With the seven-entry default
      // palette, 10 agreeing vectors are clamped to entry 6.
      const std::string_view colour = palette[std::min(best - 2, palette.size() - 1)];
      // The circle is centred on the top-left corner of the agreed cell.
      line << "<circle cx=\"" << g.x(s + k, offset) << "\" cy=\"" << g.y(s + k, offset)
           << "\" r=\"2\" fill=\"" << colour << "\"/>\n";
    }
    HV_TRY(line.flush(sink));
  }
  return Status::Ok();
}

}  // namespace

std::span<const std::string_view> default_palette() { return kDefaultPalette; }
std::span<const std::string_view> vector_colours() { return kVectorColours; }

uint32_t draw_pattern_id() {
  uint32_t id = 0;
  // A failed or short read from the kernel falls back to std::random_device.
  if (getrandom(&id, sizeof id, 0) == static_cast<ssize_t>(sizeof id)) return id;
  std::random_device device;
  return static_cast<uint32_t>(device());
}

// sg<id> draws the top and left edges of one 2-unit cell. grid<id> fills a block with sg<id> and
// adds the block's top and left edges in a thicker stroke.
Status write_pattern_defs(TextSink& sink, uint64_t block, uint32_t id) {
  const uint64_t i = id;
  Line line;
  line << "<defs>\n"
       << "<pattern id=\"sg" << i << "\" width=\"2\" height=\"2\" patternUnits=\"userSpaceOnUse\">\n"
       << "<path d=\"M 2 0 L 0 0 0 2\" stroke=\"grey\" stroke-width=\"0.5\" fill=\"none\"/>\n"
       << "</pattern>\n"
       << "<pattern id=\"grid" << i << "\" width=\"" << block << "\" height=\"" << block
       << "\" patternUnits=\"userSpaceOnUse\">\n"
       << "<rect width=\"" << block << "\" height=\"" << block << "\" fill=\"url(#sg" << i << ")\"/>\n"
       << "<path d=\"M " << block << " 0 L 0 0 0 " << block
       << "\" stroke=\"grey\" stroke-width=\"1\" fill=\"none\"/>\n"
       << "</pattern>\n"
       << "</defs>\n";
  return line.flush(sink);
}

Status write_code(TextSink& sink, const HyperBinary& vector, std::string_view colour) {
  return write_cells(sink, vector.core(), colour);
}

Status write_svg(TextSink& sink, const HyperBinary& vector) {
  const uint32_t id = draw_pattern_id();
  HV_TRY(write_header(sink, Geometry(vector.model()), id));
  HV_TRY(write_code(sink, vector, kVectorColours[0]));
  return sink.write("</svg>\n");
}

Status write_svg_overlap(TextSink& sink, std::span<const HyperBinaryKind> vectors,
                         std::span<const std::string> palette) {
  // Both checks run before the id is drawn, so a refused call writes nothing.
  if (vectors.empty()) return HvError(Code::InvalidArgument, "need at least one vector");
  const Model model = vectors[0].model();
  for (const auto& v : vectors) {
    if (v.model() != model) return HvError(Code::InvalidArgument, "vectors of different models");
  }
  std::vector<std::string_view> colours;
  if (palette.empty()) {
    colours.assign(kDefaultPalette.begin(), kDefaultPalette.end());
  } else {
    // The views point into the caller's strings, which outlive this call.
    colours.assign(palette.begin(), palette.end());
  }
  // Each vector composed once; the cells and the dots read the same cores.
  std::vector<HvCore> cores;
  cores.reserve(vectors.size());
  for (const auto& v : vectors) cores.push_back(v.core());

  const uint32_t id = draw_pattern_id();
  HV_TRY(write_header(sink, Geometry(model), id));
  for (size_t i = 0; i < cores.size(); ++i) {
    // The ninth vector is red again, and later vectors are drawn over earlier ones in shared
    // cells.
    HV_TRY(write_cells(sink, cores[i], kVectorColours[i % kVectorColours.size()]));
  }
  if (cores.size() >= 2) HV_TRY(write_dots(sink, cores, colours));
  return sink.write("</svg>\n");
}

std::string render_svg(const HyperBinary& vector) {
  std::string out;
  StringSink sink(out);
  // A string sink cannot fail.
  (void)write_svg(sink, vector);
  return out;
}

Result<std::string> render_svg_overlap(std::span<const HyperBinaryKind> vectors,
                                       std::span<const std::string> palette) {
  std::string out;
  StringSink sink(out);
  // On a sink error the partly written string is dropped and only the error is returned.
  HV_TRY(write_svg_overlap(sink, vectors, palette));
  return out;
}

}  // namespace morvenal::hv::svg
