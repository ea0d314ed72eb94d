// SVG documents, pinned byte for byte except for the random pattern id.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "hv/hyper_binary_kind.h"
#include "hv/sparkle.h"
#include "hv/svg.h"

namespace morvenal::hv {
namespace {

// The document with its pattern id (one number, used in three places) replaced by "ID".
std::string without_id(const std::string& doc) {
  // The capture group holds the decimal digits that follow "sg" in the first pattern element;
  // every other use of the id is found through this one number.
  std::smatch m;
  EXPECT_TRUE(std::regex_search(doc, m, std::regex("<pattern id=\"sg([0-9]+)\"")));
  const std::string id = m[1];
  // The id must fit in an unsigned 32-bit value, so a wider random number in the id fails here.
  EXPECT_LE(std::stoull(id), 4294967295ull);
  // The id is replaced only where it follows "sg" or "grid" and is followed by a quote or a
  // closing parenthesis, which covers both the id="..." attributes and the url(#...) references.
  std::string out = std::regex_replace(doc, std::regex("(sg|grid)" + id + "([\")])"), "$1ID$2");
  // Any id still followed by a quote means an occurrence the regex did not rewrite.
  EXPECT_EQ(out.find(id + "\""), std::string::npos);
  return out;
}

// For model 1 the plane is 16 blocks of 32 units per side, 512 units, and the viewBox adds one
// unit so the last grid line is drawn; each block repeats a 2-unit minor grid.
std::string head_model1() {
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 513 513\" width=\"513\" height=\"513\">\n"
         "<defs>\n"
         "<pattern id=\"sgID\" width=\"2\" height=\"2\" patternUnits=\"userSpaceOnUse\">\n"
         "<path d=\"M 2 0 L 0 0 0 2\" stroke=\"grey\" stroke-width=\"0.5\" fill=\"none\"/>\n"
         "</pattern>\n"
         "<pattern id=\"gridID\" width=\"32\" height=\"32\" patternUnits=\"userSpaceOnUse\">\n"
         "<rect width=\"32\" height=\"32\" fill=\"url(#sgID)\"/>\n"
         "<path d=\"M 32 0 L 0 0 0 32\" stroke=\"grey\" stroke-width=\"1\" fill=\"none\"/>\n"
         "</pattern>\n"
         "</defs>\n"
         "<rect x=\"0\" y=\"0\" width=\"513\" height=\"513\" fill=\"url(#gridID)\"/>\n";
}

// The cells of a model-1 vector whose segment s has offset (s * 3 + 7) % 256, written out from
// the geometry: x = 2 (s_lo 16 + o_lo), y = 2 (s_hi 16 + o_hi).
std::vector<uint32_t> pattern_offsets() {
  // The formula gives distinct offsets in most segments; two entries are then overridden to pin
  // known cells.
  std::vector<uint32_t> o(256);
  for (uint32_t s = 0; s < 256; ++s) o[s] = (s * 3 + 7) % 256;
  // With offset 0, segment 0 lands on x = 0, y = 0, the top-left cell checked in OneVectorModel1.
  o[0] = 0;
  // Segment 17 with offset 35: x = 2 (1·16 + 3) = 38 and y = 2 (1·16 + 2) = 36, the second cell
  // checked in OneVectorModel1.
  o[17] = 35;
  return o;
}

// One group per vector, all in one fill colour, with one tab-indented rect per segment in segment
// order.
std::string cells_model1(const std::vector<uint32_t>& offsets, const std::string& colour) {
  std::string out = "<g fill=\"" + colour + "\">\n";
  for (uint32_t s = 0; s < 256; ++s) {
    const uint32_t o = offsets[s];
    // Low nibbles of segment and offset give the column and high nibbles give the row; for example
    // s = 17, o = 35 gives column 19 and row 18, doubled to 38 and 36.
    out += "\t<rect x=\"" + std::to_string(2 * ((s % 16) * 16 + o % 16)) + "\" y=\"" +
           std::to_string(2 * ((s / 16) * 16 + o / 16)) + "\" width=\"2\" height=\"2\"/>\n";
  }
  return out + "</g>\n";
}

// The offsets must be valid for the model, since value() is taken without checking the result.
SparseSegmented raw(Model model, const std::vector<uint32_t>& offsets) {
  return SparseSegmented::from_offsets(model, offsets).value();
}

TEST(Svg, OneVectorModel1) {
  const auto offsets = pattern_offsets();
  const std::string doc = svg::render_svg(raw(Model::Model64k8bit, offsets));
  // A single vector is drawn in red, with its cell group between the header and the closing tag
  // and nothing else.
  EXPECT_EQ(without_id(doc), head_model1() + cells_model1(offsets, "red") + "</svg>\n");
  EXPECT_NE(doc.find("\t<rect x=\"0\" y=\"0\" width=\"2\" height=\"2\"/>\n"), std::string::npos);
  EXPECT_NE(doc.find("\t<rect x=\"38\" y=\"36\" width=\"2\" height=\"2\"/>\n"), std::string::npos);
}

TEST(Svg, GeometryPerModel) {
  struct Case {
    Model model;
    std::string side, block, last_cell;
  };
  // The last segment's cell with offset 2^b - 1 is the bottom-right cell of the plane.
  const Case cases[] = {
      {Model::Model64k8bit, "513", "32", "x=\"510\" y=\"510\""},
      {Model::Model1m10bit, "2049", "64", "x=\"2046\" y=\"2046\""},
      {Model::Model16m12bit, "8193", "128", "x=\"8190\" y=\"8190\""},
  };
  for (const auto& c : cases) {
    // Each segment gets the largest offset, so every cell sits in the bottom-right corner of its
    // block.
    std::vector<uint32_t> offsets(cardinality(c.model), segment_size(c.model) - 1);
    const std::string doc = svg::render_svg(raw(c.model, offsets));
    // rfind with start position 0 can only match at the beginning, so this is a prefix check on
    // the opening svg tag.
    EXPECT_EQ(doc.rfind("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " + c.side + " " + c.side + "\"", 0), 0u);
    EXPECT_NE(doc.find("width=\"" + c.block + "\" height=\"" + c.block + "\" patternUnits"), std::string::npos);
    // The last cell is followed directly by the group and document closers, so it is also the
    // final rect written; 510 is the side 513 minus one border unit and one 2-unit cell.
    EXPECT_NE(doc.find("\t<rect " + c.last_cell + " width=\"2\" height=\"2\"/>\n</g>\n</svg>\n"), std::string::npos);
  }
}

TEST(Svg, IdentityAndSparkles) {
  // The identity vector has every cell in the top-left corner of its block.
  const std::string id_doc = svg::render_svg(SparseSegmented::identity(Model::Model64k8bit));
  // An all-zero offset list gives every segment its block's top-left cell.
  EXPECT_EQ(without_id(id_doc), head_model1() + cells_model1(std::vector<uint32_t>(256, 0), "red") + "</svg>\n");
  // A composite is drawn from its composed core; two drawings differ only in the id.
  const HyperBinaryKind sp(Sparkle::from_word(Model::Model64k8bit, Domain::from_name("d"), "w"));
  // Rendering the same composite twice may pick two different random ids, so both results are
  // compared only after the id is removed.
  const std::string a = svg::render_svg(sp), b = svg::render_svg(sp);
  EXPECT_EQ(without_id(a), without_id(b));
  // The expected cells come from the composite's core converted back to a segmented vector.
  EXPECT_EQ(without_id(a), head_model1() + cells_model1(SparseSegmented(sp.core()).offsets_vec(), "red") + "</svg>\n");
}

// Agreement markers reuse the cell coordinates but draw a circle of radius 2 at each cell, outside
// any group.
std::string dots_model1(const std::vector<uint32_t>& offsets, const std::string& colour) {
  std::string out;
  for (uint32_t s = 0; s < 256; ++s) {
    const uint32_t o = offsets[s];
    out += "<circle cx=\"" + std::to_string(2 * ((s % 16) * 16 + o % 16)) + "\" cy=\"" +
           std::to_string(2 * ((s / 16) * 16 + o / 16)) + "\" r=\"2\" fill=\"" + colour + "\"/>\n";
  }
  return out;
}

// All vectors are equal, so every segment is one full group of agreement and gets a dot whose
// colour depends on the vector count and the palette.
TEST(Svg, OverlapOfEqualVectors) {
  const auto offsets = pattern_offsets();
  const std::vector<std::string> two_colours = {"red", "darkred"};
  struct Case {
    size_t count;
    std::vector<std::string> palette;
    std::string dot;
  };
  // Without a palette the dot darkens with the count: 2 gives "#aaa", 3 gives "#888", and 8 or
  // more give "#000"; with two palette entries, 2 gives the first entry and 3 or 5 give the
  // second.
  const Case cases[] = {
      {1, {}, ""},        {2, {}, "#aaa"},          {3, {}, "#888"},           {8, {}, "#000"},
      {9, {}, "#000"},    {2, two_colours, "red"},  {3, two_colours, "darkred"}, {5, two_colours, "darkred"},
  };
  // Cell colours cycle through these eight, so the ninth vector is red again.
  const char* colours[] = {"red", "blue", "green", "orange", "purple", "cyan", "magenta", "brown"};
  for (const auto& c : cases) {
    std::vector<HyperBinaryKind> vs(c.count, HyperBinaryKind(raw(Model::Model64k8bit, offsets)));
    auto doc = svg::render_svg_overlap(vs, c.palette);
    ASSERT_TRUE(doc.ok());
    std::string expected = head_model1();
    for (size_t i = 0; i < c.count; ++i) expected += cells_model1(offsets, colours[i % 8]);
    // A single vector has no agreement and so no dots; otherwise all dots follow all cell groups.
    if (c.count >= 2) expected += dots_model1(offsets, c.dot);
    EXPECT_EQ(without_id(*doc), expected + "</svg>\n") << c.count;
  }
}

TEST(Svg, OverlapMarksTheLargestGroupOnce) {
  // Segment 0: vectors 1 and 2 agree on 5, vectors 0, 3 and 4 on 9 -> one "#888" dot at 9.
  // Segment 1: two pairs (on 4 and on 3) -> one "#aaa" dot at 4, the pair of the first vector.
  // Every other segment: all different -> no dot.
  std::vector<std::vector<uint32_t>> offs(5, std::vector<uint32_t>(256));
  for (size_t v = 0; v < 5; ++v) {
    // Offsets shifted by 50 per vector differ in every segment, because 0, 50, 100, 150 and 200
    // are distinct modulo 256.
    for (uint32_t s = 0; s < 256; ++s) offs[v][s] = (s + 50 * v) % 256;
  }
  offs[0][0] = 9, offs[1][0] = 5, offs[2][0] = 5, offs[3][0] = 9, offs[4][0] = 9;
  offs[0][1] = 4, offs[1][1] = 3, offs[2][1] = 4, offs[3][1] = 3, offs[4][1] = 7;
  std::vector<HyperBinaryKind> vs;
  for (const auto& o : offs) vs.emplace_back(raw(Model::Model64k8bit, o));
  auto doc = svg::render_svg_overlap(vs);
  ASSERT_TRUE(doc.ok());
  // Segment 0 with offset 9 gives cx = 18, cy = 0; segment 1 with offset 4 gives cx = 2 (16 + 4) =
  // 40, cy = 0.
  const std::string tail = "<circle cx=\"18\" cy=\"0\" r=\"2\" fill=\"#888\"/>\n"
                           "<circle cx=\"40\" cy=\"0\" r=\"2\" fill=\"#aaa\"/>\n</svg>\n";
  ASSERT_GE(doc->size(), tail.size());
  EXPECT_EQ(doc->substr(doc->size() - tail.size()), tail);
  // The first circle in the document starts the expected tail, so no other segment got a dot.
  EXPECT_EQ(doc->find("<circle"), doc->size() - tail.size());
}

TEST(Svg, OverlapRefusals) {
  // An empty list is refused with a fixed message rather than drawn as a bare grid.
  auto empty = svg::render_svg_overlap({});
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.error().message, "need at least one vector");
  // Vectors of two models have different planes, so overlaying them is an invalid argument.
  std::vector<HyperBinaryKind> mixed = {HyperBinaryKind(SparseSegmented::identity(Model::Model64k8bit)),
                                        HyperBinaryKind(SparseSegmented::identity(Model::Model1m10bit))};
  auto m = svg::render_svg_overlap(mixed);
  ASSERT_FALSE(m.ok());
  EXPECT_EQ(m.error().code, Code::InvalidArgument);
}

// A sink that fails after a number of writes: its error comes back unchanged.
class FailingSink final : public svg::TextSink {
 public:
  explicit FailingSink(int left) : left_(left) {}
  Status write(std::string_view) override {
    // The decrement follows the test, so a sink built with n lets n writes succeed and fails the
    // one after; with 0 the very first write fails.
    if (left_-- <= 0) return HvError(Code::Unavailable, "sink full");
    return Status::Ok();
  }

 private:
  int left_;
};

TEST(Svg, SinkFailurePassesThrough) {
  // Even 40 allowed writes must not be enough for the identity document, so every count here ends
  // in the sink's error.
  for (int left : {0, 1, 2, 5, 40}) {
    FailingSink sink(left);
    const Status s = svg::write_svg(sink, SparseSegmented::identity(Model::Model64k8bit));
    ASSERT_FALSE(s.ok());
    // The status must equal the sink's error exactly, code and message, not a wrapped or replaced
    // one.
    EXPECT_EQ(s.error(), HvError(Code::Unavailable, "sink full"));
  }
}

}  // namespace
}  // namespace morvenal::hv
