// The `SparseOperation` class: a seeded random source for one model (Python face of
// `hv::SparseOperation`). Draws advance its generator; its seed keeps the construction value.
#include <optional>
#include <string>

#include "bind/callable.h"
#include "hv/env.h"
#include "hv/sparse_operation.h"
#include "hv/hv_convert.h"
#include "hv/hv_module.h"

namespace morvenal::py {
namespace {

using hv::SparseOperation;

// Python-facing helpers for `hv::SparseOperation`, a seeded random source for one model. The
// constructor resolves `seed_high` and `seed_low` in three steps: `word_of` first tries the
// expected class (taking its id or its seed) and then an int that fits in 64 unsigned bits; if
// both fail, a str is hashed, as a domain name for the high word and as a pod word for the low
// word. The generator kind defaults to `env::flag_rng()` and is replaced only by a valid explicit
// hint. `uint64` is the only helper that changes the object: each call advances the generator, and
// `seed()` keeps reporting the construction value.
template <typename T, typename Id>
std::optional<uint64_t> word_of(PyObject* object, Id id_of) {
  // If `try_take` fails because a running call holds the object exclusively, the object does not
  // count as a match; it then also fails the int test, and the caller raises ValueError.
  if (bind::is_instance<T>(object)) {
    bind::SharedHold hold = bind::SharedHold::try_take(object);
    if (hold) return id_of(bind::instance_of<T>(object)->value());
  }
  // `PyLong_AsUnsignedLongLong` returns all ones both for 2**64-1 and on failure, so only
  // `PyErr_Occurred` tells them apart: 2**64-1 is accepted, while -1 or 2**64 sets OverflowError
  // and falls through.
  if (PyLong_Check(object)) {
    unsigned long long value = PyLong_AsUnsignedLongLong(object);
    if (!(value == static_cast<unsigned long long>(-1) && PyErr_Occurred())) return value;
    // The pending OverflowError is cleared so that it cannot pair with the ValueError raised later
    // or leak into the next Python call.
    PyErr_Clear();
  }
  // An empty result lets the caller try the str form next.
  return std::nullopt;
}

SparseOperation so_new(int32_t model, PyObject* seed_high, PyObject* seed_low, std::optional<int32_t> rng_hint) {
  // The model is checked before either seed word.
  hv::Model m = model_from_int(model);
  auto high = word_of<hv::Domain>(seed_high, [](const hv::Domain& d) { return d.id; });
  // A str seed_high becomes the id of the domain of that name, so "x" and `Domain` "x" give the
  // same high word.
  if (!high && PyUnicode_Check(seed_high)) high = hv::Domain::from_name(bind::read_str(seed_high, nullptr)).id;
  if (!high) bind::raise_value_error("seed_high must be Domain, int, or str");
  auto low = word_of<hv::Pod>(seed_low, [](const hv::Pod& p) { return p.seed; });
  // A str seed_low becomes the seed of `Pod::from_word`, the same seed that `Pod("x")` has.
  if (!low && PyUnicode_Check(seed_low)) low = hv::Pod::from_word(bind::read_str(seed_low, nullptr)).seed;
  if (!low) bind::raise_value_error("seed_low must be Pod, int, or str");
  // The process default is read on every construction, even when an explicit hint then replaces
  // it.
  hv::RngHint hint = hv::env::flag_rng();
  if (rng_hint) {
    auto valid = hv::rng_hint_from_i32_valid(*rng_hint);
    if (!valid) {
      // For an unknown number, e.g. 99, the message is "unknown RNG hint 99; use an hv.RNG_*
      // constant".
      bind::raise_value_error("unknown RNG hint " + std::to_string(*rng_hint) + "; use an hv.RNG_* constant");
    }
    hint = *valid;
  }
  // The arguments go in the order model, hint, high word, low word.
  return SparseOperation(m, hint, *high, *low);
}

int32_t so_rng_hint(const SparseOperation& self) { return static_cast<int32_t>(self.rng_hint()); }
int32_t so_model(const SparseOperation& self) { return static_cast<int32_t>(self.model()); }
uint64_t so_width(const SparseOperation& self) { return self.width(); }
uint64_t so_cardinality(const SparseOperation& self) { return self.cardinality(); }
double so_sparsity(const SparseOperation& self) { return self.sparsity(); }
// Draws do not change this value; it is the seed that was given to the constructor.
hv::Seed128 so_seed(const SparseOperation& self) { return self.seed(); }
// This is the only binding that takes a non-const reference, because each call advances the
// generator by one step.
uint64_t so_uint64(SparseOperation& self) { return self.uint64(); }
// The text shows only the model number, e.g. "SparseOperation(model=2)", and not the seed or the
// generator's position.
std::string so_text(const SparseOperation& self) {
  return "SparseOperation(model=" + std::to_string(static_cast<int32_t>(self.model())) + ")";
}

bind::Class<SparseOperation> kSparseOperationClass{
    "SparseOperation",
    "SparseOperation(model, seed_high, seed_low, *, rng_hint=None)\n--\n\n"
    "A seeded random source for one model. seed_high is a Domain, an int or a str (hashed as a\n"
    "name); seed_low a Pod, an int or a str (hashed as a word). rng_hint is one of the hv.RNG_*\n"
    "constants; None takes the process default (the MORVENAL_RNG environment variable).",
    bind::constructor<&so_new>(),
    {
        bind::method<&so_rng_hint>("rng_hint($self)\n--\n\nThe generator kind (1 to 4)."),
        bind::method<&so_model>("model($self)\n--\n\nThe model number (1 to 5)."),
        bind::method<&so_width>("width($self)\n--\n\nThe vector width in bits."),
        bind::method<&so_cardinality>("cardinality($self)\n--\n\nThe number of ON bits per vector."),
        bind::method<&so_sparsity>("sparsity($self)\n--\n\nCardinality divided by width."),
        bind::method<&so_seed>("seed($self)\n--\n\nThe construction seed (unchanged by draws)."),
        bind::method<&so_uint64>("uint64($self)\n--\n\nDraws the next 64-bit word."),
        bind::method<&so_text>("string($self)\n--\n\nThe text form, as repr."),
    },
    {bind::repr_slot<&so_text>()},
};
// Enters the type in the hv catalog under "SparseOperation".
const bind::CatalogEntry kSparseOperationEntry{hv_catalog(), "SparseOperation", &bind::type_object<SparseOperation>};

}  // namespace
}  // namespace morvenal::py
