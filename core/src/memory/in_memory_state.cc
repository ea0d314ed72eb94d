/*
 * Keeps each committed key in exactly one place: bare postings in the compact posting structure,
 * every other cell in the ordered map. `shared_prefixes` counts the map cells under each posting
 * prefix, so reads and erasures of a posting-shaped key look in the map only when that count is
 * nonzero.
 */
#include "memory/in_memory_state.h"

namespace morvenal::memory {

void InMemoryState::note_ordinary(std::string_view key, int delta) {
  // Only keys that begin with this store's posting prefix form are counted, since no other key can
  // collide with a compact posting.
  if (!postings.shares_prefix(key)) return;
  const std::string prefix(key.substr(0, kPostingPrefixSize));
  if (delta > 0) {
    ++shared_prefixes[prefix];
  } else if (auto it = shared_prefixes.find(prefix); it != shared_prefixes.end() && --it->second == 0) {
    shared_prefixes.erase(it);
  }
}

void InMemoryState::drop_ordinary_posting(std::string_view key) {
  // An ordinary cell under the key would share its posting prefix.
  if (!ordinary_under(key.substr(0, kPostingPrefixSize))) return;
  if (auto it = cells.find(key); it != cells.end()) {
    note_ordinary(it->first, -1);
    cells.erase(it);
  }
}

void InMemoryState::put(CellMap::node_type node) {
  // A bare posting goes into the compact structure after any ordinary cell under the same key is
  // removed, so the key lives in one place.
  if (postings.holds(node.key(), node.mapped().value, node.mapped().expiration)) {
    drop_ordinary_posting(node.key());
    postings.insert(node.key());
    return;
  }
  // Any other cell first evicts a compact posting under its key. An existing map entry keeps its
  // key and its prefix count and only takes the new value.
  postings.erase(node.key());
  auto placed = cells.insert(std::move(node));
  if (placed.inserted) {
    note_ordinary(placed.position->first, +1);
  } else {
    placed.position->second = std::move(placed.node.mapped());
  }
}

void InMemoryState::put_posting(char band_letter, uint32_t word, uint64_t short_id, uint32_t ordinal) {
  // Building the key is needed only when some ordinary cell shares a posting prefix; otherwise no
  // ordinary cell can sit under it.
  if (!shared_prefixes.empty()) {
    char key[kPostingKeySize];
    key[0] = postings.letter();
    key[1] = band_letter;
    store_be32(key + 2, word);
    store_be64(key + kPostingPrefixSize, short_id);
    drop_ordinary_posting(std::string_view(key, kPostingKeySize));
  }
  postings.insert_ordinal(band_letter, word, ordinal);
}

void InMemoryState::erase(std::string_view key) {
  if (postings.erase(key)) return;
  // A posting-shaped key with no ordinary cell under its prefix can only have lived in the compact
  // structure, so the map is not searched.
  if (postings.shaped(key) && !ordinary_under(key.substr(0, kPostingPrefixSize))) return;
  if (auto it = cells.find(key); it != cells.end()) {
    note_ordinary(it->first, -1);
    cells.erase(it);
  }
}

void InMemoryState::clear() {
  cells.clear();
  postings.clear();
  shared_prefixes.clear();
}

bool InMemoryState::find(std::string_view key, std::string_view& value, int64_t& expiration) const {
  const bool shaped = postings.shaped(key);
  if (shaped && !ordinary_under(key.substr(0, kPostingPrefixSize))) {
    value = {};
    expiration = 0;
    return postings.contains(key);
  }
  if (auto it = cells.find(key); it != cells.end()) {
    value = it->second.value;
    expiration = it->second.expiration;
    return true;
  }
  // Ordinary cells share this prefix, yet the key itself may still be a compact posting.
  if (shaped && postings.contains(key)) {
    value = {};
    expiration = 0;
    return true;
  }
  return false;
}

}  // namespace morvenal::memory
