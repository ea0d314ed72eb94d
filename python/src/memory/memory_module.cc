/*
 * Assembles the memory submodule from a catalog that entries in other sources fill while they
 * load. The catalog is reached through a function-local static. The fixed name lists below decide
 * which classes and functions must be present and the order in which they are added. Registration
 * first checks the catalog against all four lists, then builds the module, adds the four groups in
 * turn and attaches the module to the parent.
 */
#include "memory/memory_module.h"

#include <algorithm>
#include <array>
#include <iterator>

#include "bind/module_builder.h"

namespace morvenal::py {

namespace {

// The classes that come before the first functions, in registration order.
constexpr const char* kLeadingClasses[] = {
    "InMemory", "Embedded", "SubstrateView", "MutableSubstrateView", "Selector", "Producer", "Chunk",
};
// The selector functions, in registration order.
constexpr const char* kSelectorFunctions[] = {
    "export",
    "by_item_key",
    "by_item_domain",
    "with_sparkle",
    "with_code",
    "range_sel",
    "only_domain",
    "set_members",
    "sequence_member",
    "with_code_modifier",
    "with_id_modifier",
    "tentacle",
    "set_attractor",
    "sequence_attractor",
    "octopus_attractor",
    "sequence_shift_attractor",
    "analogical_reasoner",
    "learner_sampler",
    "nns",
    "similar",
    "joiner",
    "with_chunks",
    "first_picked",
    "load_learner_pool",
    "train_is_empty",
    "lazy_selector_iter",
};
// The classes of lazy iteration.
constexpr const char* kIterationClasses[] = {"SelectorExtra", "SelectorIterator"};
// The producer and train functions, in registration order.
constexpr const char* kProducerFunctions[] = {
    "new_terminal",
    "new_learner",
    "from_set_members",
    "from_sequence_members",
    "from_key_values",
    "new_dart",
    "train_appender",
    "train_prepender",
    "train_insert_after",
    "train_insert_before",
    "train_children",
    "train_next",
    "train_prev",
    "train_forward",
    "train_backward",
    "train_carriage",
    "cluster_updater",
    "semantic_updater",
    "composite_producers",
};
// Pins the total at 7 + 26 + 2 + 19 = 54 names, so adding a name to one list, or dropping one,
// stops the build until this count is changed too.
static_assert(std::size(kLeadingClasses) + std::size(kSelectorFunctions) + std::size(kIterationClasses) +
                  std::size(kProducerFunctions) ==
              54);

// Concatenates two name arrays, all of a followed by all of b, into one std::array of size A + B
// for the completeness check.
template <size_t A, size_t B>
std::array<const char*, A + B> joined(const char* const (&a)[A], const char* const (&b)[B]) {
  std::array<const char*, A + B> out{};
  std::copy(std::begin(a), std::end(a), out.begin());
  std::copy(std::begin(b), std::end(b), out.begin() + A);
  return out;
}

}  // namespace

bind::Catalog& memory_catalog() {
  // Built on first use, so catalog entries defined at namespace scope in other sources can record
  // into it during their own static initialization, whatever the order of initialization across
  // files.
  static bind::Catalog catalog;
  return catalog;
}

void register_memory(PyObject* parent) {
  // Computed once, on the first call, and kept for any later call.
  static const auto all_classes = joined(kLeadingClasses, kIterationClasses);
  static const auto all_functions = joined(kSelectorFunctions, kProducerFunctions);
  const bind::Catalog& catalog = memory_catalog();
  // Runs before the module is made, so a failed check leaves nothing created, attached or entered.
  catalog.check_complete(all_classes, all_functions);
  bind::Ref memory = bind::new_module("morvenal_py.memory");
  catalog.add_classes(memory.get(), kLeadingClasses);
  catalog.add_functions(memory.get(), kSelectorFunctions);
  catalog.add_classes(memory.get(), kIterationClasses);
  catalog.add_functions(memory.get(), kProducerFunctions);
  bind::add_submodule(parent, memory.get(), "morvenal_py.memory");
}

}  // namespace morvenal::py
