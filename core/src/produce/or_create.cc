/*
 * One helper serves both find-or-create entry points: it looks the item key up through a
 * `ByItemKey` selector and, only when that reports NotFound, builds and runs a producer. Producer
 * construction is deferred to a callable, so a stored chunk skips building, including any depth
 * check, entirely. `label` is `terminal_or_create` with a domain name and a word turned into
 * domain and pod.
 */
#include "produce/or_create.h"

#include <optional>
#include <utility>

#include "produce/structure_producers.h"
#include "produce/terminal_producer.h"
#include "select/by_item_key.h"

namespace morvenal::produce::or_create {

namespace {

// The chunk stored at (domain, pod), or nothing when none is.
hv::Result<std::optional<memory::Chunk>> stored_at(memory::SubstrateView& view, const hv::Domain& domain,
                                                   const hv::Pod& pod) {
  select::ByItemKey lookup(domain, pod);
  auto picked = select::first_picked(view, lookup);
  if (picked.ok()) return std::optional<memory::Chunk>(std::move(picked->chunk));
  // NotFound is the only error read as absence; any other lookup error ends the call before a
  // producer is built.
  if (picked.error().code == hv::Code::NotFound) return std::optional<memory::Chunk>();
  return std::move(picked).error();
}

// The stored chunk, or the result of producing what `make_producer` builds.
template <typename MakeProducer>
hv::Result<memory::Chunk> find_or_produce(memory::SubstrateMutableView& view, memory::AssociativeIndex* index,
                                          const hv::Domain& domain, const hv::Pod& pod, MakeProducer make_producer) {
  HV_ASSIGN_OR_RETURN(std::optional<memory::Chunk> found, stored_at(view, domain, pod));
  if (found) return std::move(*found);
  // Construction errors, such as an Octopus composition past the nesting limit, are returned
  // before anything is staged.
  HV_ASSIGN_OR_RETURN(auto producer, make_producer());
  return producer->produce(view, index);
}

}  // namespace

hv::Result<memory::Chunk> octopus_or_create(memory::SubstrateMutableView& view, memory::AssociativeIndex* index,
                                            hv::Domain domain, hv::Pod pod, std::vector<hv::Pod> keys,
                                            select::ChunkSelectorPtr values, Args args) {
  // Captures by reference because the callable runs inside this call; the keys, values and record
  // are moved only when nothing was found.
  return find_or_produce(view, index, domain, pod, [&] {
    return from_key_values(domain, pod, std::move(keys), std::move(values), std::move(args));
  });
}

hv::Result<memory::Chunk> terminal_or_create(memory::SubstrateMutableView& view, memory::AssociativeIndex* index,
                                             hv::Domain domain, hv::Pod pod, Args args) {
  return find_or_produce(view, index, domain, pod, [&]() -> hv::Result<std::unique_ptr<TerminalProducer>> {
    return new_terminal(domain, pod, std::move(args));
  });
}

hv::Result<memory::Chunk> label(memory::SubstrateMutableView& view, memory::AssociativeIndex* index,
                                std::string_view domain_name, std::string_view word) {
  return terminal_or_create(view, index, hv::Domain::from_name(domain_name), hv::Pod::from_word(word), Args());
}

}  // namespace morvenal::produce::or_create
