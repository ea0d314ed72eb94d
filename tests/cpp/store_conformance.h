// The store-conformance suite: one set of cases that every store (in-memory, embedded) must pass,
// parameterised by a store factory. The cases live in store_conformance.cc; a store's own test file
// instantiates them:
//
//   INSTANTIATE_TEST_SUITE_P(InMemory, StoreConformance, testing::Values(StoreFactory{...}),
//                            store_factory_name);
//
// A test binary that instantiates them must compile store_conformance.cc once.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/hv_error.h"
#include "hv/model.h"
#include "memory/cell.h"
#include "memory/cell_consumer.h"
#include "memory/substrate.h"

namespace morvenal::memory {
// Cells print as hex key, value and expiration in test failures.
void PrintTo(const Cell& cell, std::ostream* os);
}  // namespace morvenal::memory

namespace morvenal::memory::testing {

struct StoreFactory {
  std::string name;
  // A fresh, empty store of the model (1 to 3). The shared pointer's deleter may clean up after
  // the store (a directory, for instance) once the store and every view are gone.
  std::function<hv::Result<std::shared_ptr<Substrate>>(hv::Model)> make;
  // Whether a scan or delete with an empty selector prefix is refused with FailedPrecondition
  // "empty prefix not supported" (the embedded store) instead of walking every key (in-memory).
  bool refuses_empty_prefix = false;
  // Whether scans walk one of two partitions chosen by the selector's prefix (the embedded store):
  // a prefix of at least 2 bytes that begins like a posting key (a model letter, then "i" or "I")
  // walks the postings only, every other prefix walks everything but postings.
  bool scans_one_partition = false;
};

std::string store_factory_name(const ::testing::TestParamInfo<StoreFactory>& info);
inline void PrintTo(const StoreFactory& factory, std::ostream* os) { *os << factory.name; }

// A consumer that records what it is given; it can fail at the n-th cell with a given error.
class RecordingConsumer final : public CellConsumer {
 public:
  explicit RecordingConsumer(bool value_needed = true) : value_needed_(value_needed) {}

  void fail_at(size_t n, hv::HvError error) {
    fail_at_ = n;
    error_ = std::move(error);
  }

  bool value_needed() const override { return value_needed_; }
  hv::Status consume(Cell cell) override { return take(std::move(cell)); }
  hv::Status consume_borrowed(std::string_view key, std::string_view value, int64_t expiration) override {
    return take(Cell{std::string(key), std::string(value), expiration});
  }

  const std::vector<Cell>& cells() const { return cells_; }
  std::vector<std::string> keys() const;

 private:
  hv::Status take(Cell cell);

  bool value_needed_;
  std::optional<size_t> fail_at_;
  hv::HvError error_;
  std::vector<Cell> cells_;
};

class StoreConformance : public ::testing::TestWithParam<StoreFactory> {
 protected:
  std::shared_ptr<Substrate> make_store(hv::Model model = hv::Model::Model64k8bit);
  std::unique_ptr<SubstrateView> read_view(Substrate& store);
  std::unique_ptr<SubstrateMutableView> mutable_view(Substrate& store, std::optional<int32_t> session = std::nullopt);
  // Stages the cells in a fresh mutable view, commits and drops the view.
  void put(Substrate& store, const std::vector<Cell>& cells);
  // Keys (or cells) a scan of the view delivers.
  std::vector<std::string> scan_keys(SubstrateView& view, const RowColumnSelector& selector);
  std::vector<Cell> scan_cells(SubstrateView& view, const RowColumnSelector& selector, bool value_needed = true);
};

}  // namespace morvenal::memory::testing
