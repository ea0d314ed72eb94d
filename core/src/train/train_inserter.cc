/*
 * Inserts a new carriage into a train: a doubly linked chain of Octopus chunks in one domain. The
 * train's sentinel (pod seed 0) keeps the first carriage in its LEFT slot and the last in its
 * RIGHT slot. `train_insert` picks the reference carriage, reads the sentinel, places the payload
 * and works out both neighbours. It then writes the new carriage and rewrites each neighbour's
 * facing link, plus the sentinel when the new carriage becomes an end. `TrainInserter` is the
 * producer form of that call, and `train_appender`/`train_prepender` aim it at a domain's
 * sentinel.
 */
#include "train/train_inserter.h"

#include "base/hash.h"
#include "hv/seed128.h"
#include "memory/helpers.h"
#include "produce/write_chunk.h"
#include "rebuild/deserialize.h"
#include "select/domain_pod_description.h"
#include "train/train_carriage.h"

namespace morvenal::train {

namespace {

// Shorthand for the FailedPrecondition errors raised below.
hv::HvError failed(std::string message) { return hv::HvError(hv::Code::FailedPrecondition, std::move(message)); }

// The value of a slot that must be there, else FailedPrecondition "{owner} missing {name}".
hv::Result<hv::HyperBinaryKind> required_slot(const hv::Octopus& octopus, Slot slot, const char* owner) {
  const hv::HyperBinaryKind* value = slot_value(octopus, slot);
  // The value is copied out, so callers can move it into a rebuilt chunk.
  if (value != nullptr) return *value;
  // The callers in this file ask only for PAYLOAD, LEFT and RIGHT.
  const char* name = slot == Slot::Payload ? "PAYLOAD" : slot == Slot::Left ? "LEFT" : "RIGHT";
  return failed(std::string(owner) + " missing " + name);
}

// A train chunk: an Octopus over the slot keys in slot order, at (domain, pod), with the note and
// extra given, the payload given and both indexing flags false.
hv::Result<memory::Chunk> train_chunk(const hv::Domain& domain, const hv::Pod& pod,
                                      std::vector<hv::HyperBinaryKind> values, std::string note,
                                      std::optional<proto::Any> extra, std::optional<proto::Any> payload) {
  // The Octopus identity is the (domain, pod) seed, so the chunk's id carries that domain and pod.
  // A failing `Octopus::make` is returned as is.
  HV_ASSIGN_OR_RETURN(hv::Octopus code, hv::Octopus::make(hv::Seed128{domain, pod}, train_keys(), std::move(values)));
  memory::Chunk chunk(std::move(code));
  chunk.note = std::move(note);
  chunk.extra = std::move(extra);
  chunk.payload = std::move(payload);
  return chunk;
}

// The reference chunk: the reference selector's first pick, or, when it picks nothing and names a
// train's sentinel, that sentinel (created when absent).
hv::Result<memory::Chunk> pick_reference(memory::SubstrateMutableView& view, const select::ChunkSelector& reference) {
  auto picked = select::first_picked(view, reference);
  if (picked.ok()) return std::move(picked->chunk);
  // Only NotFound leads to the sentinel fallback; any other error is returned.
  if (picked.error().code != hv::Code::NotFound) return std::move(picked).error();
  auto record = reference.to_proto();
  // The fallback is recognised from the reference's own description: a TrainCarriage record
  // without a pod, which TrainCarriage writes for pod seed 0. If describing fails, the original
  // NotFound is returned.
  if (record.ok() && record->hint == describe::selector_hint::kTrainCarriage && record->train_carriage &&
      !record->train_carriage->pod) {
    return read_or_init_sentinel(view, hv::Domain::from_proto(record->train_carriage->domain), view.model());
  }
  return std::move(picked).error();
}

// Where the new carriage sits and what its PAYLOAD slot holds.
struct PayloadPlace {
  // The new carriage's pod in the train's domain, which is also where an AlreadyExists clash is
  // checked.
  hv::Pod pod;
  // Either a link to the payload chunk, or identity when the payload is kept inline in the
  // carriage.
  hv::HyperBinaryKind value;
};

hv::Result<PayloadPlace> place_payload(memory::SubstrateMutableView& view, const produce::Args& args,
                                       const select::ChunkSelector* payload, const hv::HyperBinaryKind& identity) {
  // Exactly one payload source is accepted. Having both or neither fails before anything is read.
  if (payload != nullptr && args.payload) {
    return failed(
        "train: insert got both a payload selector and args.payload; pass None for the selector when using inline "
        "payload");
  }
  if (payload == nullptr && !args.payload) return failed("train: insert requires either a payload selector or args.payload");
  // Inline payload: the pod seed is a 64-bit hash of the payload's value bytes. Two inline
  // payloads with equal values therefore get the same pod, and the second insert into the same
  // train fails with AlreadyExists.
  if (args.payload) return PayloadPlace{hv::Pod::from_seed(hv::hash::hash64_from_string(args.payload->value)), identity};
  // Selected payload: its first pick's id gives both the pod and the PAYLOAD link. So inserting
  // the same payload chunk twice into one train is refused as well.
  HV_ASSIGN_OR_RETURN(select::Picked picked, select::first_picked(view, *payload));
  hv::Sparkle id = picked.chunk.id();
  hv::Pod pod = id.pod();
  return PayloadPlace{std::move(pod), hv::HyperBinaryKind(std::move(id))};
}

// A value taken over as a neighbour link: itself when it is a link, else the identity value.
hv::HyperBinaryKind link_or_identity(const hv::HyperBinaryKind& value, const hv::HyperBinaryKind& identity) {
  // Any neighbour value that is not a link is normalised to identity, the filler for "no
  // neighbour".
  return as_link(value) != nullptr ? value : identity;
}

hv::Result<std::unique_ptr<TrainInserter>> inserter_at_sentinel(const hv::Domain& domain,
                                                                select::ChunkSelectorPtr payload, produce::Args args,
                                                                bool before) {
  // A TrainCarriage with the default pod names the domain's sentinel. If nothing is stored there
  // yet, `pick_reference`'s fallback supplies it during produce.
  return TrainInserter::make(std::move(args), std::make_unique<TrainCarriage>(domain, hv::Pod{}), std::move(payload),
                             before);
}

}  // namespace

hv::Result<std::unique_ptr<TrainInserter>> TrainInserter::make(produce::Args args, select::ChunkSelectorPtr reference,
                                                               select::ChunkSelectorPtr payload, bool before) {
  // A missing payload selector counts as depth 0.
  std::vector<int> depths = {reference->nesting_depth(), payload ? payload->nesting_depth() : 0};
  for (const describe::SelectorDescription* children : {&args.children_begin, &args.children_end}) {
    if (!*children) continue;
    // The children descriptions are rebuilt only to measure their depth, and the rebuilt selectors
    // are then dropped. A description that cannot be rebuilt makes `make` fail.
    HV_ASSIGN_OR_RETURN(select::ChunkSelectorPtr rebuilt, describe::deserialize::to_chunk_selector(**children));
    depths.push_back(rebuilt->nesting_depth());
  }
  HV_ASSIGN_OR_RETURN(select::Depth depth, select::nesting_depth_over(depths));
  return std::make_unique<TrainInserter>(depth, std::move(args), std::move(reference), std::move(payload), before);
}

std::string TrainInserter::fmt() const {
  // An inline payload shows only its type URL; when there is no payload source at all, the text
  // flags it.
  std::string payload = payload_         ? payload_->fmt()
                        : args_.payload ? "inline=<" + args_.payload->type_url + ">"
                                        : std::string("<missing payload>");
  return std::string(before_ ? "TrainInsertBefore(" : "TrainInsertAfter(") + reference_->fmt() + ", " + payload + ")";
}

hv::Result<memory::Chunk> TrainInserter::produce(memory::SubstrateMutableView& view, memory::AssociativeIndex*) const {
  // The associative index is not used.
  return train_insert(view, args_, *reference_, payload_.get(), before_);
}

hv::Result<describe::ChunkProducerProto> TrainInserter::to_proto() const {
  describe::chunk_producer_proto::TrainInserter inserter;
  if (payload_) {
    HV_ASSIGN_OR_RETURN(describe::ChunkSelectorProto payload, payload_->to_proto());
    inserter.payload = std::move(payload);
  }
  HV_ASSIGN_OR_RETURN(describe::ChunkSelectorProto carriage, reference_->to_proto());
  inserter.carriage = std::move(carriage);
  describe::ChunkProducerProto record =
      describe_args(before_ ? describe::producer_hint::kTrainInsertBefore : describe::producer_hint::kTrainInsertAfter);
  (before_ ? record.train_insert_before : record.train_insert_after) = std::move(inserter);
  return record;
}

hv::Result<std::unique_ptr<TrainInserter>> train_appender(const hv::Domain& domain, select::ChunkSelectorPtr payload,
                                                          produce::Args args) {
  // Appending means inserting after the sentinel, next to the carriage its RIGHT slot links, so
  // the new carriage becomes the last one.
  return inserter_at_sentinel(domain, std::move(payload), std::move(args), false);
}

hv::Result<std::unique_ptr<TrainInserter>> train_prepender(const hv::Domain& domain,
                                                           select::ChunkSelectorPtr payload, produce::Args args) {
  // Prepending means inserting before the sentinel, next to the carriage its LEFT slot links, so
  // the new carriage becomes the first one.
  return inserter_at_sentinel(domain, std::move(payload), std::move(args), true);
}

hv::Result<memory::Chunk> train_insert(memory::SubstrateMutableView& view, const produce::Args& args,
                                       const select::ChunkSelector& reference, const select::ChunkSelector* payload,
                                       bool before) {
  const hv::Model model = view.model();
  HV_ASSIGN_OR_RETURN(memory::Chunk ref, pick_reference(view, reference));
  const hv::Sparkle ref_id = ref.id();
  const hv::Domain train_domain = ref_id.domain();
  // Only the sentinel has pod seed 0; any other reference is an ordinary carriage.
  const bool ref_is_sentinel = ref_id.pod().seed == 0;
  const auto* ref_octopus = ref.code.get_if<hv::Octopus>();
  if (ref_octopus == nullptr) return failed("train ref carriage is not an Octopus");

  std::optional<memory::Chunk> read_sentinel;
  // The sentinel is fetched only when the reference is not already the sentinel, which avoids a
  // second read.
  if (!ref_is_sentinel) {
    HV_ASSIGN_OR_RETURN(memory::Chunk chunk, read_or_init_sentinel(view, train_domain, model));
    read_sentinel = std::move(chunk);
  }
  // `sentinel` refers into either `ref` or `read_sentinel`, and both live until the function
  // returns.
  const memory::Chunk& sentinel = ref_is_sentinel ? ref : *read_sentinel;
  const auto* sentinel_octopus = sentinel.code.get_if<hv::Octopus>();
  if (sentinel_octopus == nullptr) return failed("train sentinel is not an Octopus");

  // Identity fills every slot that holds no link and no children bound.
  const hv::HyperBinaryKind identity = identity_value(model);
  HV_ASSIGN_OR_RETURN(PayloadPlace place, place_payload(view, args, payload, identity));

  // The sentinel must have LEFT and RIGHT even in an empty train, because their old values are
  // reused when it is rewritten.
  HV_ASSIGN_OR_RETURN(hv::HyperBinaryKind sentinel_left, required_slot(*sentinel_octopus, Slot::Left, "sentinel"));
  HV_ASSIGN_OR_RETURN(hv::HyperBinaryKind sentinel_right, required_slot(*sentinel_octopus, Slot::Right, "sentinel"));
  hv::HyperBinaryKind left = identity;
  hv::HyperBinaryKind right = identity;
  // Seen from the sentinel there is only one neighbour: the current end on the insert side, or
  // identity when the train is empty.
  if (ref_is_sentinel) {
    (before ? right : left) = link_or_identity(before ? sentinel_left : sentinel_right, identity);
  } else {
    HV_ASSIGN_OR_RETURN(hv::HyperBinaryKind ref_left, required_slot(*ref_octopus, Slot::Left, "ref"));
    HV_ASSIGN_OR_RETURN(hv::HyperBinaryKind ref_right, required_slot(*ref_octopus, Slot::Right, "ref"));
    // Example: inserting after carriage B whose RIGHT links C gives left = B and right = C. If B
    // is last, its RIGHT is no link, so right becomes identity and the new carriage takes B's
    // place as last.
    left = before ? link_or_identity(ref_left, identity) : hv::HyperBinaryKind(ref_id);
    right = before ? hv::HyperBinaryKind(ref_id) : link_or_identity(ref_right, identity);
  }
  // These point into `left` and `right`, which do not change afterwards. A null pointer means the
  // new carriage is the end on that side.
  const hv::Sparkle* left_link = as_link(left);
  const hv::Sparkle* right_link = as_link(right);

  // Unset children bounds become identity. A resolve error stops the insert before the carriage is
  // written.
  HV_ASSIGN_OR_RETURN(hv::HyperBinaryKind children_begin,
                      resolve_optional_chunk_id(view, args.children_begin, identity));
  HV_ASSIGN_OR_RETURN(hv::HyperBinaryKind children_end, resolve_optional_chunk_id(view, args.children_end, identity));

  // The place is checked after all inputs are resolved and before the carriage or any neighbour is
  // written.
  HV_ASSIGN_OR_RETURN(const bool occupied, memory::helpers::item_exists(view, train_domain, place.pod));
  if (occupied) {
    return hv::HvError(hv::Code::AlreadyExists, "train: a carriage already exists at (" +
                                                    place_text(train_domain.id, place.pod.seed) +
                                                    ") — refusing to overwrite");
  }
  // The link that neighbours and the sentinel will hold to the new carriage.
  const hv::HyperBinaryKind new_link(hv::compose_sparkle(model, train_domain, place.pod, 1));
  HV_ASSIGN_OR_RETURN(
      memory::Chunk carriage,
      train_chunk(train_domain, place.pod, {place.value, left, right, std::move(children_begin), std::move(children_end)},
                  args.note, args.extra, args.payload && payload == nullptr ? args.payload : std::nullopt));
  // The carriage is written before anything is relinked to it, so every rewrite points at a chunk
  // that is already stored.
  HV_TRY(produce::write_chunk(view, carriage));

  // The left neighbour's RIGHT slot and the right neighbour's LEFT slot now name the new carriage.
  if (left_link != nullptr) HV_TRY(rewrite_carriage_link(view, *left_link, Slot::Right, new_link, identity));
  if (right_link != nullptr) HV_TRY(rewrite_carriage_link(view, *right_link, Slot::Left, new_link, identity));
  // A side with no neighbour makes the new carriage the train's end there, so that side of the
  // sentinel is replaced. In an empty train both sides are replaced, and LEFT and RIGHT both name
  // the single carriage.
  if (left_link == nullptr || right_link == nullptr) {
    // The rebuilt sentinel keeps identity as PAYLOAD, along with its children slots, note and
    // extra, and it carries no chunk payload.
    HV_ASSIGN_OR_RETURN(
        memory::Chunk rewritten,
        train_chunk(train_domain, hv::Pod{},
                    {identity, left_link == nullptr ? new_link : sentinel_left,
                     right_link == nullptr ? new_link : sentinel_right,
                     slot_or_identity(*sentinel_octopus, static_cast<int32_t>(Slot::ChildrenBegin), identity),
                     slot_or_identity(*sentinel_octopus, static_cast<int32_t>(Slot::ChildrenEnd), identity)},
                    sentinel.note, sentinel.extra, std::nullopt));
    HV_TRY(produce::write_chunk(view, rewritten));
  }
  // The new carriage is returned as written; the rewritten neighbours are not returned.
  return carriage;
}

// Loads the carriage a link names, replaces one neighbour slot with the new link, and writes it
// back at the link's (domain, pod).
hv::Status rewrite_carriage_link(memory::SubstrateMutableView& view, const hv::Sparkle& link, Slot slot,
                                 const hv::HyperBinaryKind& new_link, const hv::HyperBinaryKind& identity) {
  HV_ASSIGN_OR_RETURN(memory::Chunk chunk, follow_link(view, link));
  const auto* octopus = chunk.code.get_if<hv::Octopus>();
  if (octopus == nullptr) return failed("train carriage is not an Octopus");
  // PAYLOAD, LEFT and RIGHT must all be present. A carriage missing any of them fails with
  // FailedPrecondition and is left unwritten.
  HV_ASSIGN_OR_RETURN(hv::HyperBinaryKind payload, required_slot(*octopus, Slot::Payload, "carriage"));
  HV_ASSIGN_OR_RETURN(hv::HyperBinaryKind left, required_slot(*octopus, Slot::Left, "carriage"));
  HV_ASSIGN_OR_RETURN(hv::HyperBinaryKind right, required_slot(*octopus, Slot::Right, "carriage"));
  (slot == Slot::Left ? left : right) = new_link;
  // Everything except the chosen slot is kept: the payload slot, the other neighbour, the children
  // slots, the note, the extra and the chunk payload.
  HV_ASSIGN_OR_RETURN(
      memory::Chunk rewritten,
      train_chunk(link.domain(), link.pod(),
                  {std::move(payload), std::move(left), std::move(right),
                   slot_or_identity(*octopus, static_cast<int32_t>(Slot::ChildrenBegin), identity),
                   slot_or_identity(*octopus, static_cast<int32_t>(Slot::ChildrenEnd), identity)},
                  std::move(chunk.note), std::move(chunk.extra), std::move(chunk.payload)));
  return produce::write_chunk(view, rewritten);
}

}  // namespace morvenal::train
