// Walks over the vectors that a hypervector holds (composite members, Dart ends, a learner's
// listed observations), written as loops over an explicit work list so that a vector nested as
// deep as callers allow is walked on a small stack, and memoised by vector so that a vector held
// many times is visited once.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <type_traits>
#include <utility>

#include "base/hv_error.h"
#include "hv/hyper_binary_kind.h"

namespace morvenal::hv {

// Calls `visit` on each vector the kind holds directly, in the order of its wire form: the parts
// of a Knot, the members of a Set or Sequence, the pearls of a Parcel, the values of an Octopus,
// the tail then the head of a Dart, the listed observations of a learner. Nothing for raw
// vectors, Sparkles and Cyclones.
template <typename Visit>
void for_each_child(const HyperBinaryKind& kind, Visit&& visit) {
  std::visit(
      [&](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        auto all = [&](std::span<const HyperBinaryKind> list) {
          for (const HyperBinaryKind& k : list) visit(k);
        };
        if constexpr (std::is_same_v<T, Knot>) {
          all(v.parts());
        } else if constexpr (std::is_same_v<T, Set> || std::is_same_v<T, Sequence>) {
          all(v.members().members());
        } else if constexpr (std::is_same_v<T, Parcel>) {
          all(v.pearls().members());
        } else if constexpr (std::is_same_v<T, Octopus>) {
          all(v.values());
        } else if constexpr (std::is_same_v<T, Dart>) {
          visit(v.tail());
          visit(v.head());
        } else if constexpr (std::is_same_v<T, Learner>) {
          all(v.entries());
        }
      },
      kind.value());
}

// One address per vector, shared by all its copies: the shared lazy core of a composed kind,
// else the value's own address.
const void* node_identity(const HyperBinaryKind& kind);

// Composes the members and every vector they hold that is not composed yet, innermost first, so
// that no composition runs inside another. Recipes call it on their inputs before they ask for
// the inputs' cores; then composing a vector nested any number of levels deep takes the stack of
// two compositions.
void compose_members(std::span<const HyperBinaryKind> members);

// Drops the composed cores of the vector and of everything it holds, each shared vector once.
void compact_tree(const HyperBinaryKind& kind);

// Lazy equality (see `HyperBinary::equal_lazy`), each pair of shared vectors compared once.
bool equal_lazy_tree(const HyperBinaryKind& a, const HyperBinaryKind& b);

// The tree forms of vectors (wire bytes, text, YAML) write a held vector once per place it is
// held. What they would take is estimated first, from the expanded tree: each vector's own fields
// and offsets and a share per member; the wire form and YAML are written from a message tree
// built first, a few hundred bytes per vector; YAML also writes a few lines per vector, indented
// by its depth. The estimates bound what writing takes, saturating at UINT64_MAX.
enum class TreeForm { kWire, kText, kYaml };
struct TreeExtent {
  uint32_t depth = 0;       // how many levels of held vectors lie below the roots
  uint64_t text_bytes = 0;  // the estimate of the text
  uint64_t wire_bytes = 0;  // the estimate of the message tree and the wire bytes
  uint64_t yaml_bytes = 0;  // the estimate of the message tree and the YAML document
};
TreeExtent measure_tree(std::span<const HyperBinaryKind> roots);

// The largest tree form written: 1 GiB (the wire form cannot exceed 2 GiB).
inline constexpr uint64_t kTreeFormLimit = uint64_t{1} << 30;
// InvalidArgument "output too large: the written form of this vector would take more than
// 1073741824 bytes" when the form's estimate is above the limit.
Status check_tree_form(const TreeExtent& extent, TreeForm form);

// Runs `body` on a stack large enough for any nesting callers allow (a private stack obtained
// for the call), or directly when the thread already runs on one. An exception thrown by `body`
// reaches the caller unchanged.
void run_on_large_stack(const std::function<void()>& body);
inline constexpr uint32_t kSmallStackDepth = 24;

// Writes a tree form of the roots with `write`, once its size is known to be within the limit
// (the refusal of `check_tree_form` otherwise), on a large stack when the roots nest deeply.
template <typename Write>
auto write_tree_form(TreeForm form, std::span<const HyperBinaryKind> roots, Write&& write)
    -> Result<std::invoke_result_t<Write&>> {
  const TreeExtent extent = measure_tree(roots);
  HV_TRY(check_tree_form(extent, form));
  if (extent.depth <= kSmallStackDepth) return write();
  std::optional<std::invoke_result_t<Write&>> out;
  run_on_large_stack([&] { out.emplace(write()); });
  return std::move(*out);
}

}  // namespace morvenal::hv
