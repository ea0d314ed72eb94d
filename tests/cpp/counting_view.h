// A mutable view that passes everything to another and counts the writes and deletes it stages;
// tests derive from it to change what some calls answer.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "memory/substrate_view.h"

namespace morvenal::memory::testing {

class CountingView : public SubstrateMutableView {
 public:
  explicit CountingView(SubstrateMutableView& inner) : inner_(inner) {}
  int staged = 0;

  std::optional<int32_t> session() const override { return inner_.session(); }
  hv::Result<bool> key_exists(std::string_view key) override { return inner_.key_exists(key); }
  hv::Result<std::optional<std::string>> get(std::string_view key) override { return inner_.get(key); }
  hv::Status scan(const RowColumnSelector& s, CellConsumer& c) override { return inner_.scan(s, c); }
  hv::Model model() const override { return inner_.model(); }
  AssociativeIndex* index() const override { return inner_.index(); }
  void discard() override { inner_.discard(); }
  hv::Status set(Cell cell) override {
    ++staged;
    return inner_.set(std::move(cell));
  }
  hv::Status del(const RowColumnSelector& s) override {
    ++staged;
    return inner_.del(s);
  }
  hv::Status commit() override { return inner_.commit(); }

 private:
  SubstrateMutableView& inner_;
};

}  // namespace morvenal::memory::testing
