#include "hv/hv_convert.h"

#include <cstring>
#include <string>

#include "bind/class_spec.h"
#include "bind/convert.h"
#include "bind/error.h"
#include "proto/codec.h"
#include "proto/hyper_binary_proto.h"

namespace morvenal::py {

namespace {

// Whether the qualified name of the object's type is exactly `name`; an unreadable or non-text
// name does not match.
bool type_named(PyObject* object, const char* name) {
  PyTypeObject* type = Py_TYPE(object);
  // A static type's qualified name is its C name after the last dot: compared without making
  // a str object (the common case of str and int arguments).
  if (!(type->tp_flags & Py_TPFLAGS_HEAPTYPE)) return std::strcmp(_PyType_Name(type), name) == 0;
  PyObject* qualname = PyType_GetQualName(type);
  if (qualname == nullptr) {
    PyErr_Clear();
    return false;
  }
  bind::Ref keep = bind::Ref::steal(qualname);
  if (!PyUnicode_Check(qualname)) return false;
  Py_ssize_t size = 0;
  const char* text = PyUnicode_AsUTF8AndSize(qualname, &size);
  if (text == nullptr) {
    PyErr_Clear();
    return false;
  }
  return static_cast<size_t>(size) == std::strlen(name) && std::memcmp(text, name, size) == 0;
}

// An int that fits 64 unsigned bits, or nothing.
std::optional<uint64_t> as_u64(PyObject* object) {
  if (!PyLong_Check(object)) return std::nullopt;
  unsigned long long value = PyLong_AsUnsignedLongLong(object);
  if (value == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
    PyErr_Clear();
    return std::nullopt;
  }
  return value;
}

// A copy of the value of an object of the class of T, unless it is not one or is held
// exclusively.
template <typename T>
std::optional<T> copy_if_instance(PyObject* object) {
  if (!bind::is_instance<T>(object)) return std::nullopt;
  bind::SharedHold hold = bind::SharedHold::try_take(object);
  if (!hold) return std::nullopt;
  return bind::instance_of<T>(object)->value();
}

bool prewired_known(int32_t v) { return (v >= 0 && v <= 14) || v == 16 || v == 17; }

}  // namespace

hv::Pod extract_pod(PyObject* object) {
  if (auto pod = copy_if_instance<hv::Pod>(object)) return std::move(*pod);
  if (type_named(object, "Prewired")) {
    int32_t v = bind::read_int<int32_t>(object, nullptr);
    if (!prewired_known(v)) bind::raise_value_error("invalid Prewired value: " + std::to_string(v));
    return hv::Pod::from_prewired(v);
  }
  if (auto seed = as_u64(object)) return hv::Pod::from_seed(*seed);
  if (PyUnicode_Check(object)) return hv::Pod::from_word(bind::read_str(object, nullptr));
  bind::raise_value_error("expected a Pod, Prewired enum, int, or str for pod argument");
}

hv::Domain extract_domain(PyObject* object) {
  if (auto domain = copy_if_instance<hv::Domain>(object)) return std::move(*domain);
  if (PyTuple_Check(object) && PyTuple_GET_SIZE(object) == 2 && type_named(PyTuple_GET_ITEM(object, 0), "DomainPrefix")) {
    int32_t prefix = bind::read_int<int32_t>(PyTuple_GET_ITEM(object, 0), nullptr);
    std::string_view name = bind::read_str(PyTuple_GET_ITEM(object, 1), nullptr);
    if (prefix < 0 || prefix > 5) bind::raise_value_error("invalid DomainPrefix value: " + std::to_string(prefix));
    return hv::Domain::from_prefix(prefix, name);
  }
  if (auto id = as_u64(object)) return hv::Domain::from_id(*id);
  if (PyUnicode_Check(object)) return hv::Domain::from_name(bind::read_str(object, nullptr));
  bind::raise_value_error("expected a Domain, (DomainPrefix, str) tuple, int, or str for domain argument");
}

hv::Seed128 extract_seed128(PyObject* object) {
  if (auto seed = copy_if_instance<hv::Seed128>(object)) return std::move(*seed);
  if (PyTuple_Check(object) && PyTuple_GET_SIZE(object) == 2) {
    hv::Domain domain = extract_domain(PyTuple_GET_ITEM(object, 0));
    hv::Pod pod = extract_pod(PyTuple_GET_ITEM(object, 1));
    return hv::Seed128{std::move(domain), std::move(pod)};
  }
  bind::raise_value_error("expected a Seed128 or (domain, pod) tuple");
}

hv::HyperBinarySetKind extract_hb_set(PyObject* object) {
  if (auto set = copy_if_instance<hv::UniformSet>(object)) return hv::HyperBinarySetKind(std::move(*set));
  if (auto set = copy_if_instance<hv::WeightedSet>(object)) return hv::HyperBinarySetKind(std::move(*set));
  bind::raise_value_error("expected a UniformSet or WeightedSet");
}

hv::Model model_from_int(int32_t n) {
  auto model = hv::model_from_i32_valid(n);
  if (!model) bind::raise_value_error("invalid model: " + std::to_string(n));
  return *model;
}

namespace {

// Tries the alternatives of the kind variant; an object is an instance of at most one class, so
// the order of tries does not change the outcome. Kinds whose Python class has not been created
// never match. A match is handed to `sink` (under the object's shared hold) and gives true; an
// object of no class, or one held exclusively, gives false.
template <size_t I = 0, typename Sink>
bool put_kind(PyObject* object, Sink&& sink) {
  using Value = hv::HyperBinaryKind::Value;
  if constexpr (I == std::variant_size_v<Value>) {
    return false;
  } else {
    using T = std::variant_alternative_t<I, Value>;
    if (!bind::is_instance<T>(object)) return put_kind<I + 1>(object, std::forward<Sink>(sink));
    bind::SharedHold hold = bind::SharedHold::try_take(object);
    if (!hold) return false;
    sink(bind::instance_of<T>(object)->value());
    return true;
  }
}

}  // namespace

template <typename T>
void HbArg::compose(HbArg& arg) {
  const T& value = *static_cast<const T*>(arg.value_);
  if constexpr (std::is_same_v<T, hv::SparseSegmented>) {
    arg.core_ = &value.raw_core();
  } else if constexpr (std::is_base_of_v<hv::LazyComposite, T>) {
    arg.filled_ = value.lazy().filled();
    arg.core_ = arg.filled_.get();
  } else {
    arg.owned_ = std::make_unique<hv::HvCore>(value.core());
    arg.core_ = arg.owned_.get();
  }
}

// The alternatives of the kind variant in order, as `put_kind` tries them.
template <size_t I>
bool HbArg::take(PyObject* object) {
  using Value = hv::HyperBinaryKind::Value;
  if constexpr (I == std::variant_size_v<Value>) {
    return false;
  } else {
    using T = std::variant_alternative_t<I, Value>;
    if (!bind::is_instance<T>(object)) return take<I + 1>(object);
    hold_ = bind::SharedHold::try_take(object);
    if (!hold_) return false;
    const T& value = bind::instance_of<T>(object)->value();
    value_ = &value;
    model_ = value.model();
    compose_ = &compose<T>;
    hash_ = &hash_of<T>;
    if constexpr (std::is_same_v<T, hv::SparseSegmented>) core_ = &value.raw_core();
    return true;
  }
}

HbArg::HbArg(HbArg&& other) noexcept
    : hold_(std::move(other.hold_)),
      value_(other.value_),
      compose_(other.compose_),
      hash_(other.hash_),
      model_(other.model_),
      core_(other.core_),
      filled_(std::move(other.filled_)),
      owned_(std::move(other.owned_)) {}

void HbArg::read(PyObject* object) {
  if (!take<0>(object)) bind::raise_value_error("expected a HyperBinary type");
}

hv::HyperBinaryKind extract_hb(PyObject* object) {
  std::optional<hv::HyperBinaryKind> kind;
  if (!put_kind(object, [&](const auto& value) { kind.emplace(value); })) {
    bind::raise_value_error("expected a HyperBinary type");
  }
  return std::move(*kind);
}

std::vector<hv::HyperBinaryKind> extract_hb_list(std::span<PyObject* const> items) {
  std::vector<hv::HyperBinaryKind> out;
  out.reserve(items.size());
  // Each value is copied straight into the list.
  for (PyObject* item : items) {
    if (!put_kind(item, [&](const auto& value) { out.emplace_back(value); })) {
      bind::raise_value_error("expected a HyperBinary type");
    }
  }
  return out;
}

std::vector<hv::SparseSegmented> raw_cores(const std::vector<hv::HyperBinaryKind>& kinds) {
  std::vector<hv::SparseSegmented> out;
  out.reserve(kinds.size());
  for (const hv::HyperBinaryKind& kind : kinds) out.emplace_back(kind.core());
  return out;
}

bind::Ref hbk_to_py(hv::HyperBinaryKind kind) {
  return std::visit([](const auto& value) { return bind::wrap(value); }, kind.value());
}

bind::Ref from_proto_bytes(std::span<const uint8_t> data) {
  auto message = proto::decode<proto::HyperBinaryProto>(data);
  if (!message.ok()) bind::raise_value_error("proto decode: " + message.error().message);
  return hbk_to_py(bind::hv_value(hv::HyperBinaryKind::from_proto(message.value())));
}

}  // namespace morvenal::py
