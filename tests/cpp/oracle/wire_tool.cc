// A test tool: decodes framed messages with the library's codec and answers with the re-encoding
// or the decode error text, so that tests in other languages can compare the codec with their own
// protobuf runtime.
//
// Input, repeated until end of input: the message's full name, a line feed, a 4-byte
// little-endian length, the bytes. Output per record: 'O' and the re-encoded bytes, or 'E' and the
// error text, each after a 4-byte little-endian length.
#include <cstdint>
#include <cstdio>
#include <functional>
#include <iostream>
#include <map>
#include <string>

#include "proto/schema.h"

namespace {

namespace mp = morvenal::proto;
using Handler = std::function<bool(const std::string&, std::string&)>;

template <typename T>
Handler handler() {
  return [](const std::string& in, std::string& out) {
    auto r = mp::decode<T>(in);
    if (!r.ok()) {
      out = r.error().message;
      return false;
    }
    out = mp::encode(*r);
    return true;
  };
}

void put_u32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>(v >> (8 * i));
}

}  // namespace

int main() {
  std::map<std::string, Handler, std::less<>> handlers;
  using namespace morvenal::proto;
  using codec::EdgeProto;
#define MORVENAL_REGISTER(T) handlers[std::string(codec::Schema<T>::full_name)] = handler<T>();
  MORVENAL_FOR_EACH_MESSAGE(MORVENAL_REGISTER)
#undef MORVENAL_REGISTER

  std::string name;
  while (std::getline(std::cin, name)) {
    unsigned char len_bytes[4];
    if (!std::cin.read(reinterpret_cast<char*>(len_bytes), 4)) return 2;
    uint32_t len = len_bytes[0] | len_bytes[1] << 8 | len_bytes[2] << 16 | static_cast<uint32_t>(len_bytes[3]) << 24;
    std::string in(len, '\0');
    if (len > 0 && !std::cin.read(in.data(), len)) return 2;
    auto it = handlers.find(name);
    if (it == handlers.end()) {
      std::cerr << "unknown message " << name << "\n";
      return 2;
    }
    std::string payload;
    bool ok = it->second(in, payload);
    std::string record(1, ok ? 'O' : 'E');
    put_u32(record, static_cast<uint32_t>(payload.size()));
    record += payload;
    std::cout.write(record.data(), static_cast<std::streamsize>(record.size()));
  }
  std::cout.flush();
  return 0;
}
