// The NLP trainer on real parses: sentences per second of the English excerpt (the first 100 of
// its 300 sentences of the Universal Dependencies English Web Treebank, tests/data/ud, so that a
// run takes seconds) trained into each store, beside
// the floor under it measured in the same iteration: the very chunks that training stores, each
// indexed and written through the producers' chunk writer (`index_and_write`), in as many views as
// the trainer commits. The ratio is the trainer's speed over that floor; its inverse is the cost
// of parsing trees, lookups, hashing, composing and pool observations on top of the writes.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "memory/embedded/embedded_substrate.h"
#include "memory/in_memory_substrate.h"
#include "nlp/train_driver.h"
#include "produce/write_chunk.h"
#include "proto/proto_label.h"
#include "select/by_item_key.h"
#include "side_by_side.h"

namespace morvenal::bench {
namespace {

using proto::nlp::FeatsProto;
using proto::nlp::ParseResponse;
using proto::nlp::SentenceProto;
using proto::nlp::TokenProto;

// The number of a label in an enum, 0 when there is none.
int32_t number_of(std::string_view enum_name, std::string_view label) {
  const auto labels = proto::proto_label::enum_labels(enum_name);
  if (!labels) return 0;
  for (const auto& entry : *labels) {
    if (entry.label == label) return entry.value;
  }
  return 0;
}

// The UD features kept in feats: the label equal to the value, or to the feature name before it.
struct Feature {
  const char* name;
  const char* enum_name;
  int32_t FeatsProto::*field;
};
constexpr Feature kFeatures[] = {
    {"Number", "morvenal.nlp.Number.E", &FeatsProto::number},
    {"Person", "morvenal.nlp.Person.E", &FeatsProto::person},
    {"Tense", "morvenal.nlp.Tense.E", &FeatsProto::tense},
    {"VerbForm", "morvenal.nlp.VerbForm.E", &FeatsProto::verb_form},
    {"Mood", "morvenal.nlp.Mood.E", &FeatsProto::mood},
    {"PronType", "morvenal.nlp.PronType.E", &FeatsProto::pron_type},
    {"Definite", "morvenal.nlp.Definite.E", &FeatsProto::definite},
    {"Degree", "morvenal.nlp.Degree.E", &FeatsProto::degree},
    {"Case", "morvenal.nlp.Case.E", &FeatsProto::case_},
    {"NumType", "morvenal.nlp.NumType.E", &FeatsProto::num_type},
    {"NumForm", "morvenal.nlp.NumForm.E", &FeatsProto::num_form},
    {"Gender", "morvenal.nlp.Gender.E", &FeatsProto::gender},
    {"Voice", "morvenal.nlp.Voice.E", &FeatsProto::voice},
    {"Poss", "morvenal.nlp.Possessive.E", &FeatsProto::possessive},
    {"Polarity", "morvenal.nlp.Polarity.E", &FeatsProto::polarity},
    {"Aspect", "morvenal.nlp.Aspect.E", &FeatsProto::aspect},
};

std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> out;
  std::stringstream in(text);
  std::string part;
  while (std::getline(in, part, separator)) out.push_back(part);
  return out;
}

// A plain CoNLL-U reader: one token per integer-ID line (multiword ranges and empty nodes skipped).
ParseResponse read_conllu(const std::filesystem::path& path, int32_t lang) {
  ParseResponse response;
  std::ifstream in(path);
  std::string line;
  SentenceProto sentence;
  auto flush = [&] {
    if (!sentence.tokens.empty()) response.sentences.push_back(std::move(sentence));
    sentence = SentenceProto{};
  };
  while (std::getline(in, line)) {
    if (line.empty()) {
      flush();
      continue;
    }
    if (line[0] == '#') continue;
    const auto cols = split(line, '\t');
    if (cols.size() != 10 || cols[0].find_first_of("-.") != std::string::npos) continue;
    sentence.lang = lang;
    TokenProto token;
    token.this_idx = std::stoi(cols[0]);
    token.head_idx = cols[6] == "_" ? 0 : std::stoi(cols[6]);
    token.text = cols[1];
    token.lemma = cols[2];
    FeatsProto& feats = token.feats.emplace();
    feats.upos = number_of("morvenal.nlp.UniversalPartOfSpeech.E", cols[3]);
    feats.deprel = number_of("morvenal.nlp.DependencyLabel.E", cols[7]);
    if (feats.deprel == 0) feats.deprel = number_of("morvenal.nlp.DependencyLabel.E", split(cols[7], ':')[0]);
    for (const auto& pair : cols[5] == "_" ? std::vector<std::string>{} : split(cols[5], '|')) {
      const auto kv = split(pair, '=');
      if (kv.size() != 2) continue;
      for (const Feature& f : kFeatures) {
        if (kv[0] != f.name) continue;
        const int32_t n = number_of(f.enum_name, kv[1]);
        feats.*f.field = n != 0 ? n : number_of(f.enum_name, kv[0] + kv[1]);
      }
    }
    sentence.tokens.push_back(std::move(token));
  }
  flush();
  return response;
}

constexpr size_t kSentences = 100;

const ParseResponse& english() {
  static const ParseResponse response = [] {
    ParseResponse all = read_conllu(std::filesystem::path(MORVENAL_UD_DIR) / "en_ewt-dev-300.conllu", 1);
    if (all.sentences.size() > kSentences) all.sentences.resize(kSentences);
    return all;
  }();
  return response;
}

// A fresh store of model 1 (embedded stores in a fresh directory, removed afterwards).
std::shared_ptr<memory::Substrate> fresh_store(bool embedded) {
  if (!embedded) return std::shared_ptr<memory::Substrate>(*memory::InMemorySubstrate::create(hv::Model::Model64k8bit, 1, 2));
  static int counter = 0;
  auto dir = std::filesystem::temp_directory_path() / ("nlp_bench_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
  auto store = memory::embedded::create_with(dir.string(), 1, 1, 2, 0, 0, 0);
  if (!store.ok()) std::abort();
  return std::shared_ptr<memory::Substrate>(store->release(), [dir](memory::Substrate* s) {
    delete s;
    std::filesystem::remove_all(dir);
  });
}

// Every chunk stored by the trainer, read back from the store.
std::vector<memory::Chunk> stored_chunks(memory::Substrate& store) {
  auto view = store.new_view(std::nullopt);
  return *select::select_all(**view, select::ByItemKey(std::nullopt, std::nullopt));
}

void BM_TrainEnglish(benchmark::State& state) {
  const bool embedded = state.range(0) != 0;
  const ParseResponse& batch = english();
  // The floor writes the chunks the training stored, in as many views as the trainer commits (one
  // per sentence, one for the trainer's terminals, one for the pool).
  const size_t views = batch.sentences.size() + 2;
  size_t chunk_count = 0;
  SideBySide timing("writes");
  for (auto _ : state) {
    auto trained = fresh_store(embedded);
    auto written = fresh_store(embedded);
    timing.store([&] {
      if (!nlp::train_parse_response(*trained, batch).ok()) std::abort();
    });
    const std::vector<memory::Chunk> chunks = stored_chunks(*trained);
    chunk_count = chunks.size();
    timing.baseline([&] {
      for (size_t v = 0; v < views; ++v) {
        auto view = *written->new_mutable_view(std::nullopt);
        for (size_t i = v; i < chunks.size(); i += views) {
          if (!produce::index_and_write(*view, written->index(), chunks[i], produce::SemanticIndexing::WhenAsked).ok()) {
            std::abort();
          }
        }
        if (!view->commit().ok()) std::abort();
      }
    });
  }
  timing.report(state, static_cast<double>(batch.sentences.size()), "sentences");
  state.counters["chunks"] = static_cast<double>(chunk_count);
}
BENCHMARK(BM_TrainEnglish)->ArgName("embedded")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace morvenal::bench
