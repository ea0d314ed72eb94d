/*
 * Implements each store member's steps over a StoreCore: every call opens a fresh read or mutable
 * view of the substrate, runs its reads or writes through it, and raises a failing status as an
 * error through bind::mem_value or bind::mem_check. The writing members, put and del, commit their
 * view and release it before they change the pod-name registry, so a failure at any earlier step
 * leaves the registry as it was. Item keys come from ItemMemoryKey over the store's model, the
 * domain id and the pod seed.
 */
#include "memory/store.h"

#include "hv/hv_convert.h"
#include "hv/sparkle.h"
#include "memory/helpers.h"
#include "memory/item_memory_key.h"
#include "memory/row_column_selector.h"
#include "memory_facade/memory.h"
#include "produce/write_chunk.h"
#include "proto/codec.h"

namespace morvenal::py::store_ops {

namespace {

// Counts the cells a scan delivers, without their values.
class Counter final : public memory::CellConsumer {
 public:
  // Tells the scan that no values are read; each cell adds one to the count, whichever of the two
  // consume paths delivers it.
  bool value_needed() const override { return false; }
  hv::Status consume(memory::Cell) override {
    ++count;
    return hv::Status::Ok();
  }
  hv::Status consume_borrowed(std::string_view, std::string_view, int64_t) override {
    ++count;
    return hv::Status::Ok();
  }
  uint64_t count = 0;
};

// The postings of `put`: the identity (a Sparkle of the store's model) into the id band unless the
// record disables it, the code into the semantic band when asked.
hv::Status impress(const StoreCore& store, memory::SubstrateMutableView& view, const memory::Chunk& record,
                   const hv::Sparkle& id, bool index_code) {
  // HV_TRY returns the first error, so a failed id posting skips the semantic one. The id band
  // posts the Sparkle's own code, converted to a HyperBinaryKind, under `id`; the semantic band
  // posts the record's code under the same `id`.
  memory::AssociativeIndex* index = store.substrate->index();
  if (!record.disable_id_indexing) {
    HV_TRY(memory::associative_index::impress_index(index, view, memory::IndexKind::Id, hv::HyperBinaryKind(id), id));
  }
  if (index_code) HV_TRY(memory::associative_index::impress_index(index, view, memory::IndexKind::Semantic, record.code, id));
  return hv::Status::Ok();
}

// Each call opens a new view, and a failure to open one is raised instead of returned.
std::unique_ptr<memory::SubstrateView> open_read(const StoreCore& store) {
  return bind::mem_value(store.substrate->new_view(std::nullopt));
}
std::unique_ptr<memory::SubstrateMutableView> open_mutable(const StoreCore& store) {
  return bind::mem_value(store.substrate->new_mutable_view(std::nullopt));
}

}  // namespace

ReadViewValue new_view(const StoreCore& store, PyObject* owner) {
  ReadViewValue value;
  value.view = open_read(store);
  // The value keeps a reference to `owner` next to the view it opened.
  value.store = bind::Ref::borrow(owner);
  return value;
}

MutableViewValue new_mutable_view(const StoreCore& store, PyObject* owner) {
  MutableViewValue value;
  value.view = open_mutable(store);
  // Unlike a read view, a mutable view also carries the substrate's index handle from index_arc.
  value.index = store.substrate->index_arc();
  value.store = bind::Ref::borrow(owner);
  return value;
}

void put(StoreCore& store, PyObject* chunk_object, PyObject* enable_semantic_indexing,
         PyObject* disable_id_indexing) {
  bind::expect_instance<PyChunk>(chunk_object, "chunk");
  // The chunk object is held with shared access until put returns.
  bind::SharedHold chunk_hold(chunk_object);
  const bool semantic = bind::read_bool(enable_semantic_indexing, "enable_semantic_indexing");
  const bool no_id = bind::read_bool(disable_id_indexing, "disable_id_indexing");
  const PyChunk& chunk = bind::instance_of<PyChunk>(chunk_object)->value();

  hv::HyperBinaryKind code = extract_hb(chunk.code.get());
  auto [domain, pod] = extract_domain_pod(code);
  // The word is copied out because it is moved into the registry at the end, after the commit.
  std::string word = pod.word;
  const hv::Sparkle id = hv::Sparkle::make(store.model, domain, pod);
  memory::Chunk record(std::move(code));
  record.note = chunk.note;
  record.extra = extra_any(chunk);
  record.disable_id_indexing = no_id;  // the record never asks for semantic indexing: the flag
                                       // only chooses whether the code's postings are written

  auto view = open_mutable(store);
  // The postings are staged first, then the item cell, then the view is committed; any failure
  // raises before the commit and before the registry is touched.
  bind::mem_check(impress(store, *view, record, id, semantic));
  bind::mem_check(produce::write_chunk(*view, record));
  bind::mem_check(view->commit());
  view.reset();
  store.registry.add(domain.id, std::move(word));
}

bind::Ref get(const StoreCore& store, PyObject* domain_object, PyObject* pod_object) {
  const hv::Domain domain = extract_domain(domain_object);
  const hv::Pod pod = extract_pod(pod_object);
  auto view = open_read(store);
  // The pick at exactly (domain, pod), then the chunk stored at the pick's identity (the pick
  // itself when it was read from its identity's cell).
  const std::string key = bind::mem_value(memory::ItemMemoryKey(store.model, domain.id, pod.seed).marshal());
  auto picked = memory::helpers::chunk_if_item_exists(*view, domain.id, pod.seed);
  // Only NotFound becomes ValueError "not found"; any other failed read is raised as an error by
  // mem_value on the next line.
  if (!picked.ok() && picked.error().code == hv::Code::NotFound) bind::raise_value_error("not found");
  memory::Chunk read = bind::mem_value(std::move(picked));
  // The pick is passed together with the item key, so the chunk returned is the one stored at that
  // identity.
  memory::Chunk stored = bind::mem_value(memory::helpers::chunk_at_identity(*view, std::move(read), key));
  view.reset();
  return bind::wrap(pychunk_from_core(std::move(stored)));
}

bool exists(const StoreCore& store, PyObject* domain_object, PyObject* pod_object) {
  const hv::Domain domain = extract_domain(domain_object);
  const hv::Pod pod = extract_pod(pod_object);
  auto view = open_read(store);
  return bind::mem_value(memory::helpers::item_exists(*view, domain, pod));
}

void del(StoreCore& store, PyObject* domain_object, PyObject* pod_object) {
  const hv::Domain domain = extract_domain(domain_object);
  const hv::Pod pod = extract_pod(pod_object);
  auto view = open_mutable(store);
  std::string key = bind::mem_value(memory::ItemMemoryKey(store.model, domain.id, pod.seed).marshal());
  // Only the item cell at the key is deleted; the index postings that put wrote stay in place.
  bind::mem_check(view->del(memory::SingleCellSelector(std::move(key))));
  bind::mem_check(view->commit());
  view.reset();
  // The registry forgets the word after the commit, and only when the deletion and the commit both
  // succeeded.
  store.registry.remove(domain.id, pod.word);
}

std::vector<std::string> names(const StoreCore& store, PyObject* domain_object) {
  return store.registry.names(extract_domain(domain_object).id);
}

std::optional<std::string> note(const StoreCore& store, PyObject* domain_object, PyObject* pod_object) {
  const hv::Domain domain = extract_domain(domain_object);
  const hv::Pod pod = extract_pod(pod_object);
  auto view = open_read(store);
  auto key = memory::ItemMemoryKey(store.model, domain.id, pod.seed).marshal();
  // A key that cannot be marshalled answers None rather than raising an error.
  if (!key.ok()) return std::nullopt;
  // No note where no chunk is stored or the stored value reads as no chunk; a read the store
  // cannot answer is raised, not taken for absence.
  const std::optional<std::string> value = bind::mem_value(view->get(*key));
  if (!value) return std::nullopt;
  auto chunk = memory::helpers::decode_item_chunk(*value);
  // A stored value that does not decode reads as no chunk, so it answers None, as an empty note
  // does.
  if (!chunk.ok() || chunk->note.empty()) return std::nullopt;
  return std::move(chunk->note);
}

uint64_t item_count(const StoreCore& store) {
  auto view = open_read(store);
  Counter counter;
  // A failing scan is raised: a partial count would pass for the whole.
  auto prefix = memory::ItemMemoryKey::prefix_for(store.model);
  // When no prefix can be built, no scan runs and the count stays 0; with three item cells under
  // the prefix, the count is 3.
  if (prefix.ok()) bind::mem_check(view->scan(memory::PrefixSelector(std::move(*prefix)), counter));
  return counter.count;
}

// Computed from the name alone, so two stores with the same name get the same id.
uint64_t store_id(const StoreCore& store) { return memory::store_id_of_name(store.name); }

bind::Ref mem_get(const StoreCore& store, const SelectorHandle& selector) {
  // The selector is only borrowed here, not taken, so the same handle stays usable after mem_get.
  if (!selector.inner) bind::raise_value_error("Selector already consumed");
  std::vector<proto::Chunk> messages = bind::mem_value(memory::memory_get(*store.substrate, *selector.inner));
  bind::Ref list = bind::check(PyList_New(0));
  for (proto::Chunk& message : messages) {
    bind::Ref chunk = proto_chunk_to_py(std::move(message));
    // A failing append raises the Python error that is already set; the chunks converted so far
    // are dropped with the list.
    if (PyList_Append(list.get(), chunk.get()) < 0) bind::throw_error_set();
  }
  return list;
}

bind::Ref mem_set(const StoreCore& store, const ProducerHandle& producer) {
  // The producer is only borrowed here; the produced chunk comes back converted to a Python Chunk.
  if (!producer.inner) bind::raise_value_error("Producer already consumed");
  return proto_chunk_to_py(bind::mem_value(memory::memory_set(*store.substrate, *producer.inner)));
}

}  // namespace morvenal::py::store_ops
