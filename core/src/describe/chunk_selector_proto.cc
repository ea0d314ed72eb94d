/*
 * Defines the comparisons and special members of selector records that hold a producer record,
 * here where including chunk_producer_proto.h makes that record complete; the header only declares
 * it.
 */
#include "describe/chunk_selector_proto.h"

#include "describe/chunk_producer_proto.h"

namespace morvenal::describe {

// Defined here, where the nested record types are complete.
bool chunk_selector_proto::Joiner::operator==(const Joiner& other) const { return selectors == other.selectors; }

using chunk_selector_proto::ProducerPicker;
// Every special member is defaulted here rather than in the header, so each copies, moves or
// destroys the boxed producer description with its type complete.
ProducerPicker::ProducerPicker() = default;
ProducerPicker::ProducerPicker(ProducerDescription p) : producer(std::move(p)) {}
ProducerPicker::ProducerPicker(const ProducerPicker&) = default;
ProducerPicker::ProducerPicker(ProducerPicker&&) noexcept = default;
ProducerPicker& ProducerPicker::operator=(const ProducerPicker&) = default;
ProducerPicker& ProducerPicker::operator=(ProducerPicker&&) noexcept = default;
ProducerPicker::~ProducerPicker() = default;

// Two pickers are equal when their boxed producer descriptions compare equal.
bool chunk_selector_proto::ProducerPicker::operator==(const ProducerPicker& other) const {
  return producer == other.producer;
}

}  // namespace morvenal::describe
