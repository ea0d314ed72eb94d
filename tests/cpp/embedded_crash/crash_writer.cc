// Commits chunks into an existing embedded store, forever, from the commit number given: the
// process the crash test kills. Usage: embedded_crash_writer DIR FIRST_COMMIT
// Gives up after 30 seconds (exit status 3), should nobody kill it.
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "crash_chunks.h"
#include "memory/associative_index.h"
#include "memory/embedded/embedded_substrate.h"

using namespace morvenal;

// Exit statuses are 2 for a wrong argument count, 1 for a failed connect, write, delete or commit,
// and 3 when the deadline passes; the crash test counts any exit as a failure because it expects
// the writer to die by signal.
int main(int argc, char** argv) {
  if (argc != 3) return 2;
  auto connection = memory::embedded::connect(argv[1], {});
  if (!connection.ok()) {
    std::fprintf(stderr, "%s\n", connection.error().to_string().c_str());
    return 1;
  }
  memory::embedded::EmbeddedSubstrate& store = *connection->store;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // FIRST_COMMIT is parsed in base 10, and the loop runs until the process is killed or exits.
  for (uint64_t c = std::strtoull(argv[2], nullptr, 10);; ++c) {
    if (std::chrono::steady_clock::now() > give_up) return 3;
    // Each commit number gets its own mutable view, so that its items, postings and deletions all
    // go through a single commit() call.
    auto view = std::move(*store.new_mutable_view(std::nullopt));
    for (uint32_t j = 0; j < crash::items_in(c); ++j) {
      const auto packed = crash::offsets_of(c, j);
      // The postings are written from offsets_of(c, j), which posting_keys_of rebuilds
      // deterministically, so both the checker and the deletion step below can predict every key.
      hv::Status st = memory::associative_index::impress_offsets(view->index(), *view, memory::IndexKind::Id,
                                                                 crash::kModel, packed, crash::domain_of(c),
                                                                 crash::pod_of(j));
      if (st.ok()) st = view->set(memory::Cell{crash::item_key(c, j), crash::item_value(c, j), 0});
      if (!st.ok()) return 1;
    }
    // Deletes what commit c - 4 wrote by recomputing its keys; for example, commit 7 removes the
    // single item of commit 3 (items_in(3) = 1) together with all of its postings.
    if (crash::deletes_earlier(c)) {
      for (uint32_t j = 0; j < crash::items_in(c - 4); ++j) {
        if (!view->del(memory::SingleCellSelector(crash::item_key(c - 4, j))).ok()) return 1;
        for (std::string& key : crash::posting_keys_of(c - 4, j)) {
          if (!view->del(memory::SingleCellSelector(std::move(key))).ok()) return 1;
        }
      }
    }
    if (!view->commit().ok()) return 1;
  }
}
