// The `Chunk` class and the protobuf Any bridge.
#include "memory/py_chunk.h"

#include "base/debug_text.h"
#include "bind/callable.h"
#include "hv/hv_convert.h"
#include "hv/sparkle.h"
#include "memory/byte_args.h"
#include "memory/memory_module.h"

namespace morvenal::py {

namespace {

// Calls `object.name()` (a method without arguments).
bind::Ref call_method(PyObject* object, const char* name) {
  // Fetches the attribute, then calls it with no arguments; bind::check turns a null from either
  // step into the raised Python error.
  bind::Ref method = bind::check(PyObject_GetAttrString(object, name));
  return bind::check(PyObject_CallNoArgs(method.get()));
}

std::string full_name_of(PyObject* message) {
  // Reads DESCRIPTOR.full_name, the message type's full name, and rejects a non-str value with a
  // TypeError before reading it.
  bind::Ref descriptor = bind::check(PyObject_GetAttrString(message, "DESCRIPTOR"));
  bind::Ref full_name = bind::check(PyObject_GetAttrString(descriptor.get(), "full_name"));
  if (!PyUnicode_Check(full_name.get())) {
    bind::raise_wrong_type(full_name.get(), nullptr, "str for the message's DESCRIPTOR.full_name");
  }
  return std::string(bind::read_str(full_name.get(), nullptr));
}

// The message name of a type URL: the text after its last "/", or the whole URL without one.
std::string_view message_name(std::string_view type_url) {
  // For example, type.googleapis.com/pkg.Msg gives pkg.Msg, and pkg.Msg comes back unchanged.
  const size_t slash = type_url.rfind('/');
  return slash == std::string_view::npos ? type_url : type_url.substr(slash + 1);
}

}  // namespace

std::optional<proto::Any> extract_proto_any(PyObject* message) {
  // nullptr stands for an omitted argument; both it and None give no Any.
  if (message == nullptr || message == Py_None) return std::nullopt;
  // Serialising runs before the name is read, so the descriptor of a message that fails to
  // serialise is never consulted.
  bind::Ref serialised = call_method(message, "SerializeToString");
  std::string value = read_byte_string(serialised.get(), nullptr);
  std::string type_url = std::string(kTypeUrlPrefix) + full_name_of(message);
  return proto::Any{std::move(type_url), std::move(value)};
}

bind::Ref any_to_message(const std::optional<proto::Any>& any) {
  if (!any) return bind::Ref::borrow(Py_None);
  // The module is imported and the default database is looked up on every call. Only the text
  // after the last slash is used, so the URL prefix is not checked.
  bind::Ref database_module = bind::check(PyImport_ImportModule("google.protobuf.symbol_database"));
  bind::Ref database = call_method(database_module.get(), "Default");
  const std::string_view name = message_name(any->type_url);
  bind::Ref name_object = bind::check(bind::str_to_py(name));
  bind::Ref get_symbol = bind::check(PyObject_GetAttrString(database.get(), "GetSymbol"));
  bind::Ref message_class = bind::check(PyObject_CallOneArg(get_symbol.get(), name_object.get()));
  // The message class is instantiated empty and then filled by ParseFromString; that call's return
  // value is discarded, and the filled message is returned.
  bind::Ref message = bind::check(PyObject_CallNoArgs(message_class.get()));
  bind::Ref data = bind::check(
      PyBytes_FromStringAndSize(any->value.data(), static_cast<Py_ssize_t>(any->value.size())));
  bind::Ref parse = bind::check(PyObject_GetAttrString(message.get(), "ParseFromString"));
  bind::check(PyObject_CallOneArg(parse.get(), data.get()));
  return message;
}

std::optional<proto::Any> extra_any(const PyChunk& chunk) { return chunk.extra; }

std::pair<hv::Domain, hv::Pod> extract_domain_pod(const hv::HyperBinaryKind& code) {
  // Only SparseSegmented is rejected; every other kind answers domain() and pod().
  if (code.holds<hv::SparseSegmented>()) {
    bind::raise_value_error(
        "SparseSegmented has no domain/pod \xE2\x80\x94 cannot be stored directly; wrap it in a composite (Set, "
        "Knot, etc.) first");
  }
  return {code.domain(), code.pod()};
}

PyChunk proto_chunk_to_pychunk(proto::Chunk message) {
  // from_proto builds the core chunk and pychunk_from_core then makes the Python value, so both
  // entry points share one conversion.
  return pychunk_from_core(bind::mem_value(memory::Chunk::from_proto(message)));
}

PyChunk pychunk_from_core(memory::Chunk chunk) {
  PyChunk out;
  // The code becomes a new Python object through hbk_to_py, so a chunk made here shares its code
  // with no caller; note, extra and payload are moved across.
  out.code = hbk_to_py(std::move(chunk.code));
  out.note = std::move(chunk.note);
  out.extra = std::move(chunk.extra);
  out.payload = std::move(chunk.payload);
  return out;
}

bind::Ref proto_chunk_to_py(proto::Chunk message) { return bind::wrap(proto_chunk_to_pychunk(std::move(message))); }

bind::Ref hv_err(const hv::HvError& error) { return bind::to_py_hv_err(error); }

namespace {

// ---- the Python class ----------------------------------------------------------------------

PyChunk chunk_new(PyObject* code, PyObject* note, PyObject* extra) {
  PyChunk chunk;
  // The note is read first, so a non-str note fails before the code is checked; None leaves the
  // note empty.
  if (note != Py_None) chunk.note = std::string(bind::read_str(note, "note"));
  extract_hb(code);  // checks the code; the chunk keeps the object itself
  // The extra is packed after the code check, so a bad code is reported before any protobuf method
  // runs; the borrowed code reference is stored last.
  chunk.extra = extract_proto_any(extra);
  chunk.code = bind::Ref::borrow(code);
  return chunk;
}

bind::Ref chunk_id(const PyChunk& self) {
  // The code is converted again on every access. The id is a Sparkle made from the code's model,
  // domain and pod, so two chunks whose codes share these three have equal ids.
  const hv::HyperBinaryKind code = extract_hb(self.code.get());
  return hbk_to_py(hv::Sparkle::make(code.model(), code.domain(), code.pod()));
}
// Returns the stored object itself, not a copy.
bind::Ref chunk_code(const PyChunk& self) { return self.code; }
std::string chunk_note(const PyChunk& self) { return self.note; }

std::optional<bind::Bytes> bytes_of(const std::optional<proto::Any>& any) {
  // Only the value bytes are exposed; the type URL stays inside the chunk, where the *_message
  // methods use it.
  if (!any) return std::nullopt;
  return bind::Bytes{any->value};
}
std::optional<bind::Bytes> chunk_extra(const PyChunk& self) { return bytes_of(self.extra); }
std::optional<bind::Bytes> chunk_payload(const PyChunk& self) { return bytes_of(self.payload); }
bind::Ref chunk_extra_message(const PyChunk& self) { return any_to_message(self.extra); }
bind::Ref chunk_payload_message(const PyChunk& self) { return any_to_message(self.payload); }

std::string text_of(PyObject* object, PyObject* (*render)(PyObject*)) {
  // render is PyObject_Str for the str form and PyObject_Repr for the repr form of the code.
  bind::Ref text = bind::check(render(object));
  return std::string(bind::read_str(text.get(), nullptr));
}

std::string extra_text(const PyChunk& self) {
  // Shows only the size, e.g. a 12-byte extra prints as 12 bytes; the payload appears in neither
  // str nor repr.
  return self.extra ? std::to_string(self.extra->value.size()) + " bytes" : "None";
}

std::string chunk_str(const PyChunk& self) {
  return "Chunk(code=" + text_of(self.code.get(), PyObject_Str) + ", note=" + hv::debug_text::quoted(self.note) +
         ", extra=" + extra_text(self) + ")";
}
// Same fields as chunk_str, laid out one per line, with the code's repr in place of its str.
std::string chunk_repr(const PyChunk& self) {
  return "Chunk(\n  code=" + text_of(self.code.get(), PyObject_Repr) + ",\n  note=" +
         hv::debug_text::quoted(self.note) + ",\n  extra=" + extra_text(self) + "\n)";
}

bind::Class<PyChunk> kChunkClass{
    "Chunk",
    "Chunk(code, note=None, extra=None)\n--\n\n"
    "A chunk of the associative memory: a code hypervector, a note and optional protobuf values.\n\n"
    "`code` is any hypervector object and is kept as given (not copied); `note` is a str; `extra`\n"
    "is a protobuf message, packed when the chunk is made. A chunk never changes; its identity\n"
    "is derived from the code's domain and pod.",
    bind::constructor<&chunk_new>(),
    {
        bind::method<&chunk_extra_message>(
            "extra_message($self)\n--\n\n"
            "The extra unpacked into a new protobuf message of the type its type URL names, or None.\n"
            "The message's module must have been imported."),
        bind::method<&chunk_payload_message>(
            "payload_message($self)\n--\n\n"
            "The inline payload unpacked into a new protobuf message, or None."),
    },
    bind::Getters{{
        bind::getter<&chunk_id>("id",
                                "The chunk's identity (always a Sparkle), derived on the fly\nfrom `code`'s Domain/Pod."),
        bind::getter<&chunk_code>("code", "The chunk's semantic code (any HyperBinary type)."),
        bind::getter<&chunk_note>("note", "Human-readable annotation."),
        bind::getter<&chunk_extra>("extra", "Raw bytes of the extra protobuf value payload, or None."),
        bind::getter<&chunk_payload>("payload", "Raw bytes of the inline payload protobuf value, or None."),
    }},
    {bind::str_slot<&chunk_str>(), bind::repr_slot<&chunk_repr>()},
    false,
};
// Registers the Chunk type in the memory catalog under that name.
const bind::CatalogEntry kChunkEntry{memory_catalog(), "Chunk", &bind::type_object<PyChunk>};

}  // namespace
}  // namespace morvenal::py
