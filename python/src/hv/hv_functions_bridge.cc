// The protobuf bridge, hashing and seed functions of `hv`: hypervectors to and from their
// encoded `HyperBinaryProto` (bytes or objects of the generated Python message module), YAML of
// encoded messages, XXH64 of texts and bytes, seeds, and the process environment as a
// `GlobalEnv` message.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bind/callable.h"
#include "bind/convert.h"
#include "hv/env.h"
#include "base/hash.h"
#include "hv/hb_proto_yaml.h"
#include "hv/svg.h"
#include "hv/hv_convert.h"
#include "hv/hv_functions.h"
#include "hv/hv_module.h"
#include "proto/codec.h"
#include "proto/hyper_binary_proto.h"
#include "proto/identity.h"

namespace morvenal::py {

// Goes through the interpreter's import machinery on every call. After the first load the module
// comes from sys.modules, so callers need not cache it.
bind::Ref import_hv_pb2() { return bind::check(PyImport_ImportModule("morvenal_py.api.v1.hv_pb2")); }

// Runs three steps in a fixed order: look the class up by name on the imported module, call it
// with no arguments to get an empty message, then call its ParseFromString with the encoded bytes.
// Each Python result passes through bind::check before the next step runs.
bind::Ref new_pb2_message(const char* class_name, PyObject* encoded) {
  bind::Ref module = import_hv_pb2();
  bind::Ref cls = bind::check(PyObject_GetAttrString(module.get(), class_name));
  bind::Ref message = bind::check(PyObject_CallNoArgs(cls.get()));
  bind::Ref name = bind::check(PyUnicode_FromString("ParseFromString"));
  // The method name is built as a str object because PyObject_CallMethodOneArg takes the name as
  // an object. ParseFromString's own return value is only checked and then dropped, and the filled
  // message is what is returned.
  bind::check(PyObject_CallMethodOneArg(message.get(), name.get(), encoded));
  return message;
}

namespace {

// The canonical seed of the studio.
constexpr uint64_t kStudioSeed = 0x234F21DCEE345348ULL;

bind::Ref fn_from_proto_bytes(std::span<const uint8_t> data) { return from_proto_bytes(data); }

// obj has no type check: any object whose proto_bytes() returns something the generated class can
// parse is accepted.
bind::Ref fn_to_message(PyObject* obj) {
  // Plain calls into Python, nothing of ours held: `proto_bytes` and the message class may call
  // back into the extension freely.
  bind::Ref encoded = bind::check(PyObject_CallMethod(obj, "proto_bytes", nullptr));
  return new_pb2_message("HyperBinaryProto", encoded.get());
}

// The message is serialised back to bytes and rebuilt through from_proto_bytes, so its class
// follows the hint inside. msg only needs a SerializeToString method.
bind::Ref fn_from_message(PyObject* msg) {
  bind::Ref encoded = bind::check(PyObject_CallMethod(msg, "SerializeToString", nullptr));
  // The span points into `encoded`, which stays alive until the object is built.
  return from_proto_bytes(bind::read_bytes(encoded.get(), nullptr));
}

// A decoding failure raises ValueError with an "invalid proto bytes: " prefix on the decoder's
// message, unlike the bare messages of hv_bare. Only a decoded message reaches the YAML formatter.
std::string fn_format_to_yaml(std::span<const uint8_t> proto_bytes) {
  auto message = proto::decode<proto::HyperBinaryProto>(proto_bytes);
  if (!message.ok()) bind::raise_value_error("invalid proto bytes: " + message.error().message);
  return hv::format_to_yaml(message.value());
}

// The palette is read before the vectors, so a bad palette raises before any vector is converted.
// A None palette leaves shades empty, exactly as an empty sequence does.
std::string fn_render_svg_overlap(bind::VarArgs vectors, PyObject* palette) {
  // The palette is part of argument parsing: a sequence of str (a str itself is refused).
  std::vector<std::string> shades;
  if (palette != Py_None) {
    // items comes from the fast-sequence protocol (a list or tuple), which the unchecked
    // PySequence_Fast_GET_SIZE and GET_ITEM macros below require.
    bind::Ref items = bind::sequence_items(palette, "palette");
    Py_ssize_t n = PySequence_Fast_GET_SIZE(items.get());
    shades.reserve(static_cast<size_t>(n));
    for (Py_ssize_t i = 0; i < n; ++i) {
      shades.emplace_back(bind::read_str(PySequence_Fast_GET_ITEM(items.get(), i), "palette"));
    }
  }
  std::vector<hv::HyperBinaryKind> kinds = extract_hb_list(vectors);
  return hv_bare(hv::svg::render_svg_overlap(kinds, shades));
}

uint64_t fn_hash64_from_string(std::string_view s) { return hv::hash::hash64_from_string(s); }
uint64_t fn_hash64_from_bytes(std::span<const uint8_t> raw) { return hv::hash::hash64_from_bytes(raw); }
uint64_t fn_curr_time_as_seed() { return bind::hv_value(hv::curr_time_as_seed()); }
uint64_t fn_morvenal_studio_seed() { return kStudioSeed; }

// Only rng_hint is set, from the process generator flag cast to its wire integer. The C++ message
// is encoded, wrapped in a bytes object and parsed into a fresh Python GlobalEnv, the same route
// to_message takes.
bind::Ref fn_global_env() {
  proto::GlobalEnv env;
  env.rng_hint = static_cast<int32_t>(hv::env::flag_rng());
  std::string encoded = proto::encode(env);
  bind::Ref bytes = bind::check(PyBytes_FromStringAndSize(encoded.data(), static_cast<Py_ssize_t>(encoded.size())));
  return new_pb2_message("GlobalEnv", bytes.get());
}

// Each docstring starts with "name(signature)\n--\n\n", the form CPython reads as
// __text_signature__, so inspect.signature can report the parameters.
const bind::CatalogEntry kBridgeFunctions{
    hv_catalog(),
    {
        bind::function<&fn_from_proto_bytes>(
            "from_proto_bytes(data)\n--\n\n"
            "Rebuild a hypervector from the bytes of an encoded HyperBinaryProto message. The result's\n"
            "class follows the message's hint."),
        bind::function<&fn_to_message>(
            "to_message(obj)\n--\n\n"
            "Return a new morvenal_py.api.v1.hv_pb2.HyperBinaryProto message holding obj.proto_bytes()."),
        bind::function<&fn_from_message>(
            "from_message(msg)\n--\n\n"
            "Rebuild a hypervector from a protobuf message object (through its SerializeToString)."),
        bind::function<&fn_format_to_yaml>(
            "format_to_yaml(proto_bytes)\n--\n\n"
            "Render the bytes of an encoded HyperBinaryProto message as a YAML document."),
        bind::function<&fn_render_svg_overlap>(
            "render_svg_overlap(*vectors, palette=None)\n--\n\n"
            "Draw all vectors on one SVG grid, vector i in the i-th of red, blue, green, orange,\n"
            "purple, cyan, magenta, brown (repeating); segments where several agree are shaded from\n"
            "palette (a sequence of colour texts; None or empty: #aaa, #888, #666, #444, #333, #222,\n"
            "#000), darker for more vectors."),
        bind::function<&fn_hash64_from_string>(
            "hash64_from_string(s)\n--\n\n"
            "XXH64 (seed 0) of the UTF-8 bytes of s: the hash behind named domains and word pods."),
        bind::function<&fn_hash64_from_bytes>("hash64_from_bytes(raw)\n--\n\nXXH64 (seed 0) of the bytes."),
        bind::function<&fn_curr_time_as_seed>(
            "curr_time_as_seed()\n--\n\nThe wall-clock time since the Unix epoch in nanoseconds."),
        bind::function<&fn_morvenal_studio_seed>(
            "morvenal_studio_seed()\n--\n\nThe canonical 64-bit seed (always the same value)."),
        bind::function<&fn_global_env>(
            "global_env()\n--\n\n"
            "Return a new morvenal_py.api.v1.hv_pb2.GlobalEnv message holding the process default\n"
            "generator kind (chosen once per process from the MORVENAL_RNG environment variable)."),
    },
};

}  // namespace
}  // namespace morvenal::py
