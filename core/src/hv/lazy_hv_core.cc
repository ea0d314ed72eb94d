#include "hv/lazy_hv_core.h"

#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace morvenal::hv {

struct LazyHvCore::TrialState {
  struct Composed {
    LazyHvCore lazy;  // keeps the record, and so the address that names it, alive
    Filled core;
    std::vector<LazyHvCore> asked;  // the cells its recipe asked for, in the order it asked
  };
  // Keyed by the record's address.
  std::unordered_map<const void*, Composed> composed;
  // One list per recipe composing on trial now, the innermost last.
  std::vector<std::vector<LazyHvCore>> asking;
  bool running = false;

  const Composed* find(const LazyHvCore& lazy) const {
    const auto found = composed.find(lazy.identity());
    return found == composed.end() ? nullptr : &found->second;
  }
};

LazyHvCore::TrialState*& LazyHvCore::open_trial() {
  thread_local TrialState* open = nullptr;
  return open;
}

LazyHvCore LazyHvCore::from_core(HvCore core) {
  auto inner = std::make_shared<Inner>();
  inner->metadata = HvCore::metadata(core.model(), core.domain(), core.pod(), core.exponent());
  inner->cell = std::make_shared<const HvCore>(std::move(core));
  return LazyHvCore(std::move(inner));
}

LazyHvCore::Filled LazyHvCore::filled() const {
  Inner& in = *inner_;
  TrialState* trial = open_trial();
  if (trial != nullptr && trial->running && !trial->asking.empty()) trial->asking.back().push_back(*this);
  // One lock for readers and the composing thread: a reader holds it only to copy the pointer,
  // and a thread that finds the cell empty composes under it, so the others wait for that core.
  std::lock_guard guard(in.lock);
  if (in.cell) return in.cell;
  if (in.compose == nullptr) stop("recipe-less empty cell");
  if (trial != nullptr) {
    if (const TrialState::Composed* found = trial->find(*this)) {
      return trial->running ? found->core : take_from_trial(*trial);
    }
    if (trial->running) return compose_on_trial(*trial);
  }
  // A throwing recipe unwinds through the lock guard: the cell stays empty and unpoisoned.
  auto core = std::make_shared<const HvCore>(in.compose(in));
  in.cell = core;
  // The caller keeps its own reference, so a compaction from now on cannot take the core away.
  return core;
}

LazyHvCore::Filled LazyHvCore::compose_on_trial(TrialState& trial) const {
  trial.asking.emplace_back();
  Filled core;
  try {
    core = std::make_shared<const HvCore>(inner_->compose(*inner_));
  } catch (...) {
    trial.asking.pop_back();
    throw;
  }
  std::vector<LazyHvCore> asked = std::move(trial.asking.back());
  trial.asking.pop_back();
  trial.composed.emplace(identity(), TrialState::Composed{*this, core, std::move(asked)});
  return core;
}

LazyHvCore::Filled LazyHvCore::take_from_trial(const TrialState& trial) const {
  // A post-order walk over the cells the recipes asked for, on a work list so that a deeply
  // nested vector takes a small stack: a cell composed on trial is filled after everything its
  // recipe asked for; an empty one that the trial does not hold composes in earnest.
  struct Step {
    const LazyHvCore* lazy;
    const TrialState::Composed* composed;  // set once the cells it asked for are listed
  };
  const TrialState::Composed& mine = *trial.find(*this);
  std::vector<Step> pending;
  std::unordered_set<const void*> seen;
  const auto list_asked = [&](const TrialState::Composed& c) {
    for (auto it = c.asked.rbegin(); it != c.asked.rend(); ++it) pending.push_back({&*it, nullptr});
  };
  list_asked(mine);
  while (!pending.empty()) {
    const Step step = pending.back();
    if (step.composed != nullptr) {
      pending.pop_back();
      Inner& in = *step.lazy->inner_;
      std::lock_guard guard(in.lock);
      if (!in.cell) in.cell = step.composed->core;
      continue;
    }
    if (!seen.insert(step.lazy->identity()).second || step.lazy->is_filled()) {
      pending.pop_back();
      continue;
    }
    if (const TrialState::Composed* found = trial.find(*step.lazy)) {
      pending.back().composed = found;
      list_asked(*found);
      continue;
    }
    pending.pop_back();
    (void)step.lazy->filled();
  }
  inner_->cell = mine.core;
  return mine.core;
}

uint64_t LazyHvCore::hash_of_cell() const {
  Filled core;
  {
    std::lock_guard guard(inner_->lock);
    core = inner_->cell;
  }
  if (!core) return 0;
  // Racing first requests store the same value.
  const uint64_t h = core->stable_hash();
  inner_->known_hash.store(h, std::memory_order_release);
  return h;
}

uint64_t LazyHvCore::stable_hash() const {
  const uint64_t known = inner_->known_hash.load(std::memory_order_acquire);
  if (known != 0) return known;
  const uint64_t h = filled()->stable_hash();
  // A core composed on trial leaves no known hash behind.
  if (!CompositionTrial::running()) inner_->known_hash.store(h, std::memory_order_release);
  return h;
}

void LazyHvCore::compact() const {
  Inner& in = *inner_;
  if (in.compose == nullptr) return;
  // The hash outlives the composed core.
  (void)known_hash();
  std::shared_ptr<const HvCore> dropped;
  {
    std::lock_guard guard(in.lock);
    dropped = std::move(in.cell);
    in.cell.reset();
  }
  // The core is released outside the lock (readers may still hold it).
}

bool LazyHvCore::is_filled() const {
  std::lock_guard guard(inner_->lock);
  return static_cast<bool>(inner_->cell);
}

bool LazyHvCore::is_composed() const {
  if (is_filled()) return true;
  const TrialState* trial = open_trial();
  return trial != nullptr && trial->running && trial->find(*this) != nullptr;
}

CompositionTrial::CompositionTrial() {
  LazyHvCore::TrialState*& open = LazyHvCore::open_trial();
  if (open != nullptr) return;
  own_ = std::make_unique<LazyHvCore::TrialState>();
  open = own_.get();
}

CompositionTrial::~CompositionTrial() {
  if (own_) LazyHvCore::open_trial() = nullptr;
}

void CompositionTrial::run(const std::function<void()>& compose) const {
  LazyHvCore::TrialState& trial = *LazyHvCore::open_trial();
  const bool was_running = trial.running;
  trial.running = true;
  try {
    compose();
  } catch (...) {
    trial.running = was_running;
    throw;
  }
  trial.running = was_running;
}

bool CompositionTrial::running() {
  const LazyHvCore::TrialState* trial = LazyHvCore::open_trial();
  return trial != nullptr && trial->running;
}

}  // namespace morvenal::hv
