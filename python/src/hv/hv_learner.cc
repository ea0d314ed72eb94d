// The `Learner` class: the prototype learner (Python face of `hv::Learner`), the only hypervector
// class whose objects change in place. `bundle`, `bundle_multiple` and `revitalize` hold the
// object exclusively, so a Learner passed as its own observation is not taken for a hypervector;
// every other method holds it shared. Converting a Learner into a hypervector value copies it
// whole: a copy taken into a composite, a pool or a function call does not follow later changes.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "bind/callable.h"
#include "bind/convert.h"
#include "hv/hb_proto_yaml.h"
#include "hv/hyper_binary_kind.h"
#include "hv/learner.h"
#include "hv/sparse_operation.h"
#include "hv/hv_convert.h"
#include "hv/hv_family.h"
#include "hv/hv_functions.h"
#include "hv/hv_module.h"
#include "proto/codec.h"
#include "proto/hyper_binary_proto.h"

namespace morvenal::py {
namespace {

using hv::Learner;

// Model, seed and initial are converted in that order, so errors surface in that order. With
// initial None the learner starts untrained. Otherwise the first observation is nesting-checked as
// a one-member list and handed to Learner::make, whose refusal becomes a bare ValueError.
Learner learner_new(int32_t model, PyObject* seed, PyObject* initial) {
  hv::Model m = model_from_int(model);
  hv::Seed128 s = extract_seed128(seed);
  if (initial == Py_None) return Learner::untrained(m, std::move(s));
  hv::HyperBinaryKind first = extract_hb(initial);
  check_nesting(std::span(&first, 1));
  return hv_bare(Learner::make(m, std::move(s), &first));
}

// The seed is still converted in full, so a malformed seed raises, but only its domain id and pod
// seed reach Learner::with_seed.
Learner learner_from_seed(int32_t model, PyObject* seed) {
  hv::Model m = model_from_int(model);
  hv::Seed128 s = extract_seed128(seed);
  return Learner::with_seed(m, s.domain.id, s.pod.seed);
}

// The bytes of a `buffer` argument: a bytes object, or any other sequence of ints 0 to 255
// (read through a tuple copy, so the caller's sequence cannot change under the read).
struct BufferArg {
  // Keeps a bytes argument referenced while the span in bytes points into its buffer.
  bind::Ref owner;
  // Storage for a non-bytes sequence. A vector move keeps its buffer, so returning the BufferArg
  // by value leaves the span valid.
  std::vector<uint8_t> copied;
  // Stays nullopt when buffer is None. This differs from an empty bytes object or an empty
  // sequence, which both give an empty span.
  std::optional<std::span<const uint8_t>> bytes;
};
// Handles three cases: None returns the empty BufferArg, bytes are viewed in place, and any other
// non-str sequence is copied item by item. For example, [1, 2, 255] gives copied = {1, 2, 255},
// each item read by read_int<uint8_t> under the name "buffer".
BufferArg read_buffer(PyObject* buffer) {
  BufferArg out;
  if (buffer == Py_None) return out;
  if (PyBytes_Check(buffer)) {
    out.owner = bind::Ref::borrow(buffer);
    out.bytes = bind::read_bytes(buffer, "buffer");
    return out;
  }
  // A str is itself a sequence, so it is refused explicitly before the sequence test.
  if (PyUnicode_Check(buffer) || !PySequence_Check(buffer)) bind::raise_wrong_type(buffer, "buffer", "bytes");
  bind::Ref items = bind::check(PySequence_Tuple(buffer));
  Py_ssize_t n = PyTuple_GET_SIZE(items.get());
  out.copied.reserve(static_cast<size_t>(n));
  for (Py_ssize_t i = 0; i < n; ++i) out.copied.push_back(bind::read_int<uint8_t>(PyTuple_GET_ITEM(items.get(), i), "buffer"));
  out.bytes = std::span<const uint8_t>(out.copied);
  return out;
}

// The buffer is read before the model and seed, so a bad buffer raises first. Any refusal from
// Learner::full becomes a bare ValueError.
Learner learner_full(int32_t model, PyObject* seed, uint64_t age, PyObject* buffer) {
  BufferArg bytes = read_buffer(buffer);
  hv::Model m = model_from_int(model);
  hv::Seed128 s = extract_seed128(seed);
  return hv_bare(Learner::full(m, std::move(s), age, 0, std::nullopt, bytes.bytes));
}

// so is taken by mutable reference so the core can draw from it.
Learner learner_random(hv::SparseOperation& so) { return Learner::random(so); }

int32_t learner_model(const Learner& self) { return static_cast<int32_t>(self.model()); }
double learner_unique_estimated(const Learner& self) { return self.unique_estimated(); }
// Stays true exactly while entries is non-empty, which is when cached_data returns anything.
bool learner_has_cached_data(const Learner& self) { return !self.entries().empty(); }

// Turns each stored entry into a new Python object with hbk_to_py, keeping list order.
std::vector<bind::Ref> learner_cached_data(const Learner& self) {
  std::vector<bind::Ref> out;
  out.reserve(self.entries().size());
  for (const hv::HyperBinaryKind& entry : self.entries()) out.push_back(hbk_to_py(entry));
  return out;
}

// Runs on a const learner, in line with the shared hold that every method except bundle,
// bundle_multiple and revitalize takes.
void learner_compact(const Learner& self) { self.compact(); }
uint64_t learner_age(const Learner& self) { return self.age(); }
hv::SparseSegmented learner_core(const Learner& self) { return hv::SparseSegmented(self.core()); }
// The result is a SparseSegmented snapshot. The core refuses p = 0, which is raised as a bare
// ValueError.
hv::SparseSegmented learner_power(const Learner& self, int64_t p) {
  return hv::SparseSegmented(hv_bare(self.power(p)));
}
uint64_t learner_stable_hash(const Learner& self) { return self.stable_hash(); }

// `probe` may be the learner itself: both hold it shared.
uint32_t learner_support(const Learner& self, PyObject* probe) {
  hv::HyperBinaryKind p = extract_hb(probe);
  return hv_bare(self.support(p));
}
// Only the second element of the core's pair is returned as the weight.
double learner_weight(const Learner& self, PyObject* probe) {
  hv::HyperBinaryKind p = extract_hb(probe);
  return hv_bare(self.weight(p)).second;
}

// A listing learner may keep the observation itself, one level below it.
void check_listed(const Learner& self, const hv::HyperBinaryKind& observed) {
  // The check is skipped entirely in buffer mode. Otherwise the observation is checked as a
  // one-member list.
  if (!self.in_buffer_mode()) check_nesting(std::span(&observed, 1));
}

// The observation is converted and nesting-checked before bundle is called, so a refused
// observation leaves the learner unchanged. A failing status from bundle is raised through
// bind::hv_check.
void learner_bundle(Learner& self, PyObject* observed) {
  hv::HyperBinaryKind o = extract_hb(observed);
  check_listed(self, o);
  bind::hv_check(self.bundle(o));
}
void learner_bundle_multiple(Learner& self, PyObject* observed, uint64_t weight) {
  hv::HyperBinaryKind o = extract_hb(observed);
  check_listed(self, o);
  bind::hv_check(self.bundle_multiple(o, weight));
}
// This has no error path: revitalize returns nothing, so any age is passed straight through.
void learner_revitalize(Learner& self, uint64_t age) { self.revitalize(age); }

// The wire form of a learner holds its listed observations in full (its YAML, made from the wire
// form, names them only).
template <typename Write>
auto learner_tree_form(const Learner& self, Write&& write) {
  // proto_bytes and repr both go through here with the stored entries. The actual writer is passed
  // as a callback so tree_form runs it in the wire setting.
  return tree_form(hv::TreeForm::kWire, std::span<const hv::HyperBinaryKind>(self.entries()), std::forward<Write>(write));
}

// The string from proto::encode is wrapped in bind::Bytes so it reaches Python as bytes.
bind::Bytes learner_proto_bytes(const Learner& self) {
  return bind::Bytes{learner_tree_form(self, [&] { return proto::encode(self.to_proto()); })};
}
std::string learner_string(const Learner& self) { return self.fmt(); }
// str gives fmt(), while repr gives the YAML of the same proto that proto_bytes encodes.
std::string learner_repr(const Learner& self) {
  return learner_tree_form(self, [&] { return hv::format_to_yaml(self.to_proto()); });
}

// learner_new is the only constructor, with from_seed, full and random as static alternatives.
// learner_string serves both str() and the string() method.
bind::Class<Learner> kLearnerClass{
    "Learner",
    "Learner(model, seed, initial=None)\n--\n\n"
    "A mutable prototype learner that accumulates weighted observations.\n\n"
    "seed is a Seed128 or a (domain, pod) tuple; initial, when given, is the first observation\n"
    "(age 1). bundle, bundle_multiple and revitalize change the learner in place.",
    bind::constructor<&learner_new>(),
    {
        bind::static_method<&learner_from_seed>(
            "from_seed(model, seed)\n--\n\n"
            "A blank learner seeded by the two numbers of seed only (domain id and pod seed); names\n"
            "are not kept."),
        bind::static_method<&learner_full>(
            "full(model, seed, age, buffer)\n--\n\n"
            "A learner in buffer mode with the given age (at least 2) and packed offsets buffer\n"
            "(offsets_total_byte(model) bytes)."),
        bind::static_method<&learner_random>(
            "random(so)\n--\n\nA blank learner seeded by two draws of the SparseOperation so."),
        bind::method<&learner_model>("model($self)\n--\n\nThe model number (1 to 5)."),
        bind::method<&domain_of<Learner>>("domain($self)\n--\n\nA copy of the learner's domain."),
        bind::method<&pod_of<Learner>>("pod($self)\n--\n\nA copy of the learner's pod."),
        bind::method<&learner_unique_estimated>(
            "unique_estimated($self)\n--\n\nThe estimated number of distinct observations."),
        bind::method<&learner_has_cached_data>(
            "has_cached_data($self)\n--\n\nWhether observations are still stored as a list."),
        bind::method<&learner_cached_data>(
            "cached_data($self)\n--\n\nThe stored observations in list order (empty in buffer mode)."),
        bind::method<&learner_compact>(
            "compact($self)\n--\n\nDrop the cached composed vectors of the stored observations."),
        bind::method<&learner_age>("age($self)\n--\n\nThe total weight of all observations."),
        bind::method<&learner_core>("core($self)\n--\n\nThe current vector as a SparseSegmented."),
        bind::method<&learner_power>(
            "power($self, p)\n--\n\nThe current vector raised to p, as a SparseSegmented (p = 0 is refused)."),
        bind::method<&learner_stable_hash>("stable_hash($self)\n--\n\nThe stable hash of the current vector."),
        bind::method<&learner_support>(
            "support($self, probe)\n--\n\n"
            "The overlap of probe with the current vector, less 1, floored at 0."),
        bind::method<&learner_weight>(
            "weight($self, probe)\n--\n\nThe support of probe divided by cardinality - 1 (1.0 for the learned vector)."),
        bind::method<&learner_bundle>("bundle($self, observed)\n--\n\nAdd one observation of weight 1."),
        bind::method<&learner_bundle_multiple>(
            "bundle_multiple($self, observed, weight)\n--\n\nAdd one observation of the given weight."),
        bind::method<&learner_revitalize>(
            "revitalize($self, age)\n--\n\nReplay a stored list into the buffer, then set the age."),
        bind::method<&learner_proto_bytes>(
            "proto_bytes($self)\n--\n\nThe serialized HyperBinaryProto bytes (hint HINT_LEARNER)."),
        bind::method<&learner_string>("string($self)\n--\n\nReturn the human-readable string representation."),
    },
    {bind::str_slot<&learner_string>(), bind::repr_slot<&learner_repr>()},
};
// Publishes the Learner type object in the module catalog under the name "Learner".
const bind::CatalogEntry kLearnerEntry{hv_catalog(), "Learner", &bind::type_object<Learner>};

}  // namespace
}  // namespace morvenal::py
