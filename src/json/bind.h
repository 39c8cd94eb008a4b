// Declarative binding between JSON values and C++ records.
//
// A record lists its members once, in declared order, and both reading and
// writing follow that list:
//
//   struct FindAccountsQuery {
//     std::optional<std::vector<std::string>> accounts;
//     uint32_t limit = 0;
//     static constexpr auto JsonFields() {
//       return json::Fields(json::F("accounts", &FindAccountsQuery::accounts),
//                           json::F("limit", &FindAccountsQuery::limit));
//     }
//   };
//
//   FindAccountsQuery q;
//   if (json::ReadInto(params, q)) { ... }     // "reads cleanly"
//
// Reading rules (ReadInto):
//   - An object member matches a field by exact name first, otherwise by name
//     regardless of letter case (ASCII and Unicode simple folding). Members
//     that match no field are ignored; a later repeat overwrites an earlier one.
//   - null leaves a field unchanged (a json::Value field becomes null).
//   - A member of the wrong kind makes the read fail, but every other member is
//     still filled; the first error is the one returned.
//   - Integer fields take only number literals written without fraction or
//     exponent and within the field's range. double takes any number, text
//     fields only strings, bool only true/false.
//   - std::vector<T> reads an array (every element read; one bad element fails
//     the list but the others are still filled). std::optional<T> stays
//     nullopt until a non-null value is read: std::optional<std::vector<T>> is
//     the list that knows whether it was ever filled (written as null if not).
//   - json::Value fields take any value as it is (the exact text stays
//     available through raw() while the source Document lives). A field
//     flagged kExactText (a json::Value or a list of them) keeps that text
//     (Value::KeepText), so it outlives the Document and is written back
//     exactly as it was read.
//   - A record read from anything but an object (or null) fails.
//   - The absent value (no params at all) fails every read.
//   - Types with their own JSON form provide, found by argument-dependent
//     lookup: `Status ReadJson(const json::Value&, T&)` and
//     `void WriteJson(json::Writer&, const T&)`.
//
// Writing (WriteTo / ToValue): members in declared order; a field flagged
// kOmitEmpty is left out when its text is empty or, for a std::optional, when
// it is nullopt; any other std::optional that is nullopt is written as null.
//
// Thread safety: all functions are reentrant.
#pragma once

#include <concepts>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "base/result.h"
#include "json/value.h"
#include "json/write.h"

namespace quillfin::json {

enum FieldFlags : unsigned { kNoFlags = 0, kOmitEmpty = 1, kExactText = 2 };

template <class Record, class M>
struct Field {
  std::string_view name;
  M Record::*member;
  unsigned flags;
};

template <class Record, class M>
constexpr Field<Record, M> F(std::string_view name, M Record::*member, unsigned flags = kNoFlags) {
  return Field<Record, M>{name, member, flags};
}

template <class... Fs>
constexpr auto Fields(Fs... fields) {
  return std::tuple<Fs...>(fields...);
}

template <class T>
concept JsonRecord = requires {
  T::JsonFields();
};

template <class T>
concept HasCustomJson = requires(const Value& v, T& t, Writer& w, const T& ct) {
  { ReadJson(v, t) } -> std::same_as<Status>;
  WriteJson(w, ct);
};

// Compares a JSON member name with a field name without regard to letter
// case (Unicode simple folding).
bool NamesFoldEqual(std::string_view member, std::string_view field);

// A short word naming the JSON kind of v, for error texts ("string", "number").
std::string_view KindName(const Value& v);

namespace detail {

Error typeError(const Value& v, std::string_view want);

template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {};

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

}  // namespace detail

template <class T>
[[nodiscard]] Status ReadInto(const Value& v, T& out);

// Makes a json::Value, a list of them, or an optional list own its exact
// source text (Value::KeepText on each); other types are left alone.
template <class T>
void KeepText(T& x) {
  if constexpr (std::is_same_v<T, Value>) {
    x.KeepText();
  } else if constexpr (detail::IsOptional<T>::value) {
    if (x) KeepText(*x);
  } else if constexpr (detail::IsVector<T>::value) {
    for (auto& e : x) KeepText(e);
  }
}

namespace detail {

template <class T>
Status readRecord(const Value& v, T& out) {
  if (v.is_null()) return Ok();
  if (!v.is_object()) return Fail(typeError(v, "object"));
  constexpr auto fields = T::JsonFields();
  Status first = Ok();
  for (const Member& member : v.members()) {
    const std::string& key = member.first;
    // Exact match first, then a case-insensitive one.
    int matched = -1;
    int index = 0;
    std::apply(
        [&](const auto&... f) {
          ((matched < 0 && f.name == key ? matched = index : 0, ++index), ...);
        },
        fields);
    if (matched < 0) {
      index = 0;
      std::apply(
          [&](const auto&... f) {
            ((matched < 0 && NamesFoldEqual(key, f.name) ? matched = index : 0, ++index), ...);
          },
          fields);
    }
    if (matched < 0) continue;
    index = 0;
    std::apply(
        [&](const auto&... f) {
          (
              [&] {
                if (index++ != matched) return;
                Status s = ReadInto(member.second, out.*(f.member));
                if (f.flags & kExactText) KeepText(out.*(f.member));
                if (!s && first)
                  first = Fail(s.error().Wrap(std::string("field ") + std::string(f.name)));
              }(),
              ...);
        },
        fields);
  }
  return first;
}

}  // namespace detail

template <class T>
Status ReadInto(const Value& v, T& out) {
  if (v.is_absent()) return Fail("unexpected end of JSON input");
  if constexpr (std::is_same_v<T, Value>) {
    out = v;
    return Ok();
  } else if constexpr (HasCustomJson<T>) {
    return ReadJson(v, out);
  } else if constexpr (detail::IsOptional<T>::value) {
    if (v.is_null()) return Ok();
    if (!out) out.emplace();
    return ReadInto(v, *out);
  } else if constexpr (detail::IsVector<T>::value) {
    if (v.is_null()) return Ok();
    if (!v.is_array()) return Fail(detail::typeError(v, "array"));
    out.clear();
    out.resize(v.items().size());
    Status first = Ok();
    for (size_t i = 0; i < v.items().size(); ++i) {
      Status s = ReadInto(v.items()[i], out[i]);
      if (!s && first) first = s;
    }
    return first;
  } else if constexpr (std::is_same_v<T, std::string>) {
    if (v.is_null()) return Ok();
    if (!v.is_string()) return Fail(detail::typeError(v, "string"));
    out = v.as_string();
    return Ok();
  } else if constexpr (std::is_same_v<T, bool>) {
    if (v.is_null()) return Ok();
    if (!v.is_bool()) return Fail(detail::typeError(v, "bool"));
    out = v.as_bool();
    return Ok();
  } else if constexpr (std::is_floating_point_v<T>) {
    if (v.is_null()) return Ok();
    if (!v.is_number()) return Fail(detail::typeError(v, "number"));
    out = static_cast<T>(v.as_double());
    return Ok();
  } else if constexpr (std::is_integral_v<T>) {
    if (v.is_null()) return Ok();
    if (!v.is_number()) return Fail(detail::typeError(v, "integer"));
    if constexpr (std::is_signed_v<T>) {
      std::optional<int64_t> i = v.as_int64();
      if (!i || *i < std::numeric_limits<T>::min() || *i > std::numeric_limits<T>::max()) {
        return Fail(detail::typeError(v, "integer"));
      }
      out = static_cast<T>(*i);
    } else {
      std::optional<uint64_t> u = v.as_uint64();
      if (!u || *u > std::numeric_limits<T>::max())
        return Fail(detail::typeError(v, "unsigned integer"));
      out = static_cast<T>(*u);
    }
    return Ok();
  } else if constexpr (JsonRecord<T>) {
    return detail::readRecord(v, out);
  } else {
    static_assert(sizeof(T) == 0, "type has no JSON binding");
  }
}

// True when v reads cleanly into out (out is filled either way).
template <class T>
bool ReadsCleanly(const Value& v, T& out) {
  return ReadInto(v, out).has_value();
}

template <class T>
void WriteTo(Writer& w, const T& x);

namespace detail {

template <class M>
struct isOptional : std::false_type {};
template <class M>
struct isOptional<std::optional<M>> : std::true_type {};

template <class M>
bool isEmptyText(const M& m) {
  if constexpr (std::is_same_v<M, std::string>) {
    return m.empty();
  } else if constexpr (isOptional<M>::value) {
    return !m.has_value();
  } else {
    return false;
  }
}

// Calls fn(name, member) for each field of record x that is written, in
// declared order (a kOmitEmpty field with an empty text is skipped).
template <class T, class Fn>
void forEachWrittenField(const T& x, Fn&& fn) {
  constexpr auto fields = T::JsonFields();
  std::apply(
      [&](const auto&... f) {
        (
            [&] {
              const auto& m = x.*(f.member);
              if ((f.flags & kOmitEmpty) && isEmptyText(m)) return;
              fn(f.name, m);
            }(),
            ...);
      },
      fields);
}

}  // namespace detail

template <class T>
void WriteTo(Writer& w, const T& x) {
  if constexpr (std::is_same_v<T, Value>) {
    w.WriteValue(x);
  } else if constexpr (HasCustomJson<T>) {
    WriteJson(w, x);
  } else if constexpr (detail::IsOptional<T>::value) {
    if (!x) {
      w.Null();
    } else {
      WriteTo(w, *x);
    }
  } else if constexpr (detail::IsVector<T>::value) {
    w.BeginArray();
    for (const auto& e : x) WriteTo(w, e);
    w.EndArray();
  } else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, std::string_view>) {
    w.String(x);
  } else if constexpr (std::is_same_v<T, bool>) {
    w.Bool(x);
  } else if constexpr (std::is_floating_point_v<T>) {
    w.Double(static_cast<double>(x));
  } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
    w.Int(static_cast<int64_t>(x));
  } else if constexpr (std::is_integral_v<T>) {
    w.Uint(static_cast<uint64_t>(x));
  } else if constexpr (JsonRecord<T>) {
    w.BeginObject();
    detail::forEachWrittenField(x, [&](std::string_view name, const auto& m) {
      w.Key(name);
      WriteTo(w, m);
    });
    w.EndObject();
  } else {
    static_assert(sizeof(T) == 0, "type has no JSON binding");
  }
}

// The JSON text of a bound value (records in declared order). Fails only for
// non-finite doubles.
template <class T>
[[nodiscard]] Result<std::string> Encode(const T& x) {
  Writer w;
  WriteTo(w, x);
  if (!w.ok()) return Fail("json: unsupported value: non-finite number");
  return w.Take();
}

// A bound value as a json::Value tree; records become pre-encoded text that
// the writer copies verbatim, so their member order is kept.
template <class T>
Value ToValue(const T& x) {
  Writer w;
  WriteTo(w, x);
  return Value::RawText(w.Take());
}

// Calls fn(name, member) for each member of record x that WriteTo writes, in
// declared order, so a caller can write a record with some members changed
// or left out.
template <JsonRecord T, class Fn>
void ForEachWrittenField(const T& x, Fn&& fn) {
  detail::forEachWrittenField(x, std::forward<Fn>(fn));
}

}  // namespace quillfin::json
