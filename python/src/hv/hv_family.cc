/*
 * Builds the method block that every hypervector class shares, and the holds through which the
 * binding layer hands each family method its object. The binding layer picks the hold from the
 * type of the method's self parameter. A `const HyperBinaryKind&` self gets a KindHold, which
 * takes the object's shared hold and then makes a kind value from the wrapped value. An `HbArg&`
 * self gets a CoreHold, which reads the object in place. Core refusals reach Python as ValueError,
 * and check_nesting and check_member_index are the guards that composite constructors and member
 * accessors run before building or indexing.
 */
#include "hv/hv_family.h"

#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>
#include <variant>

#include "bind/callable.h"
#include "hv/hb_proto_yaml.h"
#include "hv/hyper_binary_kind.h"
#include "hv/sparse_segmented.h"
#include "hv/svg.h"
#include "hv/hv_convert.h"
#include "proto/codec.h"

namespace morvenal::py {

// The kind value of a family method's own object, made after the object's shared hold is taken.
struct KindHold {
  explicit KindHold(PyObject* self);

  // Members initialise in declaration order, so the shared hold is taken before kind_value reads
  // the wrapped value; swapping these two fields would read the object before it is held.
  bind::SharedHold hold;
  hv::HyperBinaryKind kind;
};

// A family method's own object read in place (no kind value is made), for methods that need
// only its core.
struct CoreHold {
  // As in KindHold, hold is declared and initialised before arg, which then reads the object the
  // way HbArg does, without copying its value.
  explicit CoreHold(PyObject* self) : hold(self), arg(self) {}

  bind::SharedHold hold;
  HbArg arg;
};

}  // namespace morvenal::py

namespace morvenal::bind {

// Family methods name their object `const hv::HyperBinaryKind&`: they run on its kind value.
template <>
struct SelfHold<const hv::HyperBinaryKind&> {
  using Hold = py::KindHold;
  // The returned reference points into the hold, so it stays valid only while the binding layer
  // keeps the hold alive for the call.
  static const hv::HyperBinaryKind& get(Hold& h) { return h.kind; }
};
// Or `py::HbArg&`: they run on the object's value in place.
template <>
struct SelfHold<py::HbArg&> {
  using Hold = py::CoreHold;
  // It is handed out non-const so that core() can compose on first request and keep the result
  // inside the argument.
  static py::HbArg& get(Hold& h) { return h.arg; }
};

}  // namespace morvenal::bind

namespace morvenal::py {

namespace {

using Kind = hv::HyperBinaryKind;

// The kind value of an object of one of the hypervector classes (only they carry the family).
template <size_t I = 0>
Kind kind_value(PyObject* object) {
  using Value = Kind::Value;
  // Reaching the end of the variant means the object is of no hypervector class. Only those
  // classes carry the family, so this ends with hv::stop rather than a Python exception.
  if constexpr (I == std::variant_size_v<Value>) {
    hv::stop("family method on an object that is not a hypervector");
  } else {
    using T = std::variant_alternative_t<I, Value>;
    // No hold is taken here, unlike put_kind in hv_convert.cc, because KindHold has already taken
    // it.
    if (bind::is_instance<T>(object)) return Kind(bind::instance_of<T>(object)->value());
    return kind_value<I + 1>(object);
  }
}

}  // namespace

KindHold::KindHold(PyObject* self) : hold(self), kind(kind_value(self)) {}

void raise_condition(const hv::HvError& error) { bind::raise_value_error(error.message); }

// An explicit walk (no recursion of its own) that stops at the first path over the limit. A vector
// reached again (composites share what they hold) is walked again only from a deeper level.
void check_nesting(std::span<const hv::HyperBinaryKind> members, int first_level) {
  // If no member has a child, nothing can sit below the members, so the walk and its allocations
  // are skipped.
  bool nested = false;
  for (const Kind& m : members) hv::for_each_child(m, [&](const Kind&) { nested = true; });
  if (!nested) return;
  std::vector<std::pair<const Kind*, int>> pending;
  // This records the deepest level each vector was walked at, keyed by address. A vector shared by
  // several composites is walked again only when it is reached deeper, not once per path.
  std::unordered_map<const Kind*, int> deepest;
  for (const Kind& m : members) pending.emplace_back(&m, first_level);
  while (!pending.empty()) {
    auto [kind, level] = pending.back();
    pending.pop_back();
    // A vector first met at level 3 and later at level 5 is walked again, because its children
    // would sit two levels deeper. Met at level 2 after that, it is skipped.
    auto [seen, fresh] = deepest.try_emplace(kind, level);
    if (!fresh) {
      if (seen->second >= level) continue;
      seen->second = level;
    }
    hv::for_each_child(*kind, [&](const Kind& child) {
      // The limit is checked on the child before it is pushed. With first_level 1, a child at
      // level 1000 is accepted, and a child of a level-1000 vector raises.
      if (level + 1 > kMaxNesting) {
        bind::raise_value_error("nesting too deep: composites hold one another at most " +
                                std::to_string(kMaxNesting) + " levels deep");
      }
      pending.emplace_back(&child, level + 1);
    });
  }
}

void check_member_index(uint64_t idx, uint64_t count) {
  // idx equal to count raises, and with count 0 every idx raises; for example, idx 3 of three
  // members gives "idx (3) out of range".
  if (idx >= count) bind::raise(PyExc_IndexError, "idx (" + std::to_string(idx) + ") out of range");
}

namespace {

int32_t family_model(const Kind& self) { return static_cast<int32_t>(self.model()); }
uint64_t family_width(const Kind& self) { return self.width(); }
uint64_t family_cardinality(const Kind& self) { return self.cardinality(); }
uint64_t family_stable_hash(const Kind& self) { return self.stable_hash(); }
hv::SparseSegmented family_core(HbArg& self) { return hv::SparseSegmented(self.core()); }

// The result has the kind of `self`; composites refuse a product that is 0 in its low 32 bits.
bind::Ref family_power(const Kind& self, int64_t p) {
  // The result keeps the kind of self; a refusal from the core reaches Python as ValueError
  // carrying its message alone.
  hv::Result<Kind> powered = self.power(p);
  if (!powered.ok()) raise_condition(powered.error());
  return hbk_to_py(std::move(powered).value());
}

void family_compact(const Kind& self) { self.compact(); }
// other goes through extract_hb, so a non-hypervector raises "expected a HyperBinary type" and a
// hypervector is first copied into a kind value.
bool family_equal_lazy(const Kind& self, PyObject* other) { return self.equal_lazy(extract_hb(other)); }
bool family_equal(const Kind& self, PyObject* other) { return Kind::equal(self, extract_hb(other)); }
int32_t family_exponent(const Kind& self) { return self.exponent(); }
hv::Seed128 family_seed128(const Kind& self) { return self.seed128(); }
// This is a one-element span over self for the tree_form calls below; it points at self and lasts
// only for the call.
std::span<const Kind> one(const Kind& self) { return std::span(&self, 1); }

bind::Bytes family_proto_bytes(const Kind& self) {
  // The encoding runs inside tree_form, which raises ValueError for a tree too large to write
  // instead of returning bytes.
  return bind::Bytes{tree_form(hv::TreeForm::kWire, one(self), [&] { return proto::encode(self.to_proto()); })};
}
std::string family_render_svg(const Kind& self) { return hv::svg::render_svg(self); }
std::string family_to_yaml(const Kind& self) {
  return tree_form(hv::TreeForm::kYaml, one(self), [&] { return hv::format_to_yaml(self.to_proto()); });
}
std::string family_string(const Kind& self) {
  return tree_form(hv::TreeForm::kText, one(self), [&] { return self.fmt(); });
}

}  // namespace

const bind::MethodBlock& hv_family() {
  // This is a function-local static, built once on the first call; every class receives this same
  // block by reference, and it stays valid until the program ends.
  static const bind::MethodBlock block{
      {
          bind::method<&family_model>(
              "model($self)\n--\n\n"
              "Return the model (sparsity configuration) for this hypervector.\n\n"
              "One of the hv.MODEL_* constants; read from the metadata, nothing is composed."),
          bind::method<&family_width>(
              "width($self)\n--\n\n"
              "Return the vector width (total number of bits).\n\n"
              "2 to the power 2b for the model's offset width b."),
          bind::method<&family_cardinality>(
              "cardinality($self)\n--\n\n"
              "Return the cardinality (count of ON bits).\n\n"
              "2 to the power b: one ON bit per segment."),
          bind::method<&family_stable_hash>(
              "stable_hash($self)\n--\n\n"
              "Return the content-addressable stable hash.\n\n"
              "The 64-bit hash of the packed offsets; composes the vector when its hash is not yet known."),
          bind::method<&family_core>(
              "core($self)\n--\n\n"
              "Return the underlying raw SparseSegmented representation.\n\n"
              "A new SparseSegmented with this vector's domain, pod, offsets, hash, model and exponent."),
          bind::method<&family_power>(
              "power($self, p)\n--\n\n"
              "Return this hypervector permuted by exponent p.\n\n"
              "The result has the class of self and the exponent multiplied by p. Composites have no\n"
              "identity vector: a product of 0 raises ValueError."),
          bind::method<&family_compact>(
              "compact($self)\n--\n\n"
              "Drop cached lazy materializations, recursively.\n\n"
              "Every copy sharing the composed vector sees it dropped; results do not change."),
          bind::method<&family_equal_lazy>(
              "equal_lazy($self, other)\n--\n\n"
              "Lazy equality: True only when equality is shown without composing anything.\n\n"
              "Equal known stable hashes, or the same kind with equal metadata and members. May answer\n"
              "False for vectors of equal content. other must be a hypervector object."),
          bind::method<&family_equal>(
              "equal($self, other)\n--\n\n"
              "Accurate content equality: lazy equality, else equal stable hashes.\n\n"
              "Composes either side whose hash is not yet known. other must be a hypervector object."),
          bind::method<&family_exponent>(
              "exponent($self)\n--\n\n"
              "Return the current exponent of this hypervector.\n\n"
              "1 for a vector that was never powered."),
          bind::method<&family_seed128>(
              "seed128($self)\n--\n\n"
              "Return the Seed128 of this hypervector.\n\n"
              "A new Seed128 holding copies of the domain and pod."),
          bind::method<&family_proto_bytes>(
              "proto_bytes($self)\n--\n\n"
              "Return the serialized HyperBinaryProto bytes."),
          bind::method<&family_render_svg>(
              "render_svg($self)\n--\n\n"
              "Render this hypervector as an SVG visualization.\n\n"
              "A grid of the segments with each segment's ON bit marked; composes the vector."),
          bind::method<&family_to_yaml>(
              "to_yaml($self)\n--\n\n"
              "Render this hypervector as a human-readable YAML string.\n\n"
              "The YAML document of the vector's HyperBinaryProto message (as repr())."),
          bind::method<&family_string>(
              "string($self)\n--\n\n"
              "Return the human-readable string representation (as str())."),
      },
      {bind::repr_slot<&family_to_yaml>(), bind::str_slot<&family_string>()},
  };
  return block;
}

}  // namespace morvenal::py
