// The majority of a member set: the one way in which Parcels, Sets, Sequences and Octopuses
// bundle several vectors into one.
#pragma once

#include "hv/hv_core.h"
#include "hv/hyper_binary_set.h"
#include "hv/seed128.h"

namespace morvenal::hv {

// A fresh learner of the model under the composite's seed bundles the whole set as one
// observation; its current core is the majority. With two or more members the core carries the
// composite's domain and pod; a single member gives that member's own core. The set must be of the
// model (a programming error otherwise).
HvCore majority(Model model, const Seed128& seed, const HyperBinarySet& set);

}  // namespace morvenal::hv
