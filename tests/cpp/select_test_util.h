// Helpers shared by the selector and producer tests: small chunks, a recording run of a selector,
// and a selector that follows a script.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "hv/sparkle.h"
#include "memory/chunk.h"
#include "select/chunk_selector.h"

namespace morvenal::select::testing {

// A chunk whose code is the Sparkle of (model, named domain, word pod) and whose note is `note`.
inline memory::Chunk named_chunk(const std::string& domain, const std::string& pod, const std::string& note = "",
                                 hv::Model model = hv::Model::Model64k8bit) {
  return memory::Chunk(hv::Sparkle::make(model, hv::Domain::from_name(domain), hv::Pod::from_word(pod)))
      .with_note(note);
}

// Literal chunks noted "c0", "c1", ... in domain "lit".
inline std::vector<memory::Chunk> noted_chunks(int n) {
  std::vector<memory::Chunk> out;
  for (int i = 0; i < n; ++i) out.push_back(named_chunk("lit", "p" + std::to_string(i), "c" + std::to_string(i)));
  return out;
}

// What a selection handed over: the notes and extras, and its result.
struct Picks {
  std::vector<std::string> notes;
  std::vector<std::optional<SelectorExtra>> extras;
  hv::Status status;
};

// Runs the selector; the visitor answers `fail` at the pick numbered `fail_at` (0-based).
inline Picks run(const ChunkSelector& selector, memory::SubstrateView& view, std::optional<size_t> fail_at = std::nullopt,
               hv::HvError fail = hv::HvError(hv::Code::Internal, "visitor failed")) {
  Picks r;
  r.status = selector.select(view, [&](const memory::Chunk& chunk, const SelectorExtra* extra) -> hv::Status {
    r.notes.push_back(chunk.note);
    r.extras.push_back(extra ? std::optional<SelectorExtra>(*extra) : std::nullopt);
    if (fail_at && r.notes.size() == *fail_at + 1) return fail;
    return hv::Status::Ok();
  });
  return r;
}

inline std::optional<SelectorExtra> extra(int32_t idx, uint32_t weight = 0) { return SelectorExtra{idx, weight}; }

// A selector that follows a script: each step picks a chunk (with an extra {step, 7}) or returns an
// error. Unless it swallows stops, it ends at the visitor's first error.
class ScriptedSelector final : public ChunkSelector {
 public:
  using Step = std::variant<memory::Chunk, hv::HvError>;
  explicit ScriptedSelector(std::vector<Step> steps, bool swallows_stop = false)
      : steps_(std::move(steps)), swallows_stop_(swallows_stop) {}

  std::string fmt() const override { return "Scripted"; }
  hv::Status select(memory::SubstrateView&, const Visitor& visitor) const override {
    for (size_t i = 0; i < steps_.size(); ++i) {
      if (const auto* error = std::get_if<hv::HvError>(&steps_[i])) return *error;
      const SelectorExtra e{static_cast<int32_t>(i), 7};
      hv::Status s = visitor(std::get<memory::Chunk>(steps_[i]), &e);
      if (!s.ok() && !swallows_stop_) return s;
    }
    return hv::Status::Ok();
  }
  hv::Result<describe::ChunkSelectorProto> to_proto() const override {
    return hv::HvError(hv::Code::Unimplemented, "scripted");
  }

 private:
  std::vector<Step> steps_;
  bool swallows_stop_;
};

inline void expect_error(const hv::Status& status, hv::Code code, const std::string& message) {
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().code, code);
  EXPECT_EQ(status.error().message, message);
}

template <class T>
void expect_error(const hv::Result<T>& result, hv::Code code, const std::string& message) {
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().code, code);
  EXPECT_EQ(result.error().message, message);
}

}  // namespace morvenal::select::testing
