/*
 * Builds and reads cons cells as hypervector codes. `cons_parcel` binds the car to the LEFT role
 * and the cdr to the RIGHT role, then bundles both knots under a seed. `cons` stores that parcel,
 * written and indexed, under a fresh pointer's seed. Reading looks up the chunk at the pointer's
 * domain id and pod seed, releases one role from its code, and cleans the noisy result up to the
 * id of the nearest stored chunk. `half_of` keeps "nothing stored" and release failures apart from
 * other errors, so `car`/`cdr` and the `_if_any` variants can treat them differently.
 */
#include "lisp/src/cons.h"

#include <vector>

#include "hv/composite_operators.h"
#include "memory/helpers.h"
#include "select/chunk_selector.h"
#include "select/literal.h"
#include "select/near_neighbor_search.h"

namespace morvenal::lisp {

namespace {

hv::Result<hv::HyperBinaryKind> bound_with(const hv::HyperBinaryKind& value, const hv::Sparkle& role) {
  std::vector<hv::HyperBinaryKind> operands;
  // The value is copied because the operands are taken by value; the bound knot is the value
  // followed by the role.
  operands.push_back(value.clone_hb());
  operands.push_back(hv::HyperBinaryKind(role));
  HV_ASSIGN_OR_RETURN(hv::Knot knot, hv::operators::bind_hb(std::move(operands)));
  return hv::HyperBinaryKind(std::move(knot));
}

// Whether a failed read of an identity only says that nothing is stored there.
bool nothing_stored(const hv::HvError& error) { return error == memory::helpers::not_found(); }

}  // namespace

hv::HvError expected_sparkle() { return hv::HvError(hv::Code::FailedPrecondition, "expected Sparkle"); }

hv::Result<hv::HyperBinaryKind> cons_parcel(const LispEnv& env, const hv::Seed128& seed, const hv::HyperBinaryKind& car,
                                            const hv::HyperBinaryKind& cdr) {
  std::vector<hv::HyperBinaryKind> knots;
  HV_ASSIGN_OR_RETURN(hv::HyperBinaryKind left, bound_with(car, env.LEFT));
  knots.push_back(std::move(left));
  HV_ASSIGN_OR_RETURN(hv::HyperBinaryKind right, bound_with(cdr, env.RIGHT));
  knots.push_back(std::move(right));
  // The parcel carries the given seed; `cons` passes the pointer's seed, and that is where
  // `lookup_cons` reads the cell back.
  HV_ASSIGN_OR_RETURN(hv::Parcel parcel, hv::operators::bundle(seed, std::move(knots)));
  return hv::HyperBinaryKind(std::move(parcel));
}

hv::Result<hv::Sparkle> cons(LispEnv& env, const hv::HyperBinaryKind& car, const hv::HyperBinaryKind& cdr) {
  // The pointer is drawn before the code is built, because its seed becomes the parcel's seed.
  hv::Sparkle pointer = env.fresh_pointer();
  HV_ASSIGN_OR_RETURN(hv::HyperBinaryKind code, cons_parcel(env, pointer.seed128(), car, cdr));
  // When the write fails its error is returned, and the pointer never reaches the caller.
  HV_TRY(env.substrate.write_chunk_and_index(memory::Chunk(std::move(code))));
  return pointer;
}

hv::Result<memory::Chunk> lookup_cons(LispEnv& env, const hv::Sparkle& pointer) {
  // Each lookup opens a new view from the substrate.
  HV_ASSIGN_OR_RETURN(std::unique_ptr<memory::SubstrateView> view, env.substrate.new_view());
  return memory::helpers::chunk_if_item_exists(*view, pointer.domain().id, pointer.pod().seed);
}

MaybeFound<hv::HyperBinaryKind> half_of(LispEnv& env, hv::Result<memory::Chunk> read, const hv::Sparkle& role) {
  using Half = hv::Result<hv::HyperBinaryKind>;
  if (!read.ok()) {
    // A read that finds nothing goes into the inner result; any other read error is returned as
    // the outer error.
    if (nothing_stored(read.error())) return Half(std::move(read).error());
    return std::move(read).error();
  }
  // Releasing the role from the bundle leaves the other operand of that knot plus noise from the
  // other knot, so the result is cleaned up before use.
  auto released = hv::operators::release(read->code, hv::HyperBinaryKind(role));
  if (!released.ok()) return Half(std::move(released).error());
  // Cleanup errors are returned as outer errors, unlike a failed release.
  HV_ASSIGN_OR_RETURN(hv::HyperBinaryKind cleaned, cleanup(env, hv::HyperBinaryKind(std::move(*released))));
  return Half(std::move(cleaned));
}

hv::Result<hv::HyperBinaryKind> car(LispEnv& env, const hv::Sparkle& pointer) {
  return found_or_error(half_of(env, lookup_cons(env, pointer), env.LEFT));
}

hv::Result<hv::HyperBinaryKind> cdr(LispEnv& env, const hv::Sparkle& pointer) {
  return found_or_error(half_of(env, lookup_cons(env, pointer), env.RIGHT));
}

hv::Result<std::optional<hv::HyperBinaryKind>> car_if_any(LispEnv& env, const hv::Sparkle& pointer) {
  return found_if_any(half_of(env, lookup_cons(env, pointer), env.LEFT));
}

hv::Result<std::optional<hv::HyperBinaryKind>> cdr_if_any(LispEnv& env, const hv::Sparkle& pointer) {
  return found_if_any(half_of(env, lookup_cons(env, pointer), env.RIGHT));
}

hv::Result<hv::HyperBinaryKind> car_of(LispEnv& env, const hv::HyperBinaryKind& value) {
  const hv::Sparkle* pointer = sparkle_of(value);
  if (pointer == nullptr) return expected_sparkle();
  return car(env, *pointer);
}

hv::Result<hv::HyperBinaryKind> cdr_of(LispEnv& env, const hv::HyperBinaryKind& value) {
  const hv::Sparkle* pointer = sparkle_of(value);
  if (pointer == nullptr) return expected_sparkle();
  return cdr(env, *pointer);
}

hv::Result<hv::HyperBinaryKind> cleanup(LispEnv& env, const hv::HyperBinaryKind& noisy) {
  HV_ASSIGN_OR_RETURN(auto search, select::NearNeighborSearch::make(std::nullopt, select::with_code(noisy)));
  HV_ASSIGN_OR_RETURN(std::unique_ptr<memory::SubstrateView> view, env.substrate.new_view());
  auto picked = select::best_picked(*view, *search);
  // The best match's id replaces the noisy vector, so a half that was stored comes back as that
  // chunk's exact id.
  if (picked.ok()) return hv::HyperBinaryKind(picked->chunk.id());
  // Only "nothing picked" falls back to the noisy value unchanged; any other search error is
  // returned.
  if (picked.error() == select::nothing_picked()) return noisy;
  return std::move(picked).error();
}

hv::Result<bool> is_atom(LispEnv& env, const hv::HyperBinaryKind& value) {
  const hv::Sparkle* sparkle = sparkle_of(value);
  // A value that is not a Sparkle is always an atom.
  if (sparkle == nullptr) return true;
  // A Sparkle outside the namespace domain is an atom without any lookup.
  if (!(sparkle->domain() == env.namespace_domain)) return true;
  auto cell = lookup_cons(env, *sparkle);
  // Any chunk stored at the pointer makes the value a cons, whatever that chunk holds.
  if (cell.ok()) return false;
  if (nothing_stored(cell.error())) return true;
  return std::move(cell).error();
}

}  // namespace morvenal::lisp
