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
  operands.push_back(value.clone_hb());
  operands.push_back(hv::HyperBinaryKind(role));
  HV_ASSIGN_OR_RETURN(hv::Knot knot, hv::operators::bind_hb(std::move(operands)));
  return hv::HyperBinaryKind(std::move(knot));
}

// The half of the cell under the pointer that `role` names, cleaned up.
hv::Result<hv::HyperBinaryKind> half(LispEnv& env, const hv::Sparkle& pointer, const hv::Sparkle& role) {
  HV_ASSIGN_OR_RETURN(memory::Chunk chunk, lookup_cons(env, pointer));
  HV_ASSIGN_OR_RETURN(hv::Dart released, hv::operators::release(chunk.code, hv::HyperBinaryKind(role)));
  return cleanup(env, hv::HyperBinaryKind(std::move(released)));
}

}  // namespace

hv::HvError expected_sparkle() { return hv::HvError(hv::Code::FailedPrecondition, "expected Sparkle"); }

hv::Result<hv::HyperBinaryKind> cons_parcel(const LispEnv& env, const hv::Seed128& seed, const hv::HyperBinaryKind& car,
                                            const hv::HyperBinaryKind& cdr) {
  std::vector<hv::HyperBinaryKind> knots;
  HV_ASSIGN_OR_RETURN(hv::HyperBinaryKind left, bound_with(car, env.LEFT));
  knots.push_back(std::move(left));
  HV_ASSIGN_OR_RETURN(hv::HyperBinaryKind right, bound_with(cdr, env.RIGHT));
  knots.push_back(std::move(right));
  HV_ASSIGN_OR_RETURN(hv::Parcel parcel, hv::operators::bundle(seed, std::move(knots)));
  return hv::HyperBinaryKind(std::move(parcel));
}

hv::Result<hv::Sparkle> cons(LispEnv& env, const hv::HyperBinaryKind& car, const hv::HyperBinaryKind& cdr) {
  hv::Sparkle pointer = env.fresh_pointer();
  HV_ASSIGN_OR_RETURN(hv::HyperBinaryKind code, cons_parcel(env, pointer.seed128(), car, cdr));
  HV_TRY(env.substrate.write_chunk_and_index(memory::Chunk(std::move(code))));
  return pointer;
}

hv::Result<memory::Chunk> lookup_cons(LispEnv& env, const hv::Sparkle& pointer) {
  HV_ASSIGN_OR_RETURN(std::unique_ptr<memory::SubstrateView> view, env.substrate.new_view());
  return memory::helpers::chunk_if_item_exists(*view, pointer.domain().id, pointer.pod().seed);
}

hv::Result<hv::HyperBinaryKind> car(LispEnv& env, const hv::Sparkle& pointer) { return half(env, pointer, env.LEFT); }

hv::Result<hv::HyperBinaryKind> cdr(LispEnv& env, const hv::Sparkle& pointer) { return half(env, pointer, env.RIGHT); }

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

hv::HyperBinaryKind cleanup(LispEnv& env, const hv::HyperBinaryKind& noisy) {
  auto search = select::NearNeighborSearch::make(std::nullopt, select::with_code(noisy));
  if (!search.ok()) return noisy;
  auto view = env.substrate.new_view();
  if (!view.ok()) return noisy;
  auto picked = select::first_picked(**view, **search);
  if (!picked.ok()) return noisy;
  return hv::HyperBinaryKind(picked->chunk.id());
}

bool is_atom(LispEnv& env, const hv::HyperBinaryKind& value) {
  const hv::Sparkle* sparkle = sparkle_of(value);
  if (sparkle == nullptr) return true;
  if (!(sparkle->domain() == env.namespace_domain)) return true;
  auto view = env.substrate.new_view();
  if (!view.ok()) return true;
  return !memory::helpers::chunk_if_item_exists(**view, sparkle->domain().id, sparkle->pod().seed).ok();
}

}  // namespace morvenal::lisp
