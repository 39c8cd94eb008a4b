// The field types of operation bodies and the two things done with a bound
// body: writing its binary form, and converting its JSON between the two API
// forms.
//
// A body is a record bound with json::Fields (json/bind.h) whose members are
// declared in the order the chain writes them. The C++ type of a member is its
// binary type:
//   std::string            string (varint length, bytes)
//   bool                   1 byte, 0 or 1
//   uint8_t, int16_t, uint16_t, uint32_t   1, 2, 2, 4 bytes little-endian
//   WideInt<int64_t/uint64_t>  8 bytes; JSON a number or a decimal string
//   Asset                  16 bytes legacy, 12 bytes hf26 (crypto/asset.h)
//   PublicKeyField         33 bytes (serializePublicKey)
//   TimeField              4 bytes: seconds since the epoch ("YYYY-MM-DDTHH:MM:SS")
//   HexField               varint length, then the bytes of a hex text
//   FixedHexField<N>       exactly N bytes of a hex text
//   authority              weight threshold, account and key entries
//   PropertyMap            varint count, then each [name, hex bytes] pair
//   std::optional<T>       1 byte 0 when absent or null, else 1 and T
//   std::vector<T>         varint count, then each element
//   StaticVariant<...>     varint alternative index, then the alternative
//   a nested record        its members in order
//
// Thread safety: pure functions.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "base/result.h"
#include "crypto/asset.h"
#include "crypto/hex.h"
#include "crypto/serialize.h"
#include "crypto/transaction.h"
#include "json/bind.h"
#include "json/value.h"
#include "json/write.h"

namespace quillfin::crypto {

// The two JSON forms of the Hive API: legacy (condenser_api: asset texts,
// static variants as [index, value], operations as [name, body]) and hf26
// (every other API: NAI asset objects, {"type": name, "value": value}).
enum class JsonForm { kLegacy, kHf26 };

// ---- Field types ----

// A public-key text ("STM..."); null reads as the empty text.
struct PublicKeyField {
  std::string text;
};
[[nodiscard]] Status ReadJson(const json::Value& v, PublicKeyField& key);
void WriteJson(json::Writer& w, const PublicKeyField& key);

// A point in time as "YYYY-MM-DDTHH:MM:SS" (UTC); null reads as empty.
struct TimeField {
  std::string text;
};
[[nodiscard]] Status ReadJson(const json::Value& v, TimeField& time);
void WriteJson(json::Writer& w, const TimeField& time);

// Bytes written as a hex text; null reads as empty.
struct HexField {
  std::string hex;
};
[[nodiscard]] Status ReadJson(const json::Value& v, HexField& bytes);
void WriteJson(json::Writer& w, const HexField& bytes);

// Exactly N bytes written as a hex text (block ids, digests, signatures).
template <size_t N>
struct FixedHexField {
  std::string hex;
};
template <size_t N>
[[nodiscard]] Status ReadJson(const json::Value& v, FixedHexField<N>& bytes) {
  HexField any;
  if (Status s = ReadJson(v, any); !s) return s;
  bytes.hex = std::move(any.hex);
  return Ok();
}
template <size_t N>
void WriteJson(json::Writer& w, const FixedHexField<N>& bytes) {
  w.String(bytes.hex);
}

// A 64-bit integer, read from a whole number literal or from a decimal text
// (the hf26 form writes some 64-bit members as texts).
template <class T>
struct WideInt {
  T value = 0;
};
[[nodiscard]] Status ReadJson(const json::Value& v, WideInt<int64_t>& n);
[[nodiscard]] Status ReadJson(const json::Value& v, WideInt<uint64_t>& n);
void WriteJson(json::Writer& w, const WideInt<int64_t>& n);
void WriteJson(json::Writer& w, const WideInt<uint64_t>& n);

// A map of names to byte strings, written in JSON as [[name, hex], ...] in
// the order given (witness properties).
struct PropertyMap {
  std::vector<std::pair<std::string, HexField>> entries;
};
[[nodiscard]] Status ReadJson(const json::Value& v, PropertyMap& map);
void WriteJson(json::Writer& w, const PropertyMap& map);

// An alternative without members (void_t).
struct VoidAlternative {
  static constexpr auto JsonFields() { return json::Fields(); }
};

// One of several alternatives, identified on the wire by its index. `Names`
// is an array of the hf26 type names, one per alternative in index order.
// JSON shapes read: [index, value], [type name, value] and
// {"type": type name, "value": value}.
template <const auto& Names, class... Alternatives>
struct StaticVariant {
  static_assert(std::size(Names) == sizeof...(Alternatives));
  size_t which = 0;
  std::variant<Alternatives...> value;
};

namespace wire {

// A static variant's alternative index and raw value, from any of its shapes;
// nullopt when `v` has none of them or names no alternative.
template <const auto& Names>
std::optional<std::pair<size_t, json::Value>> variantShape(const json::Value& v) {
  json::Value selector;
  json::Value value;
  if (v.is_array() && v.items().size() == 2) {
    selector = v.items()[0];
    value = v.items()[1];
  } else if (v.is_object()) {
    const json::Value* type = v.Find("type");
    const json::Value* inner = v.Find("value");
    if (!type || !inner) return std::nullopt;
    selector = *type;
    value = *inner;
  } else {
    return std::nullopt;
  }
  if (selector.is_number()) {
    std::optional<uint64_t> index = selector.as_uint64();
    if (!index || *index >= std::size(Names)) return std::nullopt;
    return std::pair{static_cast<size_t>(*index), std::move(value)};
  }
  if (selector.is_string()) {
    for (size_t i = 0; i < std::size(Names); ++i) {
      if (Names[i] == selector.as_string()) return std::pair{i, std::move(value)};
    }
  }
  return std::nullopt;
}

// A variant holding the default-made alternative number `which`.
template <class V, size_t... I>
V makeAlternative(size_t which, std::index_sequence<I...>) {
  V v;
  ((which == I ? (void)v.template emplace<I>() : void()), ...);
  return v;
}

}  // namespace wire

template <const auto& Names, class... Alternatives>
[[nodiscard]] Status ReadJson(const json::Value& v, StaticVariant<Names, Alternatives...>& out) {
  auto shape = wire::variantShape<Names>(v);
  if (!shape) {
    return Fail("invalid static variant: expected [index, value] or {type, value} naming one of " +
                std::to_string(std::size(Names)) + " alternatives");
  }
  out.which = shape->first;
  out.value = wire::makeAlternative<std::variant<Alternatives...>>(
      out.which, std::index_sequence_for<Alternatives...>{});
  return std::visit([&](auto& alt) { return json::ReadInto(shape->second, alt); }, out.value);
}

template <const auto& Names, class... Alternatives>
void WriteJson(json::Writer& w, const StaticVariant<Names, Alternatives...>& v) {
  w.BeginArray();
  w.Uint(v.which);
  std::visit([&](const auto& alt) { json::WriteTo(w, alt); }, v.value);
  w.EndArray();
}

inline constexpr std::array<std::string_view, 1> kVoidNames = {"void_t"};

// The extensions member most operations carry: a list of future extensions
// that has no alternative but void_t yet.
using FutureExtensions = std::vector<StaticVariant<kVoidNames, VoidAlternative>>;

// ---- Binary form ----

namespace wire {

template <class T>
struct FixedSize : std::integral_constant<size_t, 0> {};
template <size_t N>
struct FixedSize<FixedHexField<N>> : std::integral_constant<size_t, N> {};

template <class T>
struct IsStaticVariant : std::false_type {};
template <const auto& Names, class... A>
struct IsStaticVariant<StaticVariant<Names, A...>> : std::true_type {};

Status writeTime(Bytes& out, const TimeField& time);
Status writeHex(Bytes& out, std::string_view hex, size_t fixed_size);
Status writePropertyMap(Bytes& out, const PropertyMap& map);

}  // namespace wire

// Appends the binary form of `x` (see the table at the top). Fails with the
// first field's error: an asset's or a public key's own message, "invalid
// time: <cause>", "invalid hex bytes: <cause>", "expected N bytes, got M", or
// an authority entry's error (serializeWeightedAuths).
template <class T>
[[nodiscard]] Status WriteWire(Bytes& out, const T& x, AssetForm form) {
  if constexpr (std::is_same_v<T, std::string>) {
    serializeString(out, x);
  } else if constexpr (std::is_same_v<T, bool>) {
    out.push_back(x ? 1 : 0);
  } else if constexpr (std::is_integral_v<T>) {
    writeLittleEndian(out, static_cast<uint64_t>(x), sizeof(T));
  } else if constexpr (std::is_same_v<T, WideInt<int64_t>> ||
                       std::is_same_v<T, WideInt<uint64_t>>) {
    writeUint64(out, static_cast<uint64_t>(x.value));
  } else if constexpr (std::is_same_v<T, Asset>) {
    return serializeAsset(out, x.text, form);
  } else if constexpr (std::is_same_v<T, PublicKeyField>) {
    return serializePublicKey(out, x.text);
  } else if constexpr (std::is_same_v<T, TimeField>) {
    return wire::writeTime(out, x);
  } else if constexpr (std::is_same_v<T, HexField>) {
    return wire::writeHex(out, x.hex, 0);
  } else if constexpr (wire::FixedSize<T>::value > 0) {
    return wire::writeHex(out, x.hex, wire::FixedSize<T>::value);
  } else if constexpr (std::is_same_v<T, authority>) {
    return serializeAuthority(out, x);
  } else if constexpr (std::is_same_v<T, PropertyMap>) {
    return wire::writePropertyMap(out, x);
  } else if constexpr (json::detail::IsOptional<T>::value) {
    out.push_back(x ? 1 : 0);
    if (x) return WriteWire(out, *x, form);
  } else if constexpr (json::detail::IsVector<T>::value) {
    writeVarint(out, x.size());
    for (const auto& element : x) {
      if (Status s = WriteWire(out, element, form); !s) return s;
    }
  } else if constexpr (wire::IsStaticVariant<T>::value) {
    writeVarint(out, x.which);
    return std::visit([&](const auto& alt) { return WriteWire(out, alt, form); }, x.value);
  } else if constexpr (json::JsonRecord<T>) {
    Status result = Ok();
    std::apply(
        [&](const auto&... f) {
          ((result ? (void)(result = WriteWire(out, x.*(f.member), form)) : void()), ...);
        },
        T::JsonFields());
    return result;
  } else {
    static_assert(sizeof(T) == 0, "type has no binary form");
  }
  return Ok();
}

// ---- JSON form conversion ----

namespace wire {

// Calls fn(std::type_identity<M>{}) with the type M of the field of record T
// that a member named `key` binds to (exact name first, then regardless of
// case, as json::ReadInto matches); false when no field matches.
template <class T, class Fn>
bool withMatchingField(std::string_view key, Fn&& fn) {
  bool matched = false;
  for (int pass = 0; pass < 2 && !matched; ++pass) {
    std::apply(
        [&](const auto&... f) {
          (
              [&] {
                if (matched) return;
                if (pass == 0 ? f.name != key : !json::NamesFoldEqual(key, f.name)) return;
                matched = true;
                using M = std::remove_cvref_t<decltype(std::declval<T>().*(f.member))>;
                fn(std::type_identity<M>{});
              }(),
              ...);
        },
        T::JsonFields());
  }
  return matched;
}

}  // namespace wire

template <class T>
json::Value ConvertJson(const json::Value& v, JsonForm form);
template <const auto& Names, class... Alternatives>
json::Value convertVariant(const json::Value& v, JsonForm form,
                           StaticVariant<Names, Alternatives...>*);

namespace wire {
json::Value convertAsset(const json::Value& v, JsonForm form);
}  // namespace wire

// `v` (JSON of type T) in the given form. Only the members whose shape
// differs between the forms change: assets (texts or NAI objects) and static
// variants ([index, value] or {"type", "value"}), wherever they sit. Every
// other member, unknown members included, is copied as it stands, in its
// place. A value that does not read as its type (an asset that is no asset,
// a variant of no known alternative) is left as it is.
template <class T>
json::Value ConvertJson(const json::Value& v, JsonForm form) {
  if constexpr (std::is_same_v<T, Asset>) {
    return wire::convertAsset(v, form);
  } else if constexpr (json::detail::IsOptional<T>::value) {
    if (v.is_null() || v.is_absent()) return v;
    return ConvertJson<typename T::value_type>(v, form);
  } else if constexpr (json::detail::IsVector<T>::value) {
    if (!v.is_array()) return v;
    json::Value out = v;
    for (json::Value& element : out.items()) {
      element = ConvertJson<typename T::value_type>(element, form);
    }
    return out;
  } else if constexpr (wire::IsStaticVariant<T>::value) {
    return convertVariant(v, form, static_cast<T*>(nullptr));
  } else if constexpr (json::JsonRecord<T> && !json::HasCustomJson<T>) {
    if (!v.is_object()) return v;
    json::Value out = v;
    for (json::Member& member : out.members()) {
      wire::withMatchingField<T>(member.first, [&]<class M>(std::type_identity<M>) {
        member.second = ConvertJson<M>(member.second, form);
      });
    }
    return out;
  } else {
    return v;
  }
}

template <const auto& Names, class... Alternatives>
json::Value convertVariant(const json::Value& v, JsonForm form,
                           StaticVariant<Names, Alternatives...>*) {
  auto shape = wire::variantShape<Names>(v);
  if (!shape) return v;
  auto alternative = wire::makeAlternative<std::variant<Alternatives...>>(
      shape->first, std::index_sequence_for<Alternatives...>{});
  json::Value value = std::visit(
      [&](const auto& alt) {
        return ConvertJson<std::remove_cvref_t<decltype(alt)>>(shape->second, form);
      },
      alternative);
  if (form == JsonForm::kLegacy) {
    return json::Value::Array({json::Value::Uint(shape->first), std::move(value)});
  }
  return json::Value::Record()
      .Set("type", json::Value::String(std::string(Names[shape->first])))
      .Set("value", std::move(value));
}

}  // namespace quillfin::crypto
