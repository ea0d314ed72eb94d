// The `LearnerPool` class: a fixed roster of member learners written and read through access
// circles (Python face of `hv::LearnerPool`), and the access-circle function of `hv`.
//
// `init`, `hydrate`, `bundle`, `support` and `read_members` hold the pool exclusively (a read may
// widen a circle); the other methods hold it shared. `hydrate` calls a Python loader once per
// member while the pool is held: a loader that touches the same pool gets the borrow error, and
// a Python error raised on the way (by the loader, or for what it returned) is raised in place of
// the core's Aborted error. Nothing of the core is locked while the loader runs.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "bind/callable.h"
#include "bind/convert.h"
#include "hv/env.h"
#include "hv/learner.h"
#include "hv/learner_pool.h"
#include "hv/hv_convert.h"
#include "hv/hv_family.h"
#include "hv/hv_functions.h"
#include "hv/hv_module.h"
#include "proto/codec.h"
#include "proto/learner_pool_proto.h"

namespace morvenal::py {
namespace {

using hv::LearnerPool;

LearnerPool pool_new(int32_t model, PyObject* member_domain, uint32_t total, uint64_t seed_hi, uint64_t seed_lo) {
  hv::Model m = model_from_int(model);
  hv::Domain d = extract_domain(member_domain);
  return bind::hv_value(LearnerPool::make(m, std::move(d), total, hv::env::flag_rng(), seed_hi, seed_lo));
}

void pool_init(LearnerPool& self) { bind::hv_check(self.init()); }
bool pool_initialized(const LearnerPool& self) { return self.initialized(); }

void pool_bundle(LearnerPool& self, PyObject* data, PyObject* addr, uint64_t multiple) {
  hv::HyperBinaryKind d = extract_hb(data);
  std::optional<hv::HyperBinaryKind> a;
  if (addr != Py_None) a = extract_hb(addr);
  // A member may list the Dart from the address to the data: both ends two levels below it.
  check_nesting(std::span(&d, 1), 2);
  if (a) check_nesting(std::span(&*a, 1), 2);
  bind::hv_check(self.bundle(a ? &*a : nullptr, d, multiple));
}

uint32_t pool_support(LearnerPool& self, PyObject* addr, PyObject* probe) {
  hv::HyperBinaryKind a = extract_hb(addr);
  hv::HyperBinaryKind p = extract_hb(probe);
  hv::AccessCircleRead read = bind::hv_value(self.read(a));
  return bind::hv_value(read.support(p));
}

std::vector<bind::Ref> pool_read_members(LearnerPool& self, PyObject* addr) {
  hv::HyperBinaryKind a = extract_hb(addr);
  // The released vectors are collected first; Python objects are made once the read, which
  // borrows the pool, is gone.
  std::vector<hv::HyperBinaryKind> released;
  {
    hv::AccessCircleRead read = bind::hv_value(self.read(a));
    hv::AccessCircleRead::MemberIter it = read.member_iter();
    while (true) {
      auto next = bind::hv_value(it.next());
      if (!next) break;
      released.push_back(std::move(next->second));
    }
  }
  std::vector<bind::Ref> out;
  out.reserve(released.size());
  for (hv::HyperBinaryKind& kind : released) out.push_back(hbk_to_py(std::move(kind)));
  return out;
}

uint32_t pool_total(const LearnerPool& self) { return self.total(); }
uint32_t pool_base_tau(const LearnerPool& self) { return self.base_tau(); }
uint64_t pool_load(const LearnerPool& self) { return bind::hv_value(self.load()); }
double pool_unique_estimated(const LearnerPool& self) { return self.unique_estimated(); }
int32_t pool_model(const LearnerPool& self) { return static_cast<int32_t>(self.model()); }
hv::Domain pool_member_domain(const LearnerPool& self) { return self.member_domain(); }

std::vector<std::tuple<uint32_t, hv::Learner>> pool_member_iter(const LearnerPool& self) {
  std::vector<std::tuple<uint32_t, hv::Learner>> out;
  if (!self.initialized()) return out;
  const auto& members = self.members();
  for (size_t i = 0; i < members.size(); ++i) {
    if (members[i]) out.emplace_back(static_cast<uint32_t>(i), *members[i]);
  }
  return out;
}

// The wire form holds every listed observation of every member.
bind::Bytes pool_to_proto_bytes(const LearnerPool& self) {
  std::vector<hv::HyperBinaryKind> observed;
  for (const auto& member : self.members()) {
    if (member) observed.insert(observed.end(), member->entries().begin(), member->entries().end());
  }
  return bind::Bytes{tree_form(hv::TreeForm::kWire, observed, [&] { return proto::encode(self.to_proto()); })};
}

LearnerPool pool_from_proto_bytes(std::span<const uint8_t> data) {
  auto message = proto::decode<proto::LearnerPoolProto>(data);
  if (!message.ok()) bind::raise_value_error("proto decode: " + message.error().message);
  return hv_bare(LearnerPool::from_proto(message.value()));
}

// The Python error a loader call left, held aside while the core unwinds its hydration.
class HeldError {
 public:
  HeldError() = default;
  HeldError(const HeldError&) = delete;
  HeldError& operator=(const HeldError&) = delete;
  ~HeldError() { clear(); }
  // Takes the current Python error (one is set).
  void take() {
    clear();
    PyErr_Fetch(&type_, &value_, &traceback_);
  }
  // Sets it again and unwinds to the entry point, if one is held.
  void raise_if_held() {
    if (type_ == nullptr) return;
    PyErr_Restore(std::exchange(type_, nullptr), std::exchange(value_, nullptr), std::exchange(traceback_, nullptr));
    bind::throw_error_set();
  }

 private:
  void clear() {
    Py_CLEAR(type_);
    Py_CLEAR(value_);
    Py_CLEAR(traceback_);
  }
  PyObject* type_ = nullptr;
  PyObject* value_ = nullptr;
  PyObject* traceback_ = nullptr;
};

// One loader call: loader(Domain, Pod) -> None (a blank member) or a Learner (a copy is taken).
// Every Python error is held aside and answered with the core's Aborted error; no C++ exception
// leaves into the core.
hv::Result<std::optional<hv::Learner>> call_loader(PyObject* loader, HeldError& held, const hv::Domain& domain,
                                                   uint64_t pod_seed) {
  try {
    bind::Ref d = bind::wrap(domain);
    bind::Ref p = bind::wrap(hv::Pod::from_seed(pod_seed));
    PyObject* args[] = {d.get(), p.get()};
    PyObject* raw = PyObject_Vectorcall(loader, args, 2, nullptr);
    if (raw == nullptr) {
      held.take();
      return hv::HvError(hv::Code::Aborted, "loader raised");
    }
    bind::Ref result = bind::Ref::steal(raw);
    if (result.get() == Py_None) return std::optional<hv::Learner>();
    try {
      bind::expect_instance<hv::Learner>(result.get(), nullptr);
      bind::SharedHold hold(result.get());
      return std::optional<hv::Learner>(bind::instance_of<hv::Learner>(result.get())->value());
    } catch (const bind::PyErrorSet&) {
      held.take();
      return hv::HvError(hv::Code::Aborted, "loader returned a non-Learner");
    }
  } catch (const bind::PyErrorSet&) {
    held.take();
    return hv::HvError(hv::Code::Aborted, "loader raised");
  } catch (...) {
    bind::set_error_from_current_exception();
    held.take();
    return hv::HvError(hv::Code::Aborted, "loader raised");
  }
}

void pool_hydrate(LearnerPool& self, PyObject* loader) {
  HeldError held;
  hv::Status status = self.hydrate([&](const hv::Domain& domain, uint64_t pod_seed) {
    return call_loader(loader, held, domain, pod_seed);
  });
  held.raise_if_held();
  bind::hv_check(status);
}

std::string pool_repr(const LearnerPool& self) { return self.fmt(); }

uint64_t fn_expected_access_circle_size(uint64_t total, uint32_t tau) {
  return hv::expected_access_circle_size(total, tau);
}

bind::Class<LearnerPool> kLearnerPoolClass{
    "LearnerPool",
    "LearnerPool(model, member_domain, total, seed_hi, seed_lo)\n--\n\n"
    "A fixed roster of total member learners in member_domain, written and read through access\n"
    "circles. seed_hi and seed_lo seed the pool's own generator. Call init() or hydrate(loader)\n"
    "before writing or reading.",
    bind::constructor<&pool_new>(),
    {
        bind::method<&pool_init>("init($self)\n--\n\nFill the roster with blank members (once)."),
        bind::method<&pool_initialized>("initialized($self)\n--\n\nWhether init or hydrate has run."),
        bind::method<&pool_bundle>(
            "bundle($self, data, addr=None, multiple=1)\n--\n\n"
            "Write data under addr (data itself when None) with weight multiple: the Dart from addr\n"
            "to data goes into one member of addr's access circle.\n\n"
            "Writes without an address merge with one another: the Dart from data to itself is the\n"
            "identity vector whatever data is, so such a write coalesces into an entry an earlier one\n"
            "left in the same member, and read_members(data) then finds only that earlier data. Give\n"
            "each write an address of its own to read it back apart."),
        bind::method<&pool_support>(
            "support($self, addr, probe)\n--\n\n"
            "How strongly probe is held under addr: the summed support of the circle's members."),
        bind::method<&pool_read_members>(
            "read_members($self, addr)\n--\n\nThe vectors the members of addr's circle hold under addr."),
        bind::method<&pool_total>("total($self)\n--\n\nThe number of member slots."),
        bind::method<&pool_base_tau>("base_tau($self)\n--\n\nThe access-circle threshold of the roster size."),
        bind::method<&pool_load>("load($self)\n--\n\nThe sum of the member ages."),
        bind::method<&pool_unique_estimated>(
            "unique_estimated($self)\n--\n\nThe summed estimated distinct observations of the trained members."),
        bind::method<&pool_model>("model($self)\n--\n\nThe model number (1 to 5)."),
        bind::method<&pool_member_domain>("member_domain($self)\n--\n\nA copy of the member domain."),
        bind::method<&pool_member_iter>(
            "member_iter($self)\n--\n\n(index, Learner) for every placed member, each Learner a copy."),
        bind::method<&pool_to_proto_bytes>(
            "to_proto_bytes($self)\n--\n\nThe serialized LearnerPoolProto metadata (members are not included)."),
        bind::static_method<&pool_from_proto_bytes>(
            "from_proto_bytes(data)\n--\n\nA pool, not initialized, from serialized LearnerPoolProto metadata."),
        bind::method<&pool_hydrate>(
            "hydrate($self, loader)\n--\n\n"
            "Fill the roster (once) from loader(domain, pod), called per member in roster order; it\n"
            "returns the member's Learner or None for a blank member. The loader's exception\n"
            "propagates unchanged."),
    },
    {bind::repr_slot<&pool_repr>()},
};
const bind::CatalogEntry kLearnerPoolEntry{hv_catalog(), "LearnerPool", &bind::type_object<LearnerPool>};

const bind::CatalogEntry kPoolFunctions{
    hv_catalog(),
    {
        bind::function<&fn_expected_access_circle_size>(
            "expected_access_circle_size(total, tau)\n--\n\n"
            "The expected number of members of a pool of total members in an access circle of\n"
            "threshold tau: total * P(Poisson(1) >= tau), truncated."),
    },
};

}  // namespace
}  // namespace morvenal::py
