// The `Sequence` class: an ordered bundle in which member i stands at position start + i (Python
// face of `hv::Sequence`). Rebasing, appending and prepending return new Sequences.
#include <vector>

#include "bind/callable.h"
#include "hv/hyper_binary_kind.h"
#include "hv/sequence.h"
#include "hv/sparse_segmented.h"
#include "hv/hv_convert.h"
#include "hv/hv_family.h"
#include "hv/hv_module.h"

namespace morvenal::py {
namespace {

using hv::Sequence;

// Python-facing helpers for `hv::Sequence`, an ordered composite whose member i stands at position
// start + i. Every path that builds a Sequence (the constructor, `append` and `prepend`) follows
// the same steps: convert the members, run `check_nesting` on them, and unwrap the `Result` from
// the core through `condition_value`. The three derived operations first copy `self` and then work
// on the copy, so the Python object they are called on keeps its members and start. The read
// accessors (`count`, `member`, `unmasked`, `domain`, `pod`) are the shared templates also used by
// Set and Sparkle.
Sequence seq_new(PyObject* seed, bind::VarArgs members, int32_t start) {
  // The seed is converted before any member, so a bad seed is reported even when the members are
  // also bad.
  hv::Seed128 s = extract_seed128(seed);
  std::vector<hv::HyperBinaryKind> list = extract_hb_list(members);
  // This step runs before `Sequence::make`, and the same check is repeated on the new members in
  // `append` and `prepend`.
  check_nesting(list);
  // With start=3 and three members, the members stand at positions 3, 4 and 5; a negative start is
  // passed through unchanged.
  return condition_value(Sequence::make(std::move(s), start, std::move(list)));
}

int32_t seq_start(const Sequence& self) { return self.start(); }

// The copy is rebased, not `self`; for example, rebasing a Sequence that starts at 0 to 5 puts its
// members at 5, 6 and so on, while the original still starts at 0.
Sequence seq_reset(const Sequence& self, int32_t start) { return Sequence(self).reset(start); }

// Only the new members go through conversion and `check_nesting`; the existing members come from
// the copy as they are.
Sequence seq_append(const Sequence& self, bind::VarArgs more) {
  std::vector<hv::HyperBinaryKind> list = extract_hb_list(more);
  check_nesting(list);
  return condition_value(Sequence(self).append(std::move(list)));
}

// Prepending two members to a Sequence that starts at 0 gives a start of -2, so the old first
// member stays at position 0.
Sequence seq_prepend(const Sequence& self, bind::VarArgs more) {
  std::vector<hv::HyperBinaryKind> list = extract_hb_list(more);
  check_nesting(list);
  return condition_value(Sequence(self).prepend(std::move(list)));
}

// In place of a slot list, `hv_family()` is passed, so this class sets no repr or str slot of its
// own.
bind::Class<Sequence> kSequenceClass{
    "Sequence",
    "Sequence(seed, *members, start=0)\n--\n\n"
    "An ordered sequence composite of hypervectors.\n\n"
    "seed is a Seed128 or a (domain, pod) tuple; members are hypervectors of one model, member i\n"
    "standing at position start + i. The vector is the majority of the members, each bound with the\n"
    "step vector raised to its position, bound with the sequence marker of the Sequence's domain.",
    bind::constructor<&seq_new>(),
    {
        bind::method<&count_of<Sequence>>(
            "count($self)\n--\n\n"
            "Return the number of members in this Sequence."),
        bind::method<&seq_start>(
            "start($self)\n--\n\n"
            "Return the starting exponent index of this Sequence."),
        bind::method<&member_of<Sequence>>(
            "member($self, idx)\n--\n\n"
            "Return the i-th member of this Sequence.\n\n"
            "0-based, in order; an index not below count() raises IndexError."),
        bind::method<&unmasked_of<Sequence>>(
            "unmasked($self)\n--\n\n"
            "Return the Sequence content with the SEQUENCE_MARKER stripped off.\n\n"
            "A SparseSegmented in the Sequence's domain and pod."),
        bind::method<&seq_reset>(
            "reset($self, start)\n--\n\n"
            "Return a Sequence rebased to a new start; self is unchanged.\n\n"
            "The members keep their order; member i now stands at position start + i."),
        bind::method<&seq_append>(
            "append($self, *more)\n--\n\n"
            "Return a new Sequence with the members appended; self is unchanged.\n\n"
            "The result has exponent 1."),
        bind::method<&seq_prepend>(
            "prepend($self, *more)\n--\n\n"
            "Return a new Sequence with the members prepended; self is unchanged.\n\n"
            "The start moves back by the number of new members, so the old members keep their\n"
            "positions; the result has exponent 1."),
        bind::method<&domain_of<Sequence>>(
            "domain($self)\n--\n\n"
            "Return the Domain of this Sequence."),
        bind::method<&pod_of<Sequence>>(
            "pod($self)\n--\n\n"
            "Return the Pod of this Sequence."),
    },
    hv_family(),
};
// Enters the type in the hv catalog under "Sequence".
const bind::CatalogEntry kSequenceEntry{hv_catalog(), "Sequence", &bind::type_object<Sequence>};

}  // namespace
}  // namespace morvenal::py
