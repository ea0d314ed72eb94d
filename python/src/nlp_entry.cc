#include "nlp_entry.h"

#include <cstdint>
#include <span>
#include <string>
#include <utility>

#include "bind/callable.h"
#include "bind/module_builder.h"
#include "memory/store.h"
#include "nlp/train_driver.h"
#include "proto/codec.h"

namespace morvenal::py {
namespace {

// The store behind an `Embedded` or `InMemory` object; anything else is a TypeError.
memory::Substrate& substrate_of(PyObject* storage) {
  if (Py_TYPE(storage) == bind::type_object<EmbeddedStore>()) {
    return *bind::instance_of<EmbeddedStore>(storage)->value().substrate;
  }
  bind::expect_instance<InMemoryStore>(storage, "storage");
  return *bind::instance_of<InMemoryStore>(storage)->value().substrate;
}

std::pair<uint64_t, uint64_t> train_parse_response(PyObject* storage, std::span<const uint8_t> parse_response) {
  auto response = proto::decode<proto::nlp::ParseResponse>(parse_response);
  if (!response.ok()) bind::raise_value_error("decode ParseResponse: " + response.error().message);
  memory::Substrate& substrate = substrate_of(storage);
  // Held shared for the whole run (an `Embedded` only on its own thread).
  bind::SharedHold hold(storage);
  return bind::mem_value(nlp::train_parse_response(substrate, *response));
}

// The function's table entry lives as long as the process, like the function objects made from it.
const bind::MethodEntry kTrainParseResponse =
    bind::function<&train_parse_response>(
        "_train_parse_response(storage, parse_response)\n--\n\n"
        "Internal: trains a serialized ParseResponse into an Embedded store.\n"
        "\n"
        "Runs the trainer end to end (sentinel initialisation once, then tree construction, training and a commit per sentence).\n"
        "Sentences whose tree construction fails are skipped, counted and not fatal.\n"
        "\n"
        "Args:\n"
        "    storage: an Embedded or InMemory store (typically fresh).\n"
        "    parse_response: the serialized \"morvenal.nlp.ParseResponse\" bytes.\n"
        "\n"
        "Returns:\n"
        "    A tuple of two ints: (trained, failed).\n"
        "\n"
        "Raises:\n"
        "    ValueError: undecodable bytes.\n"
        "    HvError: substrate write and commit errors.");

}  // namespace

void register_nlp(PyObject* module) { bind::add_function(module, kTrainParseResponse); }

}  // namespace morvenal::py
