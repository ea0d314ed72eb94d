/*
 * Builds the two StoreFactory values that the conformance suites are instantiated with. Each
 * `make` lambda returns a new, empty store of the requested model as a shared Substrate. The
 * embedded store's deleter captures a temporary directory, so every store gets its own directory,
 * and that directory outlives the store.
 */
#include "store_factories.h"

#include "memory/embedded/embedded_substrate.h"
#include "memory/in_memory_substrate.h"
#include "temp_dir.h"

namespace morvenal::memory::testing {

StoreFactory in_memory_store_factory() {
  return StoreFactory{
      .name = "InMemory",
      .make = [](hv::Model model) -> hv::Result<std::shared_ptr<Substrate>> {
        HV_ASSIGN_OR_RETURN(auto store, InMemorySubstrate::create(model, 0xCAFE, 0xBEEF));
        return std::shared_ptr<Substrate>(std::move(store));
      },
      .refuses_empty_prefix = false,
  };
}

StoreFactory embedded_store_factory() {
  return StoreFactory{
      .name = "Embedded",
      .make = [](hv::Model model) -> hv::Result<std::shared_ptr<Substrate>> {
        // Held by shared_ptr so the deleter below can keep a copy; if creation fails, the early
        // return drops the only copy and the directory goes at once.
        auto dir = std::make_shared<morvenal::testing::TempDir>();
        HV_ASSIGN_OR_RETURN(auto store,
                            embedded::create_with(dir->sub("db"), static_cast<int32_t>(model), 0xCAFE, 0xBEEF, 0, 0, 0));
        // The directory goes once the store has gone.
        return std::shared_ptr<Substrate>(store.release(), [dir](Substrate* s) mutable {
          delete s;
          dir.reset();
        });
      },
      .refuses_empty_prefix = true,
      .scans_one_partition = true,
  };
}

}  // namespace morvenal::memory::testing
