/*
 * Keeps a map from domain id to a set of words; remove drops a domain's entry once its set
 * empties, and names copies one domain's set into a sorted vector.
 */
#include "memory/pod_name_registry.h"

#include <algorithm>

namespace morvenal::py {

void PodNameRegistry::remove(uint64_t domain_id, const std::string& word) {
  auto it = words_.find(domain_id);
  if (it == words_.end()) return;
  it->second.erase(word);
  if (it->second.empty()) words_.erase(it);
}

std::vector<std::string> PodNameRegistry::names(uint64_t domain_id) const {
  auto it = words_.find(domain_id);
  if (it == words_.end()) return {};
  std::vector<std::string> out(it->second.begin(), it->second.end());
  std::sort(out.begin(), out.end());  // std::string compares as unsigned bytes
  return out;
}

}  // namespace morvenal::py
