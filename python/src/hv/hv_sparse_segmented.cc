// The `SparseSegmented` class: the raw sparse segmented vector, given by its segment offsets
// (Python face of `hv::SparseSegmented`). No constructor: raw vectors come from `from_offsets`,
// `identity`, `core`, `power` and the module functions.
#include <string>
#include <vector>

#include "bind/callable.h"
#include "hv/measures.h"
#include "hv/sparse_segmented.h"
#include "hv/hv_convert.h"
#include "hv/hv_family.h"
#include "hv/hv_module.h"

namespace morvenal::py {
namespace {

using hv::SparseSegmented;

// Python-facing helpers for `hv::SparseSegmented`, the raw vector that stores one offset per
// segment. The class has no constructor: vectors come from `from_offsets`, whose core `Result` is
// checked through `raise_condition`, or from `identity`. Errors are mapped two ways. Bit and
// offset lookups turn a core error into IndexError through `raise_index_error`. The two measures,
// by contrast, go through `raise_condition` and `condition_value`. Both measures are instances of
// `ss_measure`, one template that takes the core function as a parameter; each accepts any
// hypervector kind as the other operand and checks that the two models match before measuring.
[[noreturn]] void raise_index_error(const hv::HvError& error) { bind::raise(PyExc_IndexError, error.message); }

// The offsets arrive by value as an already-converted list, one entry per segment.
SparseSegmented ss_from_offsets(int32_t model, std::vector<uint32_t> offsets) {
  hv::Model m = model_from_int(model);
  hv::Result<SparseSegmented> made = SparseSegmented::from_offsets(m, offsets);
  // Failure raises here; on success the value is moved out of the `Result` rather than copied.
  if (!made.ok()) raise_condition(made.error());
  return std::move(made).value();
}

SparseSegmented ss_identity(int32_t model) { return SparseSegmented::identity(model_from_int(model)); }
std::vector<uint32_t> ss_offsets(const SparseSegmented& self) { return self.offsets_vec(); }
// The test is made on the raw core, the same test that `ss_offset` uses to short-circuit.
bool ss_is_identity(const SparseSegmented& self) { return self.raw_core().is_identity(); }

bool ss_on(const SparseSegmented& self, uint64_t idx) {
  // An index at or beyond the width comes back as an error `Result` and is raised as IndexError
  // with the core's message.
  hv::Result<bool> bit = self.on(idx);
  if (!bit.ok()) raise_index_error(bit.error());
  return bit.value();
}

// The identity vector answers 0 for every segment; stored offsets are read only below the
// cardinality.
uint32_t ss_offset(const SparseSegmented& self, uint64_t seg) {
  // The identity check comes before any range check, so for the identity vector even a seg far
  // beyond the cardinality returns 0 instead of raising.
  if (self.raw_core().is_identity()) return 0;
  hv::Result<uint32_t> offset = self.offset(seg);
  // For any other vector, a seg at or beyond the cardinality raises IndexError with the core's
  // message.
  if (!offset.ok()) raise_index_error(offset.error());
  return offset.value();
}

// The other vector is read in place; models are compared before it is composed.
using CoreMeasure = hv::Result<uint32_t> (*)(const hv::HvCore&, const hv::HvCore&);
// The measure is a non-type template parameter, so each instance calls its function directly and
// the binding layer sees two separate functions.
template <CoreMeasure Measure>
uint32_t ss_measure(const SparseSegmented& self, PyObject* other) {
  HbArg theirs(other);
  const hv::Status same = hv::hyper_binary::same_model(self.model(), theirs.model());
  if (!same.ok()) raise_condition(same.error());
  // The core's `Result<uint32_t>` is unwrapped; an error from the measure itself raises instead of
  // returning a count.
  return condition_value(Measure(self.raw_core(), theirs.core()));
}
// These constexpr pointers exist so that they can be passed as template arguments, as in
// `ss_measure<kOverlap>`.
constexpr CoreMeasure kOverlap = &hv::hyper_binary::overlap;
constexpr CoreMeasure kHamming = &hv::hyper_binary::hamming;

// `bind::kNoConstructor` stands in the constructor position, so raw vectors are made only by the
// static factories.
bind::Class<SparseSegmented> kSparseSegmentedClass{
    "SparseSegmented",
    "A raw sparse binary hypervector without semantic annotation.\n\n"
    "One ON bit per segment, stored as the segment offsets. Made by from_offsets, identity, the\n"
    "core of any hypervector and the module functions; it has no constructor.",
    bind::kNoConstructor,
    {
        bind::static_method<&ss_from_offsets>(
            "from_offsets(model, offsets)\n--\n\n"
            "Construct a SparseSegmented from per-segment offsets.\n\n"
            "offsets holds one int per segment (the model's cardinality of them); each is kept modulo\n"
            "the segment size. The default domain and pod, exponent 1."),
        bind::static_method<&ss_identity>(
            "identity(model)\n--\n\n"
            "Construct the identity vector for `model` (all segments at offset 0)."),
        bind::method<&ss_offsets>(
            "offsets($self)\n--\n\n"
            "Return all in-segment offsets as a Python list.\n\n"
            "One int per segment in segment order; all 0 for the identity vector."),
        bind::method<&ss_is_identity>(
            "is_identity($self)\n--\n\n"
            "Return whether this is the identity vector."),
        bind::method<&ss_on>(
            "on($self, idx)\n--\n\n"
            "Return whether the bit at absolute position `idx` is ON.\n\n"
            "idx at or beyond the width raises IndexError."),
        bind::method<&ss_offset>(
            "offset($self, seg)\n--\n\n"
            "Return the in-segment offset for segment `seg`.\n\n"
            "0 for every segment of the identity vector; otherwise seg at or beyond the cardinality\n"
            "raises IndexError."),
        bind::method<&ss_measure<kOverlap>>(
            "overlap($self, other)\n--\n\n"
            "Return the overlap with `other` (count of shared ON bits).\n\n"
            "other is any hypervector of the same model; composites are composed as needed."),
        bind::method<&ss_measure<kHamming>>(
            "hamming($self, other)\n--\n\n"
            "Return the Hamming distance to `other`.\n\n"
            "Twice the number of segments whose offsets differ, for vectors of one model."),
    },
    hv_family(),
};
// Enters the type in the hv catalog under "SparseSegmented".
const bind::CatalogEntry kSparseSegmentedEntry{hv_catalog(), "SparseSegmented", &bind::type_object<SparseSegmented>};

}  // namespace
}  // namespace morvenal::py
