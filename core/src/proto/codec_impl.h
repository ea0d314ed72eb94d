// The table-driven codec engine (private to the codec's sources).
//
// Each message struct T has a `Schema<T>` with its short name, full name and a tuple of `Field`s
// in declaration order. A Field names the member, its field number and its kind; every algorithm
// below (length, backward writer, decoder, debug text, nesting depth) is one generic walk over
// that table. Encoding computes the total length once and then writes the message backwards into
// one buffer of exactly that length, so each nested length prefix is known from the bytes just
// written and no nested length is ever computed twice.
#pragma once

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "base/hv_error.h"
#include "proto/box.h"
#include "proto/codec.h"
#include "proto/wire.h"

namespace morvenal::proto::codec {

// How a field's member is written and read. Each kind fixes its wire type in Field::wire_type and
// picks one branch in each of the size, write, decode, debug and depth walks.
enum class Kind : uint8_t {
  Int32,      // int32 or enum: varint of the sign-extended value
  Uint32,     // varint
  Uint64,     // varint
  Sint32,     // zigzag varint
  OptSint32,  // std::optional<int32_t>, zigzag varint, written whenever set
  Bool,
  Fixed32,
  Fixed64,
  String,  // UTF-8 checked when read
  Bytes,
  Message,          // std::optional<S> or Box<S>
  RepeatedMessage,  // std::vector<S>
  RepeatedString,   // std::vector<std::string>
  PackedInt32,      // std::vector<int32_t>
  PackedUint64,     // std::vector<uint64_t>
  PackedDouble,     // std::vector<double>
};

using NameFn = std::optional<std::string_view> (*)(int32_t);

// Extracts X from a pointer-to-member type X C::*. Only the specialization is defined, so a member
// argument that is not a data-member pointer fails to compile.
template <typename P>
struct MemberOf;
template <typename C, typename X>
struct MemberOf<X C::*> {
  using type = X;
};

// One schema entry. Kind, number and member are compile-time, so every walk dispatches with if
// constexpr; only the name and the enum-name function are runtime values in the Schema tuple.
template <Kind K, auto M, uint32_t N>
struct Field {
  static constexpr Kind kind = K;
  static constexpr uint32_t number = N;
  static constexpr auto member = M;
  using Type = typename MemberOf<decltype(M)>::type;

  std::string_view name;
  // Consulted only for Int32 fields in debug text; when it is null or returns nothing, the signed
  // number is printed instead.
  NameFn names = nullptr;  // text names of an enum field

  static constexpr uint32_t wire_type() {
    switch (K) {
      case Kind::Fixed32: return wire::kThirtyTwoBit;
      case Kind::Fixed64: return wire::kSixtyFourBit;
      case Kind::String:
      case Kind::Bytes:
      case Kind::Message:
      case Kind::RepeatedMessage:
      case Kind::RepeatedString:
      case Kind::PackedInt32:
      case Kind::PackedUint64:
      case Kind::PackedDouble: return wire::kLengthDelimited;
      // Int32, Uint32, Uint64, Sint32, OptSint32 and Bool all fall through to varint.
      default: return wire::kVarint;
    }
  }
  // The field number shifted by three, with the wire type in the low bits. For example, field 2
  // length-delimited gives (2 << 3) | 2 = 18, a one-byte key.
  static constexpr uint32_t key = (N << 3) | wire_type();
  // Known at compile time, so put_key_back can store one-byte keys with a single write.
  static constexpr size_t key_size = wire::varint_size(key);
};

// Each message's specialization supplies name, full_name and the fields tuple that every walk here
// reads.
template <typename T>
struct Schema;  // name, full_name, fields

// ---- message slots: std::optional<S> and Box<S> ------------------------------------------

template <typename X>
struct Slot;
// Lets the decoder treat optional and Box members alike. ensure creates a default sub-message when
// absent and returns the held one otherwise, so repeated occurrences merge into one value.
template <typename S>
struct Slot<std::optional<S>> {
  using Sub = S;
  static S& ensure(std::optional<S>& x) {
    if (!x) x.emplace();
    return *x;
  }
};
template <typename S>
struct Slot<Box<S>> {
  using Sub = S;
  static S& ensure(Box<S>& x) {
    if (!x) x.emplace();
    return *x;
  }
};

// The number of declared fields; it sizes the order array and the index sequences of the writer.
template <typename T>
inline constexpr size_t kFieldCount = std::tuple_size_v<std::remove_cvref_t<decltype(Schema<T>::fields)>>;

// Field indices in ascending field-number order.
template <typename T>
constexpr auto number_order() {
  constexpr size_t n = kFieldCount<T>;
  // Copies each field's number, by tuple index, into an array that a constant expression can sort.
  std::array<uint32_t, n> nums{};
  [&]<size_t... I>(std::index_sequence<I...>) {
    ((nums[I] = std::tuple_element_t<I, std::remove_cvref_t<decltype(Schema<T>::fields)>>::number), ...);
  }(std::make_index_sequence<n>{});
  std::array<size_t, n> idx{};
  for (size_t i = 0; i < n; ++i) idx[i] = i;
  // Insertion sort of indices by field number, evaluated at compile time. For example, numbers {3,
  // 1, 2} give indices {1, 2, 0}; equal numbers keep declaration order.
  for (size_t i = 1; i < n; ++i)
    for (size_t j = i; j > 0 && nums[idx[j - 1]] > nums[idx[j]]; --j) std::swap(idx[j - 1], idx[j]);
  return idx;
}

// Sign-extends to 64 bits, so a negative int32 always takes 10 varint bytes; for example, -1
// becomes 0xFFFFFFFFFFFFFFFF.
inline uint64_t int32_wire(int32_t v) { return static_cast<uint64_t>(static_cast<int64_t>(v)); }

// ---- encoded length ------------------------------------------------------------------------

template <typename T>
size_t size_of(const T& m);

// The bytes one field adds to its message, 0 for a default value that is left out. It must agree
// case by case with write_field_back, because encode_into checks that the writer lands exactly on
// the buffer start.
template <typename F, typename T>
inline size_t field_size(const F&, const T& m) {
  const auto& v = m.*F::member;
  constexpr size_t ks = F::key_size;
  if constexpr (F::kind == Kind::Int32) {
    return v != 0 ? ks + wire::varint_size(int32_wire(v)) : 0;
  } else if constexpr (F::kind == Kind::Uint32 || F::kind == Kind::Uint64) {
    return v != 0 ? ks + wire::varint_size(v) : 0;
  } else if constexpr (F::kind == Kind::Sint32) {
    return v != 0 ? ks + wire::varint_size(wire::zigzag32(v)) : 0;
  } else if constexpr (F::kind == Kind::OptSint32) {
    // Unlike Sint32, a set optional counts even when it holds 0.
    return v.has_value() ? ks + wire::varint_size(wire::zigzag32(*v)) : 0;
  } else if constexpr (F::kind == Kind::Bool) {
    // A true Bool is its key plus the single value byte 1.
    return v ? ks + 1 : 0;
  } else if constexpr (F::kind == Kind::Fixed32) {
    return v != 0 ? ks + 4 : 0;
  } else if constexpr (F::kind == Kind::Fixed64) {
    return v != 0 ? ks + 8 : 0;
  } else if constexpr (F::kind == Kind::String || F::kind == Kind::Bytes) {
    // Key, length varint, then payload. For example, "abc" under a one-byte key takes 1 + 1 + 3 =
    // 5 bytes.
    return v.empty() ? 0 : ks + wire::varint_size(v.size()) + v.size();
  } else if constexpr (F::kind == Kind::Message) {
    // A set message counts even when empty, as its key plus a length byte of 0. Each nested size
    // is computed once inside this one top-level walk.
    if (!v) return 0;
    size_t n = size_of(*v);
    return ks + wire::varint_size(n) + n;
  } else if constexpr (F::kind == Kind::RepeatedMessage) {
    size_t total = 0;
    for (const auto& e : v) {
      size_t n = size_of(e);
      total += ks + wire::varint_size(n) + n;
    }
    return total;
  } else if constexpr (F::kind == Kind::RepeatedString) {
    size_t total = 0;
    for (const auto& e : v) total += ks + wire::varint_size(e.size()) + e.size();
    return total;
  } else if constexpr (F::kind == Kind::PackedInt32 || F::kind == Kind::PackedUint64 ||
                       F::kind == Kind::PackedDouble) {
    // An empty list is left out. Otherwise one key and one length prefix cover all elements; for
    // example, int32 {1, -1} gives a payload of 1 + 10 = 11 bytes.
    if (v.empty()) return 0;
    size_t n = 0;
    if constexpr (F::kind == Kind::PackedDouble) {
      n = 8 * v.size();
    } else if constexpr (F::kind == Kind::PackedInt32) {
      for (int32_t e : v) n += wire::varint_size(int32_wire(e));
    } else {
      for (uint64_t e : v) n += wire::varint_size(e);
    }
    return ks + wire::varint_size(n) + n;
  }
}

template <typename T>
size_t size_of(const T& m) {
  // Sums the field sizes over the whole tuple; the order does not matter for a length.
  return std::apply([&](const auto&... f) { return (size_t{0} + ... + field_size(f, m)); }, Schema<T>::fields);
}

// ---- backward writer -----------------------------------------------------------------------

template <typename T>
uint8_t* write_back(const T& m, uint8_t* end);

template <typename F>
inline uint8_t* put_key_back(uint8_t* p) {
  // Single-byte keys are stored directly below p; longer keys go through the backward varint
  // writer.
  if constexpr (F::key_size == 1) {
    *--p = static_cast<uint8_t>(F::key);
    return p;
  } else {
    return wire::put_varint_back(p, F::key);
  }
}

// Writes one field so that it ends at p and returns its new start. Within a field the payload goes
// down first, then its length, then its key, the reverse of wire order.
template <typename F, typename T>
inline uint8_t* write_field_back(const F&, const T& m, uint8_t* p) {
  const auto& v = m.*F::member;
  if constexpr (F::kind == Kind::Int32) {
    if (v == 0) return p;
    return put_key_back<F>(wire::put_varint_back(p, int32_wire(v)));
  } else if constexpr (F::kind == Kind::Uint32 || F::kind == Kind::Uint64) {
    if (v == 0) return p;
    return put_key_back<F>(wire::put_varint_back(p, v));
  } else if constexpr (F::kind == Kind::Sint32) {
    if (v == 0) return p;
    return put_key_back<F>(wire::put_varint_back(p, wire::zigzag32(v)));
  } else if constexpr (F::kind == Kind::OptSint32) {
    if (!v.has_value()) return p;
    return put_key_back<F>(wire::put_varint_back(p, wire::zigzag32(*v)));
  } else if constexpr (F::kind == Kind::Bool) {
    if (!v) return p;
    *--p = 1;
    return put_key_back<F>(p);
  } else if constexpr (F::kind == Kind::Fixed32) {
    if (v == 0) return p;
    return put_key_back<F>(wire::put_fixed32_back(p, v));
  } else if constexpr (F::kind == Kind::Fixed64) {
    if (v == 0) return p;
    return put_key_back<F>(wire::put_fixed64_back(p, v));
  } else if constexpr (F::kind == Kind::String || F::kind == Kind::Bytes) {
    if (v.empty()) return p;
    p = wire::put_bytes_back(p, v);
    return put_key_back<F>(wire::put_varint_back(p, v.size()));
  } else if constexpr (F::kind == Kind::Message) {
    if (!v) return p;
    // The sub-message is written first, so its byte count p - start is the length prefix and no
    // nested size is recomputed.
    uint8_t* start = write_back(*v, p);
    return put_key_back<F>(wire::put_varint_back(start, static_cast<uint64_t>(p - start)));
  } else if constexpr (F::kind == Kind::RepeatedMessage) {
    // Elements are written in reverse so that they read back in list order.
    for (auto it = v.rbegin(); it != v.rend(); ++it) {
      uint8_t* start = write_back(*it, p);
      p = put_key_back<F>(wire::put_varint_back(start, static_cast<uint64_t>(p - start)));
    }
    return p;
  } else if constexpr (F::kind == Kind::RepeatedString) {
    for (auto it = v.rbegin(); it != v.rend(); ++it) {
      p = wire::put_bytes_back(p, *it);
      p = put_key_back<F>(wire::put_varint_back(p, it->size()));
    }
    return p;
  } else if constexpr (F::kind == Kind::PackedInt32 || F::kind == Kind::PackedUint64 ||
                       F::kind == Kind::PackedDouble) {
    if (v.empty()) return p;
    // Marks the payload's end so the packed length is known once every element is written.
    uint8_t* payload_end = p;
    for (auto it = v.rbegin(); it != v.rend(); ++it) {
      if constexpr (F::kind == Kind::PackedDouble) {
        uint64_t bits;
        // memcpy takes the double's 8-byte object representation without an aliasing cast.
        std::memcpy(&bits, &*it, 8);
        p = wire::put_fixed64_back(p, bits);
      } else if constexpr (F::kind == Kind::PackedInt32) {
        p = wire::put_varint_back(p, int32_wire(*it));
      } else {
        p = wire::put_varint_back(p, *it);
      }
    }
    return put_key_back<F>(wire::put_varint_back(p, static_cast<uint64_t>(payload_end - p)));
  }
}

template <typename T>
uint8_t* write_back(const T& m, uint8_t* end) {
  // A constexpr order, so std::get can take order[n - 1 - I] as a template argument.
  constexpr auto order = number_order<T>();
  constexpr size_t n = kFieldCount<T>;
  uint8_t* p = end;
  // Highest field number first, so that the bytes come out in ascending order.
  [&]<size_t... I>(std::index_sequence<I...>) {
    ((p = write_field_back(std::get<order[n - 1 - I]>(Schema<T>::fields), m, p)), ...);
  }(std::make_index_sequence<n>{});
  return p;
}

template <typename T>
void encode_into(const T& m, std::string& out) {
  size_t n = size_of(m);
  size_t base = out.size();
  // Appends: the bytes already in out stay, and the message fills exactly the n new ones.
  out.resize(base + n);
  uint8_t* begin = reinterpret_cast<uint8_t*>(out.data()) + base;
  uint8_t* start = write_back(m, begin + n);
  // Reached only if field_size and write_field_back disagree about some field's length.
  if (start != begin) hv::stop("encoded length mismatch");
}

// ---- decoder -------------------------------------------------------------------------------

// The decoder's cursor over the whole input, and the error being built. "Bytes left" always
// means left in the whole input; an embedded message is bounded by how many bytes must remain
// after it, never by a computed end pointer.
struct Decoder {
  const uint8_t* p;
  const uint8_t* end;
  // Set by fail. Every caller returns false at once, so the reason belongs to the first failure.
  std::string reason;
  // One (message name, field name) per enclosing field, pushed by dispatch as a failure unwinds.
  std::vector<std::pair<std::string_view, std::string_view>> path;  // innermost first

  size_t left() const { return static_cast<size_t>(end - p); }
  // Always returns false, so a check can read as `return ok || fail(...)`.
  bool fail(std::string r) {
    reason = std::move(r);
    return false;
  }
  bool wire_mismatch(uint32_t got, uint32_t expected);
  bool read_varint(uint64_t& v) { return wire::read_varint(p, end, v) || fail("invalid varint"); }
  // Reads a key; fails on a bad varint, a key above 2^32-1, wire type 6 or 7, field number 0.
  bool read_key(uint32_t& tag, uint32_t& wire_type);
  // Reads a length prefix and checks it against the bytes left.
  bool read_length(uint64_t& len) {
    if (!read_varint(len)) return false;
    // Bounding len by the bytes left keeps the later `left() - len` subtractions from wrapping.
    return len <= left() || fail("buffer underflow");
  }
  // Skips an undeclared field, groups included; `depth` is the enclosing message's level.
  bool skip_field(uint32_t wire_type, uint32_t tag, int depth);
  bool read_string(std::string& out, bool check_utf8);
  std::string error_text() const;
};

template <typename T>
bool merge_fields(Decoder& d, T& m, int depth, size_t limit);

template <typename S>
bool merge_embedded(Decoder& d, S& sub, int depth) {
  // `depth` is the enclosing message's level and the sub-message is read at depth + 1. A field
  // inside a level-99 message is therefore parsed at level 100 and accepted, while one more level
  // is refused.
  if (depth >= kDecodeDepthLimit) return d.fail("recursion limit reached");
  uint64_t len;
  if (!d.read_length(len)) return false;
  // The number of bytes that must remain once the sub-message ends; read_length guarantees it
  // cannot wrap.
  size_t limit = d.left() - static_cast<size_t>(len);
  if (!merge_fields(d, sub, depth + 1, limit)) return false;
  // A field running past the prefix, such as a string crossing the boundary, leaves fewer than
  // limit bytes and is refused here.
  return d.left() == limit || d.fail("delimited length exceeded");
}

template <typename F, typename E, typename Read>
bool merge_repeated_scalar(Decoder& d, std::vector<E>& out, uint32_t wt, uint32_t elem_wt, Read read_one) {
  if (wt == wire::kLengthDelimited) {
    uint64_t len;
    if (!d.read_length(len)) return false;
    size_t limit = d.left() - static_cast<size_t>(len);
    while (d.left() > limit) {
      if (!read_one(out)) return false;
    }
    return d.left() == limit || d.fail("delimited length exceeded");
  }
  if (wt != elem_wt) return d.wire_mismatch(wt, elem_wt);
  return read_one(out);
}

// Decodes one occurrence of a declared field. Returns false with the reason set.
template <typename F, typename T>
bool decode_field(Decoder& d, const F&, T& m, uint32_t wt, int depth) {
  auto& v = m.*F::member;
  if constexpr (F::kind == Kind::PackedInt32 || F::kind == Kind::PackedUint64) {
    return merge_repeated_scalar<F>(d, v, wt, wire::kVarint, [&](auto& out) {
      uint64_t x;
      if (!d.read_varint(x)) return false;
      // The cast keeps the low bits, so a sign-extended int32 varint of -1 is restored as -1.
      out.push_back(static_cast<typename std::remove_cvref_t<decltype(out)>::value_type>(x));
      return true;
    });
  } else if constexpr (F::kind == Kind::PackedDouble) {
    return merge_repeated_scalar<F>(d, v, wt, wire::kSixtyFourBit, [&](auto& out) {
      if (d.left() < 8) return d.fail("buffer underflow");
      uint64_t bits = wire::load_fixed64(d.p);
      d.p += 8;
      double x;
      std::memcpy(&x, &bits, 8);
      out.push_back(x);
      return true;
    });
  } else {
    // Every non-packed kind needs exactly its declared wire type; a mismatch names both types.
    if (wt != F::wire_type()) return d.wire_mismatch(wt, F::wire_type());
    if constexpr (F::kind == Kind::Int32 || F::kind == Kind::Uint32 || F::kind == Kind::Uint64 ||
                  F::kind == Kind::Sint32 || F::kind == Kind::OptSint32 || F::kind == Kind::Bool) {
      uint64_t x;
      if (!d.read_varint(x)) return false;
      // Only the low 32 bits are kept, so both the 10-byte and the 5-byte forms of -1 give -1. Any
      // int32 is stored in an enum field without checking it against the names.
      if constexpr (F::kind == Kind::Int32) v = static_cast<int32_t>(static_cast<uint32_t>(x));
      if constexpr (F::kind == Kind::Uint32) v = static_cast<uint32_t>(x);
      if constexpr (F::kind == Kind::Uint64) v = x;
      if constexpr (F::kind == Kind::Sint32 || F::kind == Kind::OptSint32)
        v = wire::unzigzag32(static_cast<uint32_t>(x));
      // Any nonzero varint reads as true.
      if constexpr (F::kind == Kind::Bool) v = x != 0;
      return true;
    } else if constexpr (F::kind == Kind::Fixed32) {
      if (d.left() < 4) return d.fail("buffer underflow");
      v = wire::load_fixed32(d.p);
      d.p += 4;
      return true;
    } else if constexpr (F::kind == Kind::Fixed64) {
      if (d.left() < 8) return d.fail("buffer underflow");
      v = wire::load_fixed64(d.p);
      d.p += 8;
      return true;
    } else if constexpr (F::kind == Kind::String || F::kind == Kind::Bytes) {
      return d.read_string(v, F::kind == Kind::String);
    } else if constexpr (F::kind == Kind::Message) {
      // ensure reuses a sub-message already present, so a second occurrence merges into the first.
      return merge_embedded(d, Slot<typename F::Type>::ensure(v), depth);
    } else if constexpr (F::kind == Kind::RepeatedMessage) {
      // Each occurrence appends a fresh element and decodes into it.
      v.emplace_back();
      return merge_embedded(d, v.back(), depth);
    } else if constexpr (F::kind == Kind::RepeatedString) {
      v.emplace_back();
      return d.read_string(v.back(), true);
    }
  }
}

// Finds the declared field `tag` and decodes it: 1 decoded, 0 failed, -1 not declared.
template <typename T>
inline int dispatch(Decoder& d, T& m, uint32_t tag, uint32_t wt, int depth) {
  // Folds over the fields with ||, stopping at the first whose number equals tag. On failure it
  // pushes (this message, field), which is how the error text gathers one entry per level.
  int r = -1;
  std::apply(
      [&](const auto&... f) {
        (void)((tag == std::remove_cvref_t<decltype(f)>::number
                    ? (r = decode_field(d, f, m, wt, depth) ? 1 : (d.path.emplace_back(Schema<T>::name, f.name), 0),
                       true)
                    : false) ||
               ...);
      },
      Schema<T>::fields);
  return r;
}

template <typename T>
[[gnu::noinline]] bool merge_fields(Decoder& d, T& m, int depth, size_t limit) {
  // Reads fields until only `limit` bytes remain (0 at top level, so the whole input).
  while (d.left() > limit) {
    uint32_t tag, wt;
    if (!d.read_key(tag, wt)) return false;
    int r = dispatch(d, m, tag, wt, depth);
    if (r == 0) return false;
    // Undeclared fields are skipped at the same depth, and their contents are dropped.
    if (r < 0 && !d.skip_field(wt, tag, depth)) return false;
  }
  return true;
}

template <typename T>
hv::Result<T> decode_bytes(std::span<const uint8_t> bytes) {
  // Empty input never enters the loop and yields the default T.
  Decoder d{bytes.data(), bytes.data() + bytes.size(), {}, {}};
  T m;
  // The partly filled message is dropped; only the full error text is returned.
  if (!merge_fields(d, m, 0, 0)) return hv::HvError(hv::Code::FailedPrecondition, d.error_text());
  return m;
}

// ---- debug text ----------------------------------------------------------------------------

template <typename T>
void debug_append(std::string& out, const T& m);

void append_signed(std::string& out, int64_t v);
void append_unsigned(std::string& out, uint64_t v);

// Prints one field's value. Its name and separator are written by debug_append, which walks the
// tuple in declaration order, not number order.
template <typename F, typename T>
void debug_field(std::string& out, const F& f, const T& m) {
  const auto& v = m.*F::member;
  if constexpr (F::kind == Kind::Int32) {
    // An enum name is used only when the field has a name function and it knows the value.
    std::optional<std::string_view> name = f.names ? f.names(v) : std::nullopt;
    if (name) {
      out += *name;
    } else {
      append_signed(out, v);
    }
  } else if constexpr (F::kind == Kind::Sint32) {
    append_signed(out, v);
  } else if constexpr (F::kind == Kind::Uint32 || F::kind == Kind::Uint64 || F::kind == Kind::Fixed32 ||
                       F::kind == Kind::Fixed64) {
    append_unsigned(out, v);
  } else if constexpr (F::kind == Kind::OptSint32) {
    if (!v) {
      out += "None";
    } else {
      out += "Some(";
      append_signed(out, *v);
      out += ')';
    }
  } else if constexpr (F::kind == Kind::Bool) {
    out += v ? "true" : "false";
  } else if constexpr (F::kind == Kind::String) {
    wire::append_quoted(out, v);
  } else if constexpr (F::kind == Kind::Bytes) {
    wire::append_byte_string(out, v);
  } else if constexpr (F::kind == Kind::Message) {
    if (!v) {
      out += "None";
    } else {
      out += "Some(";
      debug_append(out, *v);
      out += ')';
    }
  } else {
    // Every repeated kind prints as a bracketed, comma-separated list; an empty list prints as [].
    out += '[';
    bool first = true;
    for (const auto& e : v) {
      if (!first) out += ", ";
      first = false;
      if constexpr (F::kind == Kind::RepeatedMessage) {
        debug_append(out, e);
      } else if constexpr (F::kind == Kind::RepeatedString) {
        wire::append_quoted(out, e);
      } else if constexpr (F::kind == Kind::PackedInt32) {
        append_signed(out, e);
      } else if constexpr (F::kind == Kind::PackedUint64) {
        append_unsigned(out, e);
      } else {
        // The only kind left here is PackedDouble.
        wire::append_double(out, e);
      }
    }
    out += ']';
  }
}

template <typename T>
void debug_append(std::string& out, const T& m) {
  out += Schema<T>::name;
  out += " { ";
  // The separator is skipped only before the first field.
  bool first = true;
  std::apply(
      [&](const auto&... f) {
        ((out += first ? "" : ", ", first = false, out += f.name, out += ": ", debug_field(out, f, m)), ...);
      },
      Schema<T>::fields);
  out += " }";
}

// ---- nesting depth -------------------------------------------------------------------------

template <typename T>
int depth_of(const T& m) {
  // Counts levels of set message fields. A message whose one set message field holds a message
  // without any gives 1 + 0 = 1. A tree decodes only when this is at most kDecodeDepthLimit,
  // matching merge_embedded's check.
  int deepest = 0;
  std::apply(
      [&](const auto&... f) {
        (
            [&](const auto& fld) {
              using F = std::remove_cvref_t<decltype(fld)>;
              const auto& v = m.*F::member;
              if constexpr (F::kind == Kind::Message) {
                if (v) deepest = std::max(deepest, 1 + depth_of(*v));
              } else if constexpr (F::kind == Kind::RepeatedMessage) {
                // Each element of a repeated field counts as its own branch; the deepest element
                // decides.
                for (const auto& e : v) deepest = std::max(deepest, 1 + depth_of(e));
              }
            }(f),
            ...);
      },
      Schema<T>::fields);
  return deepest;
}

}  // namespace morvenal::proto::codec
