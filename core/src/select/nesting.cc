/*
 * Computes and checks a composition's depth from its parts' depths; the initializer-list form only
 * forwards to the span form.
 */
#include "select/nesting.h"

#include <algorithm>
#include <string>

namespace morvenal::select {

hv::Result<Depth> nesting_depth_over(std::span<const int> part_depths) {
  // Starting at 0 gives a kind with no parts depth 1; parts of depths {3, 7} give 8, and 64 passes
  // while 65 is refused.
  int deepest = 0;
  for (int d : part_depths) deepest = std::max(deepest, d);
  const int depth = deepest + 1;
  if (depth > kNestingLimit) {
    return hv::HvError(hv::Code::InvalidArgument, "nesting depth " + std::to_string(depth) + " exceeds the limit of " +
                                                      std::to_string(kNestingLimit) +
                                                      " levels for selectors and producers");
  }
  return Depth(depth);
}

hv::Result<Depth> nesting_depth_over(std::initializer_list<int> part_depths) {
  return nesting_depth_over(std::span<const int>(part_depths.begin(), part_depths.size()));
}

}  // namespace morvenal::select
