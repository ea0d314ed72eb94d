// Cons cells. A cell is one hypervector: the bundle of its car bound to the role LEFT and its cdr
// bound to the role RIGHT, stored as the code of a chunk under a fresh random pointer (the chunk's
// identity is the pointer). Taking a cell apart releases the stored code with one role and cleans
// the noisy result up against the store: the stored identity that overlaps it best stands in
// for it.
#pragma once

#include <optional>

#include "base/hv_error.h"
#include "hv/hyper_binary_kind.h"
#include "hv/seed128.h"
#include "hv/sparkle.h"
#include "lisp/src/lisp_env.h"
#include "memory/chunk.h"

namespace morvenal::lisp {

// The Parcel under `seed` over [car x LEFT, cdr x RIGHT] (Knots under the empty seed). Fails only
// where the algebra refuses the operands (nesting too deep).
hv::Result<hv::HyperBinaryKind> cons_parcel(const LispEnv& env, const hv::Seed128& seed, const hv::HyperBinaryKind& car,
                                            const hv::HyperBinaryKind& cdr);

// Stores a new cell and returns its pointer; on failure nothing of the cell is committed.
hv::Result<hv::Sparkle> cons(LispEnv& env, const hv::HyperBinaryKind& car, const hv::HyperBinaryKind& cdr);

// What a read that may come up empty gives: the outer error is a read the store could not answer
// (or a stored value that does not decode); the inner result is the value, or why there is none
// (nothing stored there, or nothing the step can take from what is stored).
template <typename T>
using MaybeFound = hv::Result<hv::Result<T>>;

// The value, or either failure.
template <typename T>
hv::Result<T> found_or_error(MaybeFound<T>&& found) {
  if (!found.ok()) return std::move(found).error();
  return std::move(found).value();
}

// The value, or nothing when there is none; a read the store could not answer is returned.
template <typename T>
hv::Result<std::optional<T>> found_if_any(MaybeFound<T>&& found) {
  HV_ASSIGN_OR_RETURN(hv::Result<T> inner, std::move(found));
  if (!inner.ok()) return std::optional<T>();
  return std::optional<T>(std::move(inner).value());
}

// The chunk stored under the pointer's identity (any chunk, not only cells): NotFound "item not
// found" when none, FailedPrecondition "proto decode: {}" for a value that does not decode.
hv::Result<memory::Chunk> lookup_cons(LispEnv& env, const hv::Sparkle& pointer);

// The half of a chunk just read that `role` names, cleaned up: none when the read found nothing
// stored (NotFound "item not found") or the role does not release the chunk's code; any other
// failure of the read or of the clean-up is the outer error.
MaybeFound<hv::HyperBinaryKind> half_of(LispEnv& env, hv::Result<memory::Chunk> read, const hv::Sparkle& role);

// The cleaned-up halves of the cell stored under the pointer; lookup and clean-up failures are
// returned.
hv::Result<hv::HyperBinaryKind> car(LispEnv& env, const hv::Sparkle& pointer);
hv::Result<hv::HyperBinaryKind> cdr(LispEnv& env, const hv::Sparkle& pointer);

// car and cdr for the callers that go on without a half: nothing when no chunk is stored under the
// pointer or the role does not release its code; the other failures of car and cdr (reads the
// store cannot answer) are returned.
hv::Result<std::optional<hv::HyperBinaryKind>> car_if_any(LispEnv& env, const hv::Sparkle& pointer);
hv::Result<std::optional<hv::HyperBinaryKind>> cdr_if_any(LispEnv& env, const hv::Sparkle& pointer);

// car and cdr of a value that must be a Sparkle (FailedPrecondition "expected Sparkle" else).
hv::Result<hv::HyperBinaryKind> car_of(LispEnv& env, const hv::HyperBinaryKind& value);
hv::Result<hv::HyperBinaryKind> cdr_of(LispEnv& env, const hv::HyperBinaryKind& value);

// The identity of the stored item whose id-band postings overlap the vector best (at least 8
// shared positions), or a copy of the vector when there is none (the search picks nothing). Items
// whose ids share a short id share every posting and tie; of the chunks tied at the top count, the
// one whose identity overlaps the vector most is taken (`select::best_picked`). A search the store
// cannot answer fails with the store's error.
hv::Result<hv::HyperBinaryKind> cleanup(LispEnv& env, const hv::HyperBinaryKind& noisy);

// FailedPrecondition "expected Sparkle": a value used as a cell is not a Sparkle.
hv::HvError expected_sparkle();

// The Sparkle a value holds, or null.
inline const hv::Sparkle* sparkle_of(const hv::HyperBinaryKind& value) { return value.get_if<hv::Sparkle>(); }

// Everything but a stored cell's pointer is an atom: any non-Sparkle, a Sparkle outside the
// namespace domain, and a namespace pointer with nothing stored under it. A namespace pointer
// whose item the store cannot read (or whose value does not decode) fails with that error.
hv::Result<bool> is_atom(LispEnv& env, const hv::HyperBinaryKind& value);

}  // namespace morvenal::lisp
