// The state of an in-memory store shared by the store object and its views: the committed cells
// (ordinary cells in an ordered map, bare postings in the compact posting structure), the gate
// that guards them, and the index. A view keeps it alive, so a view stays valid when the store
// object is dropped first.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>

#include "hv/model.h"
#include "memory/compact_postings.h"
#include "memory/in_memory_index.h"
#include "memory/key_layout.h"
#include "memory/view_gate.h"

namespace morvenal::memory {

// A stored (or staged) cell without its key.
struct CellEntry {
  std::string value;
  int64_t expiration = 0;
};

// Keys in unsigned byte order; lookups by `std::string_view` need no copy.
using CellMap = std::map<std::string, CellEntry, std::less<>>;
using KeySet = std::set<std::string, std::less<>>;

struct InMemoryState {
  explicit InMemoryState(hv::Model m)
      : model(m),
        index(std::make_shared<InMemoryIndex>(m)),
        // A flat list array for the slots of model 1 (2^16 per band): 1 MiB per band once written.
        postings(model_letter(m).value_or('\0'), slot_bits(m) <= 16 ? slot_bits(m) : 0) {}

  // Stores a committed cell where it belongs (bare postings compactly, everything else in `cells`),
  // replacing whatever the key held.
  void put(CellMap::node_type node);
  // `put` of the bare posting (band 'i' or 'I', word, short id) whose item has `ordinal`, from
  // `postings.ordinal_for`.
  void put_posting(char band_letter, uint32_t word, uint64_t short_id, uint32_t ordinal);
  void erase(std::string_view key);
  void clear();
  // The committed cell under the key, expired or not: a compact posting reads as an empty value
  // with expiration 0. Answers false when the key is absent.
  bool find(std::string_view key, std::string_view& value, int64_t& expiration) const;
  // Whether some ordinary cell begins with the 6-byte posting prefix.
  bool ordinary_under(std::string_view posting_prefix) const {
    return !shared_prefixes.empty() && shared_prefixes.contains(std::string(posting_prefix));
  }

  hv::Model model;
  std::shared_ptr<InMemoryIndex> index;
  // Every committed cell, expired or not, until it is overwritten, deleted or cleared; a key is in
  // exactly one of `cells` and `postings`. Read only while the gate is held shared, changed only
  // while it is held exclusively.
  CellMap cells;
  CompactPostings postings;
  // Ordinary cells per posting prefix of the store they begin with (cells that look like postings
  // but carry a value or an expiration, or have another length).
  std::unordered_map<std::string, uint32_t> shared_prefixes;
  ViewGate gate;

 private:
  void note_ordinary(std::string_view key, int delta);
  // Removes the ordinary cell under a key of posting shape, if there is one.
  void drop_ordinary_posting(std::string_view key);
};

}  // namespace morvenal::memory
