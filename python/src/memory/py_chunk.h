// The Python `Chunk` value and the bridge between Python protobuf messages and `Any` values.
//
// A `Chunk` is the Python face of the memory's unit: a code hypervector (the caller's Python
// object itself, shared, never copied), a note and two optional packed messages (extra and
// payload), each kept as a type URL and value bytes. It never changes after construction. Chunks
// read from a store hold a fresh code object of their own.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <optional>
#include <string>
#include <utility>

#include "bind/ref.h"
#include "hv/domain.h"
#include "hv/hyper_binary_kind.h"
#include "hv/pod.h"
#include "memory/chunk.h"
#include "proto/any.h"
#include "proto/chunk.h"

namespace morvenal::py {

struct PyChunk {
  std::string note;
  std::optional<proto::Any> extra;
  std::optional<proto::Any> payload;
  bind::Ref code;

  int traverse(visitproc visit, void* arg) const {
    Py_VISIT(code.get());
    return 0;
  }
  void clear() { code = bind::Ref(); }
};

// The standard type-URL prefix that the protobuf runtime's own packing writes.
inline constexpr std::string_view kTypeUrlPrefix = "type.googleapis.com/";

// Packs a Python protobuf message (None: nothing) as an Any: its `SerializeToString()` bytes under
// the standard prefix followed by `DESCRIPTOR.full_name`. Errors of the message's own methods and
// attribute lookups pass unchanged; serialised data that is no byte sequence, or a full name that
// is no str, is a TypeError.
std::optional<proto::Any> extract_proto_any(PyObject* message);
// A new Python message of the type named after the last "/" of the type URL (the whole URL when
// it has none), looked up in the default symbol database and parsed from the value; None when
// either part is absent. Errors of the protobuf runtime pass unchanged.
bind::Ref any_to_message(const std::optional<proto::Any>& any);
// The chunk's extra as the core Any (copies), or nothing.
std::optional<proto::Any> extra_any(const PyChunk& chunk);
// The domain and pod of a stored vector's seed; a raw SparseSegmented has none (ValueError).
std::pair<hv::Domain, hv::Pod> extract_domain_pod(const hv::HyperBinaryKind& code);
// A chunk message as a Chunk value: HvError for a message the core cannot make a chunk of.
PyChunk proto_chunk_to_pychunk(proto::Chunk message);
// A core chunk as a Chunk value: what `proto_chunk_to_pychunk` makes of the chunk's message, without
// the trip through it (the indexing flags are dropped).
PyChunk pychunk_from_core(memory::Chunk chunk);
// The same, as a new Python `Chunk` object.
bind::Ref proto_chunk_to_py(proto::Chunk message);
// The Python `HvError` exception of a core error.
bind::Ref hv_err(const hv::HvError& error);

}  // namespace morvenal::py
