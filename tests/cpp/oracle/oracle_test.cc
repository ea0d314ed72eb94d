// Differential tests against libprotobuf with protoc-generated classes of the same schema files.
//
// Random messages of every type are filled through libprotobuf reflection (nested, negative
// enums, empty-but-set messages, packed lists, long strings), serialised by libprotobuf, decoded by
// our codec, compared with the original field by field through our own field tables (so names,
// numbers, kinds and declaration order are checked too), and encoded again: the bytes must be
// exactly libprotobuf's. Unknown fields are kept by libprotobuf and dropped by us; that is checked
// explicitly. The label options of the schema files are compared with the library's label table.
#include <gtest/gtest.h>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>
#include <google/protobuf/unknown_field_set.h>
#include <google/protobuf/util/message_differencer.h>

#include <cstring>
#include <limits>
#include <random>

#include "morvenal_py/api/label.pb.h"
#include "morvenal_py/api/v1/hv.pb.h"
#include "morvenal_py/api/v1/memory_enums.pb.h"
#include "morvenal_py/nlp/nlp.pb.h"
#include "proto/proto_label.h"
#include "proto/schema.h"

namespace {

namespace gp = google::protobuf;
namespace mp = morvenal::proto;
namespace codec = morvenal::proto::codec;
using codec::Kind;

// ---- random filling through reflection ---------------------------------------------------------

class Filler {
 public:
  // The seed fixes the whole sequence of values, so each run with the same seed builds the same
  // messages, and a failing message can be rebuilt from its seed.
  explicit Filler(uint64_t seed) : rng_(seed) {}

  // Each field is visited in declaration order and left unset 45% of the time. A repeated field
  // gets 0 to 4 elements. At depth 5 and deeper, a repeated message field gets none, so recursion
  // through lists stops there.
  void fill(gp::Message* m, int depth) {
    const gp::Descriptor* d = m->GetDescriptor();
    const gp::Reflection* r = m->GetReflection();
    for (int i = 0; i < d->field_count(); ++i) {
      const gp::FieldDescriptor* f = d->field(i);
      if (!chance(0.55)) continue;
      if (f->is_repeated()) {
        int n = static_cast<int>(pick(0, f->type() == gp::FieldDescriptor::TYPE_MESSAGE && depth >= 5 ? 0 : 4));
        for (int k = 0; k < n; ++k) add(m, r, f, depth);
      } else {
        set(m, r, f, depth);
      }
    }
  }

 private:
  // Every random choice draws from the single engine rng_. Adding or reordering any call therefore
  // changes every value generated after it for a given seed.
  bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(rng_) < p; }
  uint64_t pick(uint64_t lo, uint64_t hi) { return std::uniform_int_distribution<uint64_t>(lo, hi)(rng_); }

  // Sixty percent of the time an edge value is returned: zero, the int32 extremes, negatives
  // (which take ten bytes as varints) and numbers around varint byte boundaries. Otherwise the
  // result is the low 32 bits of a raw draw.
  int32_t int32() {
    static const int32_t edges[] = {0, 1, -1, 2, 127, 128, -2, std::numeric_limits<int32_t>::min(),
                                    std::numeric_limits<int32_t>::max(), 300, 16, 17, 15};
    if (chance(0.6)) return edges[pick(0, std::size(edges) - 1)];
    return static_cast<int32_t>(rng_());
  }
  // The random branch shifts a 64-bit draw right by 0 to 63 bits. A shift of 63 leaves 0 or 1, and
  // a shift of 0 keeps all 64 bits, so encoded varint lengths spread from one byte to ten.
  uint64_t uint64() {
    static const uint64_t edges[] = {0, 1, 127, 128, 16383, 16384, std::numeric_limits<uint64_t>::max(),
                                     std::numeric_limits<uint32_t>::max()};
    if (chance(0.5)) return edges[pick(0, std::size(edges) - 1)];
    return rng_() >> pick(0, 63);
  }
  // Raw random bits reinterpreted as a double can be any pattern, including NaNs with payloads,
  // infinities, denormals and negative zero. That is why doubles are compared bitwise in
  // same_double.
  double real() {
    static const double edges[] = {0.0, -0.0, 0.5, 1.0, 1e-5, 2.5e16, std::numeric_limits<double>::infinity(),
                                   std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::denorm_min()};
    if (chance(0.4)) return edges[pick(0, std::size(edges) - 1)];
    uint64_t bits = rng_();
    double v;
    std::memcpy(&v, &bits, 8);
    return v;
  }
  std::string text() {
    static const std::string_view pieces[] = {"a", "Z", " ", "\"", "\\", "\n", "\xC3\xA9", "\xE2\x88\x85",
                                              "\xF0\x9F\xAB\xA7", "\xEF\xB8\x8F", "\x7F", std::string_view("\0", 1)};
    std::string s;
    // Five percent of strings have 100 to 300 pieces, the rest 0 to 8. Since pieces can be several
    // bytes, long strings need length prefixes longer than one byte.
    size_t n = chance(0.05) ? pick(100, 300) : pick(0, 8);
    for (size_t i = 0; i < n; ++i) s += pieces[pick(0, std::size(pieces) - 1)];
    return s;
  }
  std::string bytes() {
    // Bytes fields are raw random octets. In 5% of cases the length is 128 to 7000, so multi-byte
    // length prefixes and large payloads are exercised.
    std::string s(chance(0.05) ? pick(128, 7000) : pick(0, 12), '\0');
    for (auto& c : s) c = static_cast<char>(rng_());
    return s;
  }

  void set(gp::Message* m, const gp::Reflection* r, const gp::FieldDescriptor* f, int depth) {
    using FD = gp::FieldDescriptor;
    switch (f->cpp_type()) {
      case FD::CPPTYPE_INT32: r->SetInt32(m, f, int32()); break;
      // The 64-bit edge values are truncated to 32 bits here. For example, the uint64 maximum
      // becomes the uint32 maximum.
      case FD::CPPTYPE_UINT32: r->SetUInt32(m, f, static_cast<uint32_t>(uint64())); break;
      case FD::CPPTYPE_UINT64: r->SetUInt64(m, f, uint64()); break;
      case FD::CPPTYPE_BOOL: r->SetBool(m, f, chance(0.5)); break;
      // Any int32 is set as the enum number, including negative and undeclared ones. The
      // comparison later reads it back with GetEnumValue, not by name.
      case FD::CPPTYPE_ENUM: r->SetEnumValue(m, f, int32()); break;
      // A field of type string gets text built from the piece list; a field of type bytes gets raw
      // random octets.
      case FD::CPPTYPE_STRING: r->SetString(m, f, f->type() == FD::TYPE_STRING ? text() : bytes()); break;
      case FD::CPPTYPE_MESSAGE:
        // Singular sub-messages are created only below depth 6, which bounds how deep the fill
        // recursion can go.
        if (depth < 6) {
          // MutableMessage marks the field as present even if nothing inside is filled. In 30% of
          // cases this leaves a set but empty message, whose presence must survive the round trip.
          gp::Message* sub = r->MutableMessage(m, f);  // set, maybe left empty
          if (chance(0.7)) fill(sub, depth + 1);
        }
        break;
      // FAIL() records a fatal failure and returns from set only. The surrounding fill loop keeps
      // running.
      default: FAIL() << "unexpected field type in " << f->full_name();
    }
  }

  void add(gp::Message* m, const gp::Reflection* r, const gp::FieldDescriptor* f, int depth) {
    using FD = gp::FieldDescriptor;
    // The cases here cover the element types that repeated fields in these schemas are filled
    // with. Repeated strings always receive text(), never bytes().
    switch (f->cpp_type()) {
      case FD::CPPTYPE_INT32: r->AddInt32(m, f, int32()); break;
      case FD::CPPTYPE_UINT64: r->AddUInt64(m, f, uint64()); break;
      case FD::CPPTYPE_DOUBLE: r->AddDouble(m, f, real()); break;
      case FD::CPPTYPE_STRING: r->AddString(m, f, text()); break;
      case FD::CPPTYPE_MESSAGE: {
        gp::Message* sub = r->AddMessage(m, f);
        if (chance(0.7)) fill(sub, depth + 1);
        break;
      }
      // FAIL() returns from add only; the caller's loop continues.
      default: FAIL() << "unexpected repeated field type in " << f->full_name();
    }
  }

  std::mt19937_64 rng_;
};

// ---- field-by-field comparison through our tables ----------------------------------------------

template <typename T>
std::string compare(const T& ours, const gp::Message& theirs);

// A bitwise comparison treats NaN as equal to an identical NaN and tells 0.0 apart from -0.0.
// Plain == would get both of these wrong for a round-trip check.
bool same_double(double a, double b) { return std::memcmp(&a, &b, 8) == 0; }

template <typename F>
std::string check_shape(const F&, const gp::FieldDescriptor* fd, int index) {
  using FD = gp::FieldDescriptor;
  // Returns an empty string on a match, or a short reason. The checks run in order: existence by
  // name, field number, position in libprotobuf's declaration order, then kind against type and
  // label.
  if (fd == nullptr) return "no such field";
  if (fd->number() != static_cast<int>(F::number)) return "field number";
  if (fd->index() != index) return "declaration order";
  bool ok = false;
  switch (F::kind) {
    // An Int32 entry in our table may stand for either an int32 or an enum field, because our side
    // stores enum numbers as plain int32.
    case Kind::Int32: ok = !fd->is_repeated() && (fd->type() == FD::TYPE_INT32 || fd->type() == FD::TYPE_ENUM); break;
    case Kind::Uint32: ok = !fd->is_repeated() && fd->type() == FD::TYPE_UINT32; break;
    case Kind::Uint64: ok = !fd->is_repeated() && fd->type() == FD::TYPE_UINT64; break;
    // Sint32 and OptSint32 share a wire type and differ only in whether libprotobuf tracks
    // presence for the field.
    case Kind::Sint32: ok = !fd->is_repeated() && fd->type() == FD::TYPE_SINT32 && !fd->has_presence(); break;
    case Kind::OptSint32: ok = !fd->is_repeated() && fd->type() == FD::TYPE_SINT32 && fd->has_presence(); break;
    case Kind::Bool: ok = !fd->is_repeated() && fd->type() == FD::TYPE_BOOL; break;
    case Kind::Fixed32: ok = !fd->is_repeated() && fd->type() == FD::TYPE_FIXED32; break;
    case Kind::Fixed64: ok = !fd->is_repeated() && fd->type() == FD::TYPE_FIXED64; break;
    case Kind::String: ok = !fd->is_repeated() && fd->type() == FD::TYPE_STRING; break;
    case Kind::Bytes: ok = !fd->is_repeated() && fd->type() == FD::TYPE_BYTES; break;
    case Kind::Message: ok = !fd->is_repeated() && fd->type() == FD::TYPE_MESSAGE; break;
    case Kind::RepeatedMessage: ok = fd->is_repeated() && fd->type() == FD::TYPE_MESSAGE; break;
    case Kind::RepeatedString: ok = fd->is_repeated() && fd->type() == FD::TYPE_STRING; break;
    // Packed kinds require the descriptor to report packed encoding, so a field that libprotobuf
    // writes unpacked is reported as a type mismatch.
    case Kind::PackedInt32: ok = fd->is_packed() && fd->type() == FD::TYPE_INT32; break;
    case Kind::PackedUint64: ok = fd->is_packed() && fd->type() == FD::TYPE_UINT64; break;
    case Kind::PackedDouble: ok = fd->is_packed() && fd->type() == FD::TYPE_DOUBLE; break;
  }
  return ok ? "" : "field type";
}

template <typename F, typename T>
std::string compare_field(const F& f, const T& ours, const gp::Message& theirs, int index) {
  using FD = gp::FieldDescriptor;
  const gp::Descriptor* d = theirs.GetDescriptor();
  const gp::Reflection* r = theirs.GetReflection();
  // The field is looked up by our table's name, so a renamed field shows up as "no such field"
  // rather than a value difference.
  const FD* fd = d->FindFieldByName(std::string(f.name));
  std::string where = std::string(d->name()) + "." + std::string(f.name) + ": ";
  if (std::string shape = check_shape(f, fd, index); !shape.empty()) return where + shape;
  // F::member is a pointer to the data member of T that this table entry describes.
  const auto& v = ours.*F::member;
  bool same = true;
  if constexpr (F::kind == Kind::Int32) {
    same = v == (fd->type() == FD::TYPE_ENUM ? r->GetEnumValue(theirs, fd) : r->GetInt32(theirs, fd));
  } else if constexpr (F::kind == Kind::Uint32 || F::kind == Kind::Fixed32) {
    same = v == r->GetUInt32(theirs, fd);
  } else if constexpr (F::kind == Kind::Uint64 || F::kind == Kind::Fixed64) {
    same = v == r->GetUInt64(theirs, fd);
  } else if constexpr (F::kind == Kind::Sint32) {
    same = v == r->GetInt32(theirs, fd);
  } else if constexpr (F::kind == Kind::OptSint32) {
    // Presence must agree first. The value is compared only when it is present: an unset field
    // matches libprotobuf's unset field whatever its default.
    same = v.has_value() == r->HasField(theirs, fd) && (!v || *v == r->GetInt32(theirs, fd));
  } else if constexpr (F::kind == Kind::Bool) {
    same = v == r->GetBool(theirs, fd);
  } else if constexpr (F::kind == Kind::String || F::kind == Kind::Bytes) {
    same = v == r->GetString(theirs, fd);
  } else if constexpr (F::kind == Kind::Message) {
    // For a message field, presence mismatch is reported here. When present, the nested compare's
    // own "Type.field: reason" text is returned instead of this field's prefix. When both are
    // absent, same stays true.
    if (static_cast<bool>(v) != r->HasField(theirs, fd)) return where + "presence";
    if (v) return compare(*v, r->GetMessage(theirs, fd));
  } else {
    // All list kinds check the length first. For message lists, the first differing element's
    // nested diff is returned at once; scalar lists are compared element by element.
    if (static_cast<int>(v.size()) != r->FieldSize(theirs, fd)) return where + "list size";
    for (int i = 0; i < static_cast<int>(v.size()); ++i) {
      if constexpr (F::kind == Kind::RepeatedMessage) {
        if (auto diff = compare(v[i], r->GetRepeatedMessage(theirs, fd, i)); !diff.empty()) return diff;
      } else if constexpr (F::kind == Kind::RepeatedString) {
        same = same && v[i] == r->GetRepeatedString(theirs, fd, i);
      } else if constexpr (F::kind == Kind::PackedInt32) {
        same = same && v[i] == r->GetRepeatedInt32(theirs, fd, i);
      } else if constexpr (F::kind == Kind::PackedUint64) {
        same = same && v[i] == r->GetRepeatedUInt64(theirs, fd, i);
      } else {
        same = same && same_double(v[i], r->GetRepeatedDouble(theirs, fd, i));
      }
    }
  }
  return same ? "" : where + "value";
}

template <typename T>
std::string compare(const T& ours, const gp::Message& theirs) {
  const gp::Descriptor* d = theirs.GetDescriptor();
  // The full message names must match before any field is compared, so passing the wrong pair of
  // types fails with the name libprotobuf reports.
  if (d->full_name() != codec::Schema<T>::full_name) return "message type " + d->full_name();
  // Equal field counts, combined with each field being found by name at its own index, mean both
  // sides declare the same fields in the same order.
  if (d->field_count() != static_cast<int>(codec::kFieldCount<T>)) return d->full_name() + ": field count";
  std::string diff;
  int index = 0;
  // The fold runs over the fields tuple left to right. Once diff is non-empty, the remaining
  // compare_field calls are skipped but index still advances, so index always equals the entry's
  // position in the tuple.
  std::apply(
      [&](const auto&... f) {
        (((diff.empty() ? void(diff = compare_field(f, ours, theirs, index)) : void()), ++index), ...);
      },
      codec::Schema<T>::fields);
  return diff;
}

// ---- the differential runs ---------------------------------------------------------------------

template <typename Ours, typename Theirs>
void differential(uint64_t seed, int rounds) {
  // One Filler serves all rounds, so each round gets different messages while the run as a whole
  // stays reproducible from the seed.
  Filler filler(seed);
  for (int i = 0; i < rounds; ++i) {
    Theirs theirs;
    filler.fill(&theirs, 0);
    std::string bytes = theirs.SerializeAsString();
    auto ours = mp::decode<Ours>(bytes);
    ASSERT_TRUE(ours.ok()) << ours.error().message << "\n" << theirs.DebugString();
    ASSERT_EQ(compare(*ours, theirs), "") << theirs.DebugString();
    // The predicted length is checked separately from the bytes, so a size computation that
    // disagrees with the writer is caught even when the written bytes are right.
    ASSERT_EQ(mp::encoded_length(*ours), bytes.size());
    // Byte equality with libprotobuf depends on writing fields in the same order, with the same
    // packing and the same length prefixes, not merely on decoding back to equal values.
    ASSERT_EQ(mp::encode(*ours), bytes) << theirs.DebugString();
    ASSERT_LE(mp::nesting_depth(*ours), 7);
    // Deep copies are equal and encode alike.
    Ours copy = *ours;
    // Passes if the copy compares equal, or else if it encodes to the original bytes.
    ASSERT_TRUE(copy == *ours || mp::encode(copy) == bytes);
  }
}

// Unknown fields: libprotobuf keeps them and writes them again; we skip them when reading and
// drop them when writing. Our re-encoding must equal libprotobuf's bytes without them.
template <typename Ours, typename Theirs>
void unknown_fields(uint64_t seed, int rounds) {
  Filler filler(seed);
  // This second engine drives only the unknown fields. It starts from the same seed as the Filler
  // but is a separate stream, so message contents do not shift when unknown values are drawn.
  std::mt19937_64 rng(seed);
  for (int i = 0; i < rounds; ++i) {
    Theirs theirs;
    filler.fill(&theirs, 0);
    gp::UnknownFieldSet* unknown = theirs.GetReflection()->MutableUnknownFields(&theirs);
    // The unknown field numbers (1000 to 1099 and 2000 to 2003) are chosen to be outside the
    // tested schemas. Together they cover varint, fixed32, fixed64, length-delimited and group
    // wire types, including a group nested inside a group, all of which the decoder must skip.
    unknown->AddVarint(1000 + static_cast<int>(rng() % 100), rng());
    unknown->AddFixed32(2000, static_cast<uint32_t>(rng()));
    unknown->AddFixed64(2001, rng());
    unknown->AddLengthDelimited(2002, "unknown bytes");
    gp::UnknownFieldSet* group = unknown->AddGroup(2003);
    group->AddVarint(1, 5);
    group->AddGroup(2)->AddFixed32(3, 7);
    std::string with_unknown = theirs.SerializeAsString();
    Theirs stripped = theirs;
    stripped.DiscardUnknownFields();
    std::string without_unknown = stripped.SerializeAsString();
    // This confirms the unknown fields were actually written. Without it, the comparison below
    // could pass trivially.
    ASSERT_GT(with_unknown.size(), without_unknown.size());
    auto ours = mp::decode<Ours>(with_unknown);
    ASSERT_TRUE(ours.ok()) << ours.error().message;
    // The comparison is against the stripped copy because our decoded value holds no unknown
    // fields.
    ASSERT_EQ(compare(*ours, stripped), "");
    ASSERT_EQ(mp::encode(*ours), without_unknown);
  }
}

template <typename Ours, typename Theirs>
void both(uint64_t seed) {
  // Each message type gets 300 plain rounds and 30 rounds with unknown fields, using seed and
  // seed+1.
  differential<Ours, Theirs>(seed, 300);
  unknown_fields<Ours, Theirs>(seed + 1, 30);
}

namespace v1 = morvenal::api::v1;
namespace nlp = morvenal::nlp;

// Fixed seeds make every failure reproducible by rerunning the same test.
TEST(WireOracle, Identity) {
  both<mp::Pod, v1::Pod>(1);
  both<mp::Domain, v1::Domain>(2);
  both<mp::GlobalEnv, v1::GlobalEnv>(3);
  both<mp::Any, gp::Any>(4);
}

TEST(WireOracle, Hypervectors) {
  both<mp::HyperBinaryProto, v1::HyperBinaryProto>(10);
  both<mp::HyperBinarySetProto, v1::HyperBinarySetProto>(11);
  both<mp::LearnerPayload, v1::HyperBinaryProto_LearnerPayload>(12);
  both<mp::SetPayload, v1::HyperBinaryProto_SetPayload>(13);
  both<mp::SequencePayload, v1::HyperBinaryProto_SequencePayload>(14);
  both<mp::OctopusPayload, v1::HyperBinaryProto_OctopusPayload>(15);
  both<mp::KnotPayload, v1::HyperBinaryProto_KnotPayload>(16);
  both<mp::ParcelPayload, v1::HyperBinaryProto_ParcelPayload>(17);
  both<mp::CyclonePayload, v1::HyperBinaryProto_CyclonePayload>(18);
  both<mp::DartPayload, v1::HyperBinaryProto_DartPayload>(19);
}

TEST(WireOracle, MemoryAndPools) {
  both<mp::Chunk, v1::Chunk>(20);
  both<mp::MemoryOpt, v1::MemoryOpt>(21);
  both<mp::SubstrateOpt, v1::SubstrateOpt>(22);
  both<mp::LearnerPoolProto, v1::LearnerPoolProto>(23);
}

TEST(WireOracle, Nlp) {
  both<mp::nlp::ParseResponse, nlp::ParseResponse>(30);
  both<mp::nlp::SentenceProto, nlp::SentenceProto>(31);
  both<mp::nlp::TokenProto, nlp::TokenProto>(32);
  both<mp::nlp::EntityProto, nlp::EntityProto>(33);
  both<mp::nlp::FeatsProto, nlp::FeatsProto>(34);
  both<mp::nlp::TokenKey, nlp::TokenKey>(35);
  both<mp::nlp::EdgeProto, nlp::EdgeProto>(36);
}

// Bytes that libprotobuf rejects must not be accepted silently by us in the cases where both
// follow the same rule: invalid UTF-8 in a proto3 string.
TEST(WireOracle, InvalidUtf8IsRejectedByBoth) {
  for (std::string bad : {std::string("\xC0\x80"), std::string("\xED\xA0\x80"), std::string("\xF4\x90\x80\x80"),
                          std::string("\xE2\x88")}) {
    // The input is built as one key byte, a one-byte length and the bad payload. This works only
    // while the payload is shorter than 128 bytes.
    std::string bytes = "\x12" + std::string(1, static_cast<char>(bad.size())) + bad;
    v1::Domain theirs;
    // LogSilencer keeps libprotobuf's parse-failure log lines out of the test output.
    gp::LogSilencer silence;
    EXPECT_FALSE(theirs.ParseFromString(bytes));
    EXPECT_FALSE(mp::decode<mp::Domain>(bytes).ok());
  }
}

// ---- label options against the label table -------------------------------------------------------

void collect_enums(const gp::Descriptor* d, std::vector<const gp::EnumDescriptor*>& out) {
  // Recursion collects enums declared inside messages at any nesting depth. Enums declared at file
  // level are added by the caller.
  for (int i = 0; i < d->enum_type_count(); ++i) out.push_back(d->enum_type(i));
  for (int i = 0; i < d->nested_type_count(); ++i) collect_enums(d->nested_type(i), out);
}

TEST(WireOracle, LabelOptionsMatchTheLabelTable) {
  std::vector<const gp::EnumDescriptor*> enums;
  for (const gp::FileDescriptor* file :
       {v1::HyperBinaryProto::descriptor()->file(), morvenal::memory::Color_descriptor()->file(),
        nlp::FeatsProto::descriptor()->file()}) {
    for (int i = 0; i < file->enum_type_count(); ++i) enums.push_back(file->enum_type(i));
    for (int i = 0; i < file->message_type_count(); ++i) collect_enums(file->message_type(i), enums);
  }
  int labelled_enums = 0, rows = 0;
  for (const gp::EnumDescriptor* e : enums) {
    // An enum named E inside a message takes the message's name as its outer name; any other enum
    // uses its own name.
    std::string outer = e->name() == "E" && e->containing_type() ? e->containing_type()->name() : e->name();
    auto table = mp::proto_label::enum_labels(e->full_name());
    int labelled = 0;
    for (int i = 0; i < e->value_count(); ++i) {
      const gp::EnumValueDescriptor* v = e->value(i);
      auto ours = mp::proto_label::enum_label(e->full_name(), v->number());
      // A value without the label option must have no row in our table.
      if (!v->options().HasExtension(morvenal::api::label)) {
        EXPECT_FALSE(ours.has_value()) << e->full_name() << " " << v->number();
        continue;
      }
      ++labelled;
      ASSERT_TRUE(ours.has_value()) << e->full_name() << " " << v->number();
      EXPECT_EQ(ours->label, v->options().GetExtension(morvenal::api::label)) << e->full_name() << " " << v->number();
      EXPECT_EQ(ours->outer_name, outer);
    }
    if (labelled > 0) {
      ++labelled_enums;
      ASSERT_TRUE(table.has_value()) << e->full_name();
      // The table for an enum must have exactly as many rows as labelled values, so our table can
      // hold no extra rows. An enum with no labelled values must have no table at all.
      EXPECT_EQ(static_cast<int>(table->size()), labelled) << e->full_name();
    } else {
      EXPECT_FALSE(table.has_value()) << e->full_name();
    }
    rows += labelled;
  }
  // These totals are fixed. Adding or removing label options in the schema files, or rows in the
  // table, makes this fail until the numbers are updated.
  EXPECT_EQ(labelled_enums, 44);
  EXPECT_EQ(rows, 440);
}

}  // namespace
