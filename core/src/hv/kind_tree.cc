#include "hv/kind_tree.h"

#include <boost/context/fiber.hpp>
#include <boost/context/protected_fixedsize_stack.hpp>

#include <exception>
#include <limits>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace morvenal::hv {

namespace {

// The shared lazy core of the kinds composed from inputs, null for the others.
const LazyHvCore* lazy_of(const HyperBinaryKind& kind) {
  return std::visit(
      [](const auto& v) -> const LazyHvCore* {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_base_of_v<LazyComposite, T>) {
          return &v.lazy();
        } else {
          return nullptr;
        }
      },
      kind.value());
}

bool holds_vectors(const HyperBinaryKind& kind) {
  bool any = false;
  for_each_child(kind, [&](const HyperBinaryKind&) { any = true; });
  return any;
}

// Whether asking for the vector's core would compose something it holds.
bool needs_composing(const HyperBinaryKind& kind) {
  if (!holds_vectors(kind)) return false;
  const LazyHvCore* lazy = lazy_of(kind);
  return lazy == nullptr || !lazy->is_composed();
}

uint64_t saturating_add(uint64_t a, uint64_t b) {
  return a > std::numeric_limits<uint64_t>::max() - b ? std::numeric_limits<uint64_t>::max() : a + b;
}

uint64_t saturating_mul(uint64_t a, uint64_t b) {
  if (a != 0 && b > std::numeric_limits<uint64_t>::max() / a) return std::numeric_limits<uint64_t>::max();
  return a * b;
}

// A post-order walk over the distinct vectors below (and including) the roots, skipping those
// `enter` refuses: `leave` runs on each vector after it ran on everything the vector holds.
template <typename Enter, typename Leave>
void post_order(std::span<const HyperBinaryKind> roots, Enter&& enter, Leave&& leave) {
  struct Step {
    const HyperBinaryKind* kind;
    bool expanded;
  };
  std::vector<Step> pending;
  std::unordered_set<const void*> seen;
  for (const HyperBinaryKind& r : roots) {
    if (enter(r)) pending.push_back({&r, false});
  }
  while (!pending.empty()) {
    const Step step = pending.back();
    if (step.expanded) {
      pending.pop_back();
      leave(*step.kind);
      continue;
    }
    if (!seen.insert(node_identity(*step.kind)).second) {
      pending.pop_back();
      continue;
    }
    pending.back().expanded = true;
    for_each_child(*step.kind, [&](const HyperBinaryKind& child) {
      if (enter(child)) pending.push_back({&child, false});
    });
  }
}

// What a vector takes in the message tree that the wire form and YAML are written from.
constexpr uint64_t kMessageBytes = 512;
// What YAML adds per vector: its lines, and their indentation per level of depth.
constexpr uint64_t kYamlLines = 128;
constexpr uint64_t kYamlIndent = 96;

// The fields and offsets a vector writes itself, apart from what it holds.
uint64_t own_bytes(const HyperBinaryKind& kind) {
  uint64_t bytes = 64 + kind.domain().name.size() + kind.pod().word.size();
  if (const auto* raw = kind.get_if<SparseSegmented>()) bytes += raw->raw_core().offsets().size();
  if (const auto* learner = kind.get_if<Learner>()) {
    if (learner->buffer()) bytes += learner->buffer()->size();
  }
  if (const auto* octopus = kind.get_if<Octopus>()) {
    for (const Pod& key : octopus->keys()) bytes += 64 + key.word.size();
  }
  for_each_child(kind, [&](const HyperBinaryKind&) { bytes += 16; });
  return bytes;
}

}  // namespace

const void* node_identity(const HyperBinaryKind& kind) {
  const LazyHvCore* lazy = lazy_of(kind);
  return lazy != nullptr ? lazy->identity() : static_cast<const void*>(&kind);
}

void compose_members(std::span<const HyperBinaryKind> members) {
  post_order(members, needs_composing, [](const HyperBinaryKind& kind) {
    // A learner listing one entry has that entry's core, composed by now; one listing more
    // caches its replayed core.
    if (const Learner* learner = kind.get_if<Learner>()) {
      if (learner->entries().size() >= 2) (void)learner->view_core();
      return;
    }
    (void)kind.core();
  });
}

void compact_tree(const HyperBinaryKind& kind) {
  post_order(
      std::span(&kind, 1), [](const HyperBinaryKind&) { return true; },
      [](const HyperBinaryKind& k) {
        if (const LazyHvCore* lazy = lazy_of(k)) lazy->compact();
      });
}

namespace {

// The test of a pair before what the two hold is compared: kProvedEqual and kDiffer decide the
// pair, kSame sends the vectors they hold (as many on each side) to be compared pairwise.
MetadataTest shallow_equal(const HyperBinaryKind& a, const HyperBinaryKind& b) {
  const uint64_t mine = a.cached_hash();
  if (mine != 0 && mine == b.cached_hash()) return MetadataTest::kProvedEqual;
  if (a.value().index() != b.value().index()) return MetadataTest::kDiffer;
  const auto decided = [](bool equal) { return equal ? MetadataTest::kProvedEqual : MetadataTest::kDiffer; };
  const auto members = [](bool same_shape) { return same_shape ? MetadataTest::kSame : MetadataTest::kDiffer; };
  return std::visit(
      [&](const auto& x) -> MetadataTest {
        using T = std::decay_t<decltype(x)>;
        const T& y = *b.get_if<T>();
        if constexpr (std::is_same_v<T, SparseSegmented>) {
          return decided(x.model() == y.model() && x.stable_hash() == y.stable_hash());
        } else if constexpr (std::is_same_v<T, Sparkle>) {
          return decided(x.equal_lazy(y));
        } else if constexpr (std::is_same_v<T, Learner>) {
          const std::optional<bool> own = x.equal_lazy_without_entries(y);
          return own ? decided(*own) : MetadataTest::kSame;
        } else {
          const MetadataTest t = metadata_test(x.lazy(), y.lazy());
          if (t != MetadataTest::kSame) return t;
          if constexpr (std::is_same_v<T, Cyclone>) {
            return decided(x.period() == y.period());
          } else if constexpr (std::is_same_v<T, Knot>) {
            return members(x.parts().size() == y.parts().size());
          } else if constexpr (std::is_same_v<T, Set>) {
            return members(x.count() == y.count());
          } else if constexpr (std::is_same_v<T, Sequence>) {
            return members(x.start() == y.start() && x.count() == y.count());
          } else if constexpr (std::is_same_v<T, Parcel>) {
            return members(x.pearls().equal_shape(y.pearls()));
          } else if constexpr (std::is_same_v<T, Octopus>) {
            return members(x.same_keys(y));
          } else {
            static_assert(std::is_same_v<T, Dart>, "every kind needs its lazy equality");
            return MetadataTest::kSame;
          }
        }
      },
      a.value());
}

struct PairHash {
  size_t operator()(const std::pair<const void*, const void*>& p) const {
    return std::hash<const void*>()(p.first) * 31 + std::hash<const void*>()(p.second);
  }
};

}  // namespace

bool equal_lazy_tree(const HyperBinaryKind& a, const HyperBinaryKind& b) {
  switch (shallow_equal(a, b)) {
    case MetadataTest::kProvedEqual: return true;
    case MetadataTest::kDiffer: return false;
    case MetadataTest::kSame: break;
  }
  if (node_identity(a) == node_identity(b)) return true;
  // Pairs still to compare; a pair of vectors that hold others is expanded once. The walk never
  // starts another on this thread, so it reuses the thread's list.
  thread_local std::vector<std::pair<const HyperBinaryKind*, const HyperBinaryKind*>> pending;
  pending.clear();
  std::unordered_set<std::pair<const void*, const void*>, PairHash> expanded;
  const auto push_members = [&](const HyperBinaryKind& x, const HyperBinaryKind& y) {
    const size_t first = pending.size();
    for_each_child(x, [&](const HyperBinaryKind& c) { pending.emplace_back(&c, nullptr); });
    size_t next = first;
    bool same_count = true;
    for_each_child(y, [&](const HyperBinaryKind& c) {
      if (next < pending.size()) {
        pending[next++].second = &c;
      } else {
        same_count = false;
      }
    });
    return same_count && next == pending.size();
  };
  if (!push_members(a, b)) return false;
  while (!pending.empty()) {
    const auto [x, y] = pending.back();
    pending.pop_back();
    switch (shallow_equal(*x, *y)) {
      case MetadataTest::kProvedEqual: continue;
      case MetadataTest::kDiffer: return false;
      case MetadataTest::kSame: break;
    }
    const void* ix = node_identity(*x);
    const void* iy = node_identity(*y);
    if (ix == iy || !expanded.emplace(ix, iy).second) continue;
    if (!push_members(*x, *y)) return false;
  }
  return true;
}

TreeExtent measure_tree(std::span<const HyperBinaryKind> roots) {
  // Per distinct vector: its expanded tree's node count, own bytes, the sum of its nodes' depths
  // below it, and its nesting depth.
  struct Extent {
    uint64_t nodes = 1;
    uint64_t bytes = 0;
    uint64_t depth_sum = 0;
    uint32_t depth = 0;
  };
  const auto add_child = [](Extent& e, const Extent& c) {
    e.nodes = saturating_add(e.nodes, c.nodes);
    e.bytes = saturating_add(e.bytes, c.bytes);
    e.depth_sum = saturating_add(e.depth_sum, saturating_add(c.depth_sum, c.nodes));
    e.depth = std::max(e.depth, c.depth + 1);
  };
  const auto leaf = [](const HyperBinaryKind& k) { return Extent{1, own_bytes(k), 0, 0}; };
  // Roots that hold only vectors holding nothing (the common case) need no walk.
  bool two_levels = false;
  for (const HyperBinaryKind& r : roots) {
    for_each_child(r, [&](const HyperBinaryKind& c) { two_levels = two_levels || holds_vectors(c); });
  }
  std::unordered_map<const void*, Extent> done;
  const auto extent_of = [&](const HyperBinaryKind& kind) {
    Extent e = leaf(kind);
    for_each_child(kind, [&](const HyperBinaryKind& child) {
      const auto found = done.find(node_identity(child));
      add_child(e, found != done.end() ? found->second : leaf(child));
    });
    return e;
  };
  if (two_levels) {
    post_order(roots, holds_vectors, [&](const HyperBinaryKind& kind) { done[node_identity(kind)] = extent_of(kind); });
  }
  TreeExtent out;
  for (const HyperBinaryKind& r : roots) {
    const auto found = done.find(node_identity(r));
    const Extent e = found != done.end() ? found->second : extent_of(r);
    out.depth = std::max(out.depth, e.depth);
    out.text_bytes = saturating_add(out.text_bytes, e.bytes);
    const uint64_t wire = saturating_add(e.bytes, saturating_mul(kMessageBytes, e.nodes));
    out.wire_bytes = saturating_add(out.wire_bytes, wire);
    const uint64_t yaml = saturating_add(saturating_mul(kYamlLines, e.nodes), saturating_mul(kYamlIndent, e.depth_sum));
    out.yaml_bytes = saturating_add(out.yaml_bytes, saturating_add(wire, yaml));
  }
  return out;
}

Status check_tree_form(const TreeExtent& extent, TreeForm form) {
  const uint64_t estimate = form == TreeForm::kText   ? extent.text_bytes
                            : form == TreeForm::kWire ? extent.wire_bytes
                                                      : extent.yaml_bytes;
  if (estimate <= kTreeFormLimit) return Status::Ok();
  return make_error(Code::InvalidArgument, "output too large: the written form of this vector would take more than " +
                                               std::to_string(kTreeFormLimit) + " bytes");
}

namespace {

// Enough for the deepest nesting callers allow; only the pages a walk touches are used.
constexpr size_t kLargeStackBytes = size_t{64} << 20;

thread_local bool on_large_stack = false;

}  // namespace

void run_on_large_stack(const std::function<void()>& body) {
  if (on_large_stack) {
    body();
    return;
  }
  namespace ctx = boost::context;
  std::exception_ptr failure;
  ctx::fiber walk(std::allocator_arg, ctx::protected_fixedsize_stack(kLargeStackBytes),
                  [&](ctx::fiber&& caller) {
                    on_large_stack = true;
                    try {
                      body();
                    } catch (...) {
                      failure = std::current_exception();
                    }
                    on_large_stack = false;
                    return std::move(caller);
                  });
  std::move(walk).resume();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace morvenal::hv
