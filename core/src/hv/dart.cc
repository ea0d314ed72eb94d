/*
 * Implements Dart, the lazily composed vector tail^-1 x head raised to an exponent. compose_dart
 * keeps shared, immutable ends and a recipe that later composes them, binds the inverse of the
 * tail with the head under the Dart's seed, and applies the exponent. make and from_proto check
 * that both ends share a model before taking this path, power reuses it with a new exponent, and
 * compact and to_proto walk both ends.
 */
#include "hv/dart.h"

#include "hv/hyper_binary_kind.h"
#include "hv/kind_tree.h"
#include "hv/operators.h"
#include "hv/proto_fields.h"
#include "proto/hyper_binary_proto.h"

namespace morvenal::hv {

namespace {

// Wire hint that to_proto writes for every Dart.
constexpr int32_t kDartHint = 9;

}  // namespace

Dart compose_dart(Seed128 seed, HyperBinaryKind tail, HyperBinaryKind head, int32_t exponent) {
  // The model comes from the tail alone; callers check that the head has the same one.
  const Model model = tail.model();
  HvCore metadata = HvCore::metadata(model, seed.domain, seed.pod, exponent);
  // Both the recipe and the Dart hold these pointers, so copies of the Dart and the recipe share
  // one pair of ends.
  auto tail_ptr = std::make_shared<const HyperBinaryKind>(std::move(tail));
  auto head_ptr = std::make_shared<const HyperBinaryKind>(std::move(head));
  auto recipe = [seed, tail_ptr, head_ptr, exponent]() {
    // Both ends must be composed before their cores are read below.
    compose_members(std::span(tail_ptr.get(), 1));
    compose_members(std::span(head_ptr.get(), 1));
    // The inverse of the composed tail: the offsets of the tail powered by -1, without composing
    // the powered tail anew (which would compose its own tail's inverse, and so on down a chain).
    const HvCore operands[2] = {tail_ptr->core().power(-1), head_ptr->core()};
    Result<HvCore> bound = operators::bind(seed.domain, seed.pod, operands);
    // bind refuses ends of different models; make and from_proto check the models first, so
    // reaching this stops the process.
    if (!bound.ok()) stop("dart ends of different models");
    return finish_compose(*bound, exponent);
  };
  return Dart(LazyHvCore::with_recipe(std::move(metadata), std::move(recipe)), std::move(tail_ptr),
              std::move(head_ptr));
}

Result<Dart> Dart::make(Seed128 seed, HyperBinaryKind tail, HyperBinaryKind head) {
  if (tail.model() != head.model()) return make_error(Code::InvalidArgument, "model mismatch");
  return compose_dart(std::move(seed), std::move(tail), std::move(head), 1);
}

Result<Dart> Dart::power(int64_t p) const {
  HV_ASSIGN_OR_RETURN(int32_t q, composite_power_exponent("Dart", exponent(), p));
  // The ends are copied from this Dart into the new one; only the exponent differs.
  return compose_dart(seed128(), *tail_, *head_, q);
}

void Dart::compact() const {
  const Dart* dart = this;
  // A chain of Darts in heads is walked here rather than by recursion.
  for (;;) {
    dart->lazy_.compact();
    dart->tail_->compact();
    // A head that is itself a Dart becomes the next step of the walk; any other head is compacted
    // directly and ends it.
    const Dart* next = dart->head_->get_if<Dart>();
    if (next == nullptr) {
      dart->head_->compact();
      return;
    }
    dart = next;
  }
}

proto::HyperBinaryProto Dart::to_proto() const {
  proto::HyperBinaryProto out = lazy_.metadata().to_base_proto(kDartHint);
  proto::DartPayload& payload = out.dart.emplace();
  payload.tail = tail_->to_proto();
  payload.head = head_->to_proto();
  return out;
}

Result<Dart> Dart::from_proto(const proto::HyperBinaryProto& message) {
  // No model is read from the message here: the Dart's model is the one of its decoded tail.
  Seed128 seed = proto_fields::read_seed(message);
  HV_ASSIGN_OR_RETURN(int32_t exponent, proto_fields::read_exponent(message));
  if (!message.dart) return make_error(Code::FailedPrecondition, "missing dart payload");
  if (!message.dart->tail) return make_error(Code::FailedPrecondition, "missing dart tail");
  if (!message.dart->head) return make_error(Code::FailedPrecondition, "missing dart head");
  HV_ASSIGN_OR_RETURN(HyperBinaryKind tail, HyperBinaryKind::from_proto(*message.dart->tail));
  HV_ASSIGN_OR_RETURN(HyperBinaryKind head, HyperBinaryKind::from_proto(*message.dart->head));
  // The same model test as make, but reported as FailedPrecondition rather than InvalidArgument.
  if (tail.model() != head.model()) return make_error(Code::FailedPrecondition, "model mismatch");
  // The exponent from the message is passed straight to compose_dart instead of through power.
  return compose_dart(std::move(seed), std::move(tail), std::move(head), exponent);
}

std::string Dart::fmt() const { return "🎯{" + tail_->fmt() + "→" + head_->fmt() + "}"; }

}  // namespace morvenal::hv
