// The `Embedded` class: a persistent store in a directory, opened or created by the constructor.
#include <cstdio>
#include <limits>

#include "bind/unlocked.h"
#include "hv/hv_convert.h"
#include "memory/embedded/embedded_substrate.h"
#include "memory/memory_module.h"
#include "memory/store.h"

namespace morvenal::py {
namespace {

using Members = StoreMembers<EmbeddedStore>;

EmbeddedStore embedded_new(int32_t model_number, std::string path, int64_t gc_interval_secs) {
  const hv::Model model = model_from_int(model_number);
  if (gc_interval_secs < std::numeric_limits<int32_t>::min() || gc_interval_secs > std::numeric_limits<int32_t>::max()) {
    bind::raise_value_error("gc_interval_secs out of range: " + std::to_string(gc_interval_secs));
  }
  // The file system would read the path only up to the first NUL: another path than the one given.
  if (path.find('\0') != std::string::npos) bind::raise_value_error("embedded null byte");
  if (gc_interval_secs <= 0) {
    std::fputs("WARNING: Embedded: gc_interval_secs is 0, background compaction disabled\n", stderr);
    std::fflush(stderr);
  }
  const proto::SubstrateOpt options{static_cast<int32_t>(gc_interval_secs), 0, 0};
  EmbeddedStore store;
  store.model = model;
  store.name = path;
  // Created when nothing exists at the path, else connected to.
  proto::MemoryOpt opt;
  opt.name = path;
  opt.model = model_number;
  opt.substrate_opt = options;
  // Opening can wait for another process (a creator of the directory) and the file system: the
  // other Python threads run meanwhile, and Ctrl-C ends the wait.
  memory::embedded::Connection connection =
      bind::mem_value(bind::without_interpreter_lock([&] { return memory::embedded::open_or_create(path, opt); }));
  store.model = static_cast<hv::Model>(connection.opt.model);
  if (!connection.opt.name.empty()) store.name = std::move(connection.opt.name);
  store.substrate = std::move(connection.store);
  return store;
}

// The registry alone: the stored data is never touched.
void embedded_clear(EmbeddedStore& self) { self.registry.clear(); }

bind::Class<EmbeddedStore> kEmbeddedClass{
    "Embedded",
    "Embedded(model, path, gc_interval_secs=600)\n--\n\n"
    "A persistent store kept in the directory `path`: created there when nothing exists at the\n"
    "path, else opened (the stored model then wins over `model`). A background task compacts\n"
    "the store every gc_interval_secs seconds; 0 or less disables it. Views take no lock, and\n"
    "any number may be open at once. The object is bound to the thread that made it.",
    bind::constructor<&embedded_new>(),
    Members::methods<&embedded_clear>(
        "clear($self)\n--\n\n"
        "Empty the name registry behind names(). The stored data stays: chunks, index postings\n"
        "and raw cells are neither read nor changed."),
    Members::getters("Logical store name (the filesystem path)."),
    {},
    bind::kThreadBound,
};
const bind::CatalogEntry kEmbeddedEntry{memory_catalog(), "Embedded", &bind::type_object<EmbeddedStore>};

}  // namespace
}  // namespace morvenal::py
