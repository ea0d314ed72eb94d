// The pod words written through a Python store's `put`, per domain id. Lives in memory only; never
// saved.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace morvenal::py {

class PodNameRegistry {
 public:
  void add(uint64_t domain_id, std::string word) { words_[domain_id].insert(std::move(word)); }
  // Removes the word; a domain left without words loses its entry.
  void remove(uint64_t domain_id, const std::string& word);
  // The words of a domain in ascending order of their UTF-8 bytes (empty for an unknown domain).
  std::vector<std::string> names(uint64_t domain_id) const;
  void clear() { words_.clear(); }

 private:
  std::unordered_map<uint64_t, std::unordered_set<std::string>> words_;
};

}  // namespace morvenal::py
