/*
 * Computes a set's majority by training one fresh learner on the whole set and returning its core;
 * a refused bundle stops.
 */
#include "hv/majority.h"

#include "hv/kind_tree.h"
#include "hv/learner.h"

namespace morvenal::hv {

HvCore majority(Model model, const Seed128& seed, const HyperBinarySet& set) {
  compose_members(set.members());
  Learner learner = Learner::untrained(model, seed);
  Status bundled = learner.bundle_set(set);
  if (!bundled.ok()) stop("majority of a set of another model");
  return learner.core();
}

}  // namespace morvenal::hv
