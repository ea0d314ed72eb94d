/*
 * Builds a LispEnv. It opens an in-memory or embedded store for the model, derives the symbol,
 * namespace and function domains, fixes the special symbols, and registers each of them with both
 * the name maps and the store. Both kinds of constructor validate the index realm first and then
 * go through init; they differ only in the store they open. Cell pointers come from fresh_pointer,
 * which draws a random seed in the namespace domain.
 */
#include "lisp/src/lisp_env.h"

#include <sys/random.h>

#include <cerrno>
#include <utility>

#include "memory/embedded/embedded_substrate.h"
#include "memory/in_memory_substrate.h"
#include "memory/key_layout.h"
#include "proto/enums.h"

namespace morvenal::lisp {

namespace {

// Both store kinds are opened with this one seed pair.
constexpr uint64_t kStoreSeedHigh = 0xCAFE;
constexpr uint64_t kStoreSeedLow = 0xBEEF;
constexpr auto kLispPrefix = static_cast<hv::DomainPrefixValue>(proto::DomainPrefix::Lisp);

hv::Sparkle prewired(hv::Model model, const hv::Domain& domain, proto::Prewired value) {
  return hv::Sparkle::from_prewired(model, domain, static_cast<int32_t>(value));
}

// Opens the store at the path, created when nothing or an empty directory is there (atomically,
// as every creation). A directory holding anything else is refused and left as it was. A store of
// another model than the one asked for is refused: the environment's keys and postings would not
// fit it.
hv::Result<std::unique_ptr<memory::Substrate>> open_embedded(const std::string& path, hv::Model model) {
  HV_ASSIGN_OR_RETURN(memory::embedded::Connection connection,
                      memory::embedded::open_or_create(
                          path, memory::embedded::memory_opt(static_cast<int32_t>(model), kStoreSeedHigh, kStoreSeedLow,
                                                             /*realm=*/0, /*index_ttl_secs=*/0, /*gc_interval_secs=*/0),
                          memory::embedded::EmptyDirectory::kCreateInto));
  // The model recorded in the opened store decides, so an existing store of another model is
  // refused after it is opened.
  const hv::Model stored = static_cast<hv::Model>(connection.opt.model);
  if (stored != model) {
    return hv::HvError(hv::Code::FailedPrecondition, "existing store has model " + hv::model_debug(stored) +
                                                         ", not the requested " + hv::model_debug(model));
  }
  return std::unique_ptr<memory::Substrate>(std::move(connection.store));
}

hv::Result<std::unique_ptr<memory::Substrate>> open_in_memory(hv::Model model) {
  HV_ASSIGN_OR_RETURN(std::unique_ptr<memory::InMemorySubstrate> store,
                      memory::InMemorySubstrate::create(model, kStoreSeedHigh, kStoreSeedLow));
  return std::unique_ptr<memory::Substrate>(std::move(store));
}

// 64 bits from the operating system's cryptographic source.
uint64_t random_seed() {
  uint64_t value = 0;
  auto* bytes = reinterpret_cast<unsigned char*>(&value);
  size_t filled = 0;
  // getrandom may fill fewer bytes than asked, so the loop goes on from where it stopped. EINTR
  // and a zero-byte result retry; any other error calls hv::stop.
  while (filled < sizeof value) {
    const ssize_t got = getrandom(bytes + filled, sizeof value - filled, 0);
    if (got > 0) {
      filled += static_cast<size_t>(got);
    } else if (got < 0 && errno != EINTR) {
      hv::stop("no operating-system randomness");
    }
  }
  return value;
}

}  // namespace

hv::Result<LispEnv> LispEnv::create(hv::Model model) { return new_with_namespace(model, kDefaultNamespace); }

hv::Result<LispEnv> LispEnv::new_with_namespace(hv::Model model, std::string_view ns) {
  // Realm 0 is checked before a store is opened, the same realm the embedded options carry.
  HV_TRY(memory::validate_index_realm(model, 0));
  HV_ASSIGN_OR_RETURN(std::unique_ptr<memory::Substrate> store, open_in_memory(model));
  return init(model, std::move(store), ns);
}

hv::Result<LispEnv> LispEnv::with_embedded(const std::string& path, hv::Model model) {
  return with_embedded_ns(path, model, kDefaultNamespace);
}

hv::Result<LispEnv> LispEnv::with_embedded_ns(const std::string& path, hv::Model model, std::string_view ns) {
  HV_TRY(memory::validate_index_realm(model, 0));
  HV_ASSIGN_OR_RETURN(std::unique_ptr<memory::Substrate> store, open_embedded(path, model));
  return init(model, std::move(store), ns);
}

hv::Result<LispEnv> LispEnv::init(hv::Model model, std::unique_ptr<memory::Substrate> store, std::string_view ns) {
  // The symbol domain does not depend on the namespace, so T, NIL and the other symbols are the
  // same in every namespace. Cells live in the domain named ns, definitions in ns plus ".fn".
  hv::Domain symbol_domain = hv::Domain::from_prefix(kLispPrefix, "sym");
  auto word = [&](std::string_view name) { return hv::Sparkle::from_word(model, symbol_domain, name); };
  LispEnv env{
      .symbol_domain = symbol_domain,
      .namespace_domain = hv::Domain::from_prefix(kLispPrefix, ns),
      .function_domain = hv::Domain::from_prefix(kLispPrefix, std::string(ns) + ".fn"),
      .substrate = LispSubstrate(std::move(store)),
      .T = prewired(model, symbol_domain, proto::Prewired::True),
      .F = prewired(model, symbol_domain, proto::Prewired::False),
      .NIL = prewired(model, symbol_domain, proto::Prewired::Nil),
      .LEFT = prewired(model, symbol_domain, proto::Prewired::Left),
      .RIGHT = prewired(model, symbol_domain, proto::Prewired::Right),
      .QUOTE = word("QUOTE"),
      .ATOM = word("ATOM"),
      .EQ = word("EQ"),
      .CAR = word("CAR"),
      .CDR = word("CDR"),
      .CONS = word("CONS"),
      .COND = word("COND"),
      .LAMBDA = word("LAMBDA"),
      .LABEL = word("LABEL"),
      .DEFINE = word("DEFINE"),
      .symbols = {},
      .names = {},
      .model = model,
  };
  // `symbols` maps each name to its Sparkle, and `names` maps the stable hash back to the name for
  // find_function and eval_define. Writing the symbol stores it among the identities clean-up can
  // return.
  const std::pair<const char*, const hv::Sparkle*> named[] = {
      {"T", &env.T},           {"F", &env.F},       {"NIL", &env.NIL},       {"CAR", &env.CAR},
      {"CDR", &env.CDR},       {"CONS", &env.CONS}, {"EQ", &env.EQ},         {"ATOM", &env.ATOM},
      {"QUOTE", &env.QUOTE},   {"DEFINE", &env.DEFINE}, {"COND", &env.COND}, {"LAMBDA", &env.LAMBDA},
      {"LABEL", &env.LABEL},
  };
  // The first failing write ends init with that error; symbols written before it stay in the
  // store.
  for (const auto& [name, sparkle] : named) HV_TRY(env.register_symbol(name, *sparkle));
  return env;
}

hv::Status LispEnv::register_symbol(const std::string& name, const hv::Sparkle& sparkle) {
  // Registering a name again points it to the new Sparkle.
  symbols.insert_or_assign(name, sparkle);
  names.insert_or_assign(sparkle.stable_hash(), name);
  return substrate.write_chunk_and_index(memory::Chunk(hv::HyperBinaryKind(sparkle)));
}

// Each call draws 64 new random bits; is_atom treats a pointer in this domain as a cell only once
// something is stored under it.
hv::Sparkle LispEnv::fresh_pointer() const { return hv::Sparkle::from_seed(model, namespace_domain, random_seed()); }

}  // namespace morvenal::lisp
