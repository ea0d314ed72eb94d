#include "hv/majority.h"

#include "hv/learner.h"

namespace morvenal::hv {

HvCore majority(Model model, const Seed128& seed, const HyperBinarySet& set) {
  Learner learner = Learner::untrained(model, seed);
  Status bundled = learner.bundle_set(set);
  if (!bundled.ok()) stop("majority of a set of another model");
  return learner.core();
}

}  // namespace morvenal::hv
