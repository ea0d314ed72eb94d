// The shared argument converters of the Python hypervector API and the one mapping from core
// hypervectors back to Python objects. Every binding of the hv and memory APIs converts its
// hypervector, domain, pod, seed and model arguments here, so the accepted forms, the order in
// which they are tried and the messages are one contract. All failures are ValueError with the
// converter's message, except errors of the binding layer's own int or str reading of an inner
// item, which keep their kind. An object of the expected class that is held exclusively by a
// running call counts as not matching that class.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "bind/instance.h"
#include "bind/ref.h"
#include "hv/domain.h"
#include "hv/hyper_binary_kind.h"
#include "hv/hyper_binary_set.h"
#include "hv/lazy_hv_core.h"
#include "hv/model.h"
#include "hv/pod.h"
#include "hv/seed128.h"

namespace morvenal::py {

// A `Pod` object, a value of a type named "Prewired", an int fitting 64 unsigned bits (a raw
// seed) or a str (a word).
hv::Pod extract_pod(PyObject* object);
// A `Domain` object, a (DomainPrefix value, str) tuple, an int fitting 64 unsigned bits (a raw
// id) or a str (a name).
hv::Domain extract_domain(PyObject* object);
// A `Seed128` object or a (domain, pod) tuple.
hv::Seed128 extract_seed128(PyObject* object);
// A `UniformSet` object (a copy of its member list) or a `WeightedSet` object (copies of its
// members and of its normalised weights); anything else: "expected a UniformSet or WeightedSet".
hv::HyperBinarySetKind extract_hb_set(PyObject* object);
// The model of a number already read as a signed 32-bit int: 1 to 5, else "invalid model: {}".
hv::Model model_from_int(int32_t n);

// An object of one of the hypervector classes (tried in the order of the kinds: SparseSegmented,
// Sparkle, Knot, Parcel, Set, Sequence, Octopus, Dart, Cyclone, Learner) as the core kind of the
// same name, holding a copy of its value; anything else: "expected a HyperBinary type".
hv::HyperBinaryKind extract_hb(PyObject* object);
// A hypervector argument read in place for the length of a call: the object is held shared (as
// `extract_hb` holds it while copying) and nothing is copied. It accepts what `extract_hb`
// accepts, with the same message for anything else. The model is known at once; the core is
// composed on first request only (a raw vector's own core, a composite's shared composed core,
// a learner's current core).
class HbArg {
 public:
  HbArg() = default;
  explicit HbArg(PyObject* object) { read(object); }
  HbArg(HbArg&& other) noexcept;
  HbArg& operator=(HbArg&&) = delete;

  // Reads the object into this argument, which must be default-constructed (for arguments kept
  // in an array).
  void read(PyObject* object);

  hv::Model model() const { return model_; }
  // The value's stable hash (a composite's known hash without composing again).
  uint64_t stable_hash() const { return hash_(value_); }
  const hv::HvCore& core() {
    if (core_ == nullptr) compose_(*this);
    return *core_;
  }

 private:
  template <typename T>
  static void compose(HbArg& arg);
  template <typename T>
  static uint64_t hash_of(const void* value) {
    return static_cast<const T*>(value)->stable_hash();
  }
  template <size_t I>
  bool take(PyObject* object);

  bind::SharedHold hold_;
  const void* value_ = nullptr;
  void (*compose_)(HbArg&) = nullptr;
  uint64_t (*hash_)(const void*) = nullptr;
  hv::Model model_ = hv::Model::Model64k8bit;
  const hv::HvCore* core_ = nullptr;
  hv::LazyHvCore::Filled filled_;
  // A learner's current core; in the heap, so that the argument stays small and moves keep it.
  std::unique_ptr<hv::HvCore> owned_;
};

// Every item of a variadic operand list through `extract_hb`, in order; the first failure ends
// the conversion.
std::vector<hv::HyperBinaryKind> extract_hb_list(std::span<PyObject* const> items);
// Each kind of a converted list replaced, in order, by its raw core (domain, pod, packed offsets,
// stable hash, model, exponent), composing where needed.
std::vector<hv::SparseSegmented> raw_cores(const std::vector<hv::HyperBinaryKind>& kinds);
// A core hypervector as a new object of the Python class of its kind (one class per kind).
bind::Ref hbk_to_py(hv::HyperBinaryKind kind);
// The bytes of an encoded HyperBinaryProto as a new object of the class its hint names: a decode
// failure is "proto decode: {}", a message the core cannot rebuild its error's full text.
bind::Ref from_proto_bytes(std::span<const uint8_t> data);

}  // namespace morvenal::py
