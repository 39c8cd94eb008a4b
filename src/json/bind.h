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
//     fields only strings, bool only true/false. A number beyond a double's
//     range (1e400) reads as no field's kind, a json::Value field's included.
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
//   - std::tuple<T...> reads an array by position: element i into slot i.
//     The array must hold at least as many elements as there are slots;
//     elements past the last slot are ignored. A shorter array, null and
//     every other kind fail ("json: cannot unmarshal array of length 1 into
//     2 positions", "json: cannot unmarshal null into array"). A bad
//     element fails the read ("element 1: <cause>") but the other slots are
//     still filled.
//   - ValueRef takes any value as a json::Value field does, but points at it
//     instead of copying its tree: it is valid only while that tree lives.
//     Written, it writes the value it points at (null when it points at
//     none).
//   - Lenient<T> never fails: it takes a value that reads cleanly as T and
//     is not null, and leaves itself as it was for any other (a position or
//     member of the wrong kind is skipped, not refused).
//   - The absent value (no params at all) fails every read.
//   - Types with their own JSON form provide, found by argument-dependent
//     lookup: `Status ReadJson(const json::Value&, T&)` and
//     `void WriteJson(json::Writer&, const T&)`. They may also provide
//     `bool IsEmptyJson(const T&)` (a kOmitEmpty field of the type is left
//     out when it is true) and `bool ReadsBackJson(const T&)` (true when
//     what WriteJson writes reads back through ReadJson as an equal value;
//     see ReadsBackAsWritten).
//
// Writing (WriteTo / ToValue): members in declared order; a field flagged
// kOmitEmpty is left out when its text is empty, for a std::optional when
// it is nullopt, and for a type with IsEmptyJson when that says so; any other std::optional that is
// nullopt is written as null.
//
// Thread safety: all functions are reentrant.
#pragma once

#include <cmath>
#include <concepts>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/result.h"
#include "json/parse.h"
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

// A value read leniently (see the reading rules): `value` holds it when it
// read cleanly as T, and stays empty for null or a value of another kind.
template <class T>
struct Lenient {
  std::optional<T> value;
};

// The values of the elements of a lenient list that did read, in order.
template <class T>
std::vector<T> ValuesOf(const std::vector<Lenient<T>>& list) {
  std::vector<T> out;
  for (const Lenient<T>& element : list) {
    if (element.value) out.push_back(*element.value);
  }
  return out;
}

// A value read by reference into the tree it was read from (see the
// reading rules); points at nothing until it is read.
struct ValueRef {
  const Value* value = nullptr;
};

template <class T>
concept JsonRecord = requires {
  T::JsonFields();
};

template <class T>
concept HasCustomJson = requires(const Value& v, T& t, Writer& w, const T& ct) {
  { ReadJson(v, t) } -> std::same_as<Status>;
  WriteJson(w, ct);
};

template <class T>
concept HasEmptyJson = requires(const T& t) {
  { IsEmptyJson(t) } -> std::same_as<bool>;
};

template <class T>
concept HasReadsBackJson = requires(const T& t) {
  { ReadsBackJson(t) } -> std::same_as<bool>;
};

// Compares a JSON member name with a field name without regard to letter
// case (Unicode simple folding).
bool NamesFoldEqual(std::string_view member, std::string_view field);

// A short word naming the JSON kind of v, for error texts ("string", "number").
std::string_view KindName(const Value& v);

namespace detail {

Error typeError(const Value& v, std::string_view want);
// The first number in `v` (at any depth) beyond a double's range (1e400),
// or nullptr: such a number reads as no value of any kind.
const Value* hugeNumberIn(const Value& v);

template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {};

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class T>
struct IsTuple : std::false_type {};
template <class... Ts>
struct IsTuple<std::tuple<Ts...>> : std::true_type {};

template <class T>
struct IsLenient : std::false_type {};
template <class T>
struct IsLenient<Lenient<T>> : std::true_type {};

Error shortArrayError(size_t length, size_t positions);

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

template <class... Ts>
Status readPositions(const Value& v, std::tuple<Ts...>& out) {
  static_assert(sizeof...(Ts) > 0, "a positional tuple needs a slot");
  if (!v.is_array()) return Fail(typeError(v, "array"));
  const std::vector<Value>& items = v.items();
  if (items.size() < sizeof...(Ts)) return Fail(shortArrayError(items.size(), sizeof...(Ts)));
  Status first = Ok();
  [&]<size_t... I>(std::index_sequence<I...>) {
    (
        [&] {
          Status s = ReadInto(items[I], std::get<I>(out));
          if (!s && first) first = Fail(s.error().Wrap("element " + std::to_string(I)));
        }(),
        ...);
  }
  (std::index_sequence_for<Ts...>{});
  return first;
}

}  // namespace detail

template <class T>
Status ReadInto(const Value& v, T& out) {
  if (v.is_absent()) return Fail("unexpected end of JSON input");
  if constexpr (std::is_same_v<T, Value>) {
    if (const Value* huge = detail::hugeNumberIn(v)) return Fail(detail::typeError(*huge, "value"));
    out = v;
    return Ok();
  } else if constexpr (std::is_same_v<T, ValueRef>) {
    if (const Value* huge = detail::hugeNumberIn(v)) return Fail(detail::typeError(*huge, "value"));
    out.value = &v;
    return Ok();
  } else if constexpr (HasCustomJson<T>) {
    return ReadJson(v, out);
  } else if constexpr (detail::IsOptional<T>::value) {
    if (v.is_null()) return Ok();
    if (!out) out.emplace();
    return ReadInto(v, *out);
  } else if constexpr (detail::IsLenient<T>::value) {
    if (v.is_null()) return Ok();
    typename decltype(out.value)::value_type read{};
    if (ReadInto(v, read)) out.value = std::move(read);
    return Ok();
  } else if constexpr (detail::IsTuple<T>::value) {
    return detail::readPositions(v, out);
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
    if (!v.is_number() || !std::isfinite(v.as_double())) {
      return Fail(detail::typeError(v, "number"));
    }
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

// Trying shapes in order.
//
// A handler that accepts several shapes of params lists them, one line
// each, in the order they are tried; the first that reads cleanly and
// carries the needed value gives the result:
//
//   std::string account = json::FirstShape<std::string>(params,
//       json::As<ProfileQuery>(json::NonEmpty(&ProfileQuery::account)),  // {"account": name}
//       json::FrontOf<ProfileQuery>(&ProfileQuery::account),            // [{"account": name}]
//       json::FrontOf<std::string>())                                   // [name, ...]
//       .value_or("");
//
// A shape reads params as some type and hands what it read (as an rvalue)
// to a pick: a callable or a member pointer giving the result R. A pick
// that returns std::optional<R> declines with nullopt ("this reads but
// lacks the needed value"), and the next shape is tried; any other return
// is converted to R (so with an optional R, a pick returning R gives it,
// nullopt included). The pick defaults to the read value itself.
//
//   As<T>(pick)            params read as T.
//   FrontOf<T>(pick)       params read as a list of T (every element must
//                          read) holding at least one; the pick gets the first.
//   Positions<T...>(pick)  params read as std::tuple<T...>: an array of at
//                          least that many elements, slot i from element i.
//                          The pick gets the slots as separate arguments
//                          (default: the only slot). Trailing positions
//                          that may be left out are one shape per length,
//                          longest first.
//   AsFarAsReads<T>(pick)  never fails: params read as T keeping whatever
//                          did read (members that fail stay at their
//                          defaults), for handlers that use what was read
//                          when no shape reads cleanly. It belongs last.
//
// Picks that decline:
//   NonEmpty(pick)         the picked value unless it is empty (.empty()).
//   When(pred, pick)       the picked value when pred holds for what was read.
//
// FirstShape<R>(v, shapes...) returns the result of the first shape that
// gives one. When none does it fails with "no accepted shape: <cause>", the
// cause being the first shape's: its reading error, "json: empty array"
// (FrontOf), or "json: reads cleanly but lacks the needed value" (a pick
// that declined). The text is for logs and tests: callers answer with their
// own error (handlers: "Invalid parameters") or fall back to a default.
namespace detail {

// The default pick: the read value itself.
struct Itself {
  template <class T>
  T&& operator()(T&& read) const {
    return std::forward<T>(read);
  }
};

Error lacksValueError();
Error emptyArrayError();

// What a pick returned, as a shape's result.
template <class R, class X>
Result<R> yield(X&& picked) {
  if constexpr (std::is_same_v<std::remove_cvref_t<X>, std::optional<R>>) {
    if (!picked) return Fail(lacksValueError());
    return R(*std::forward<X>(picked));
  } else {
    return R(std::forward<X>(picked));
  }
}

template <class T, class Pick>
struct AsShape {
  Pick pick;
  template <class R>
  Result<R> attempt(const Value& v) const {
    T read{};
    if (Status s = ReadInto(v, read); !s) return Fail(s.error());
    return yield<R>(std::invoke(pick, std::move(read)));
  }
};

template <class T, class Pick>
struct FrontShape {
  Pick pick;
  template <class R>
  Result<R> attempt(const Value& v) const {
    std::vector<T> read;
    if (Status s = ReadInto(v, read); !s) return Fail(s.error());
    if (read.empty()) return Fail(emptyArrayError());
    return yield<R>(std::invoke(pick, std::move(read.front())));
  }
};

template <class Pick, class... Ts>
struct PositionsShape {
  Pick pick;
  template <class R>
  Result<R> attempt(const Value& v) const {
    std::tuple<Ts...> read{};
    if (Status s = ReadInto(v, read); !s) return Fail(s.error());
    return yield<R>(std::apply(pick, std::move(read)));
  }
};

template <class T, class Pick>
struct AsFarAsReadsShape {
  Pick pick;
  template <class R>
  Result<R> attempt(const Value& v) const {
    T read{};
    (void)ReadInto(v, read);
    return yield<R>(std::invoke(pick, std::move(read)));
  }
};

}  // namespace detail

template <class T, class Pick = detail::Itself>
constexpr detail::AsShape<T, Pick> As(Pick pick = {}) {
  return {std::move(pick)};
}

template <class T, class Pick = detail::Itself>
constexpr detail::FrontShape<T, Pick> FrontOf(Pick pick = {}) {
  return {std::move(pick)};
}

template <class... Ts, class Pick = detail::Itself>
constexpr detail::PositionsShape<Pick, Ts...> Positions(Pick pick = {}) {
  return {std::move(pick)};
}

template <class T, class Pick = detail::Itself>
constexpr detail::AsFarAsReadsShape<T, Pick> AsFarAsReads(Pick pick = {}) {
  return {std::move(pick)};
}

template <class Pick = detail::Itself>
constexpr auto NonEmpty(Pick pick = {}) {
  return [pick]<class T>(T&& read) {
    using V = std::remove_cvref_t<std::invoke_result_t<const Pick&, T&&>>;
    V value = std::invoke(pick, std::forward<T>(read));
    if (value.empty()) return std::optional<V>();
    return std::optional<V>(std::move(value));
  };
}

template <class Pred, class Pick = detail::Itself>
constexpr auto When(Pred pred, Pick pick = {}) {
  return [pred, pick]<class T>(T&& read) {
    using V = std::remove_cvref_t<std::invoke_result_t<const Pick&, T&&>>;
    if (!std::invoke(pred, std::as_const(read))) return std::optional<V>();
    return std::optional<V>(std::invoke(pick, std::forward<T>(read)));
  };
}

template <class R, class... Shapes>
[[nodiscard]] Result<R> FirstShape(const Value& v, const Shapes&... shapes) {
  static_assert(sizeof...(Shapes) > 0, "FirstShape needs a shape");
  std::optional<R> found;
  std::optional<Error> cause;
  auto tryShape = [&](const auto& shape) {
    Result<R> r = shape.template attempt<R>(v);
    if (r) {
      found.emplace(std::move(*r));
      return true;
    }
    if (!cause) cause = std::move(r.error());
    return false;
  };
  (tryShape(shapes) || ...);
  if (found) return std::move(*found);
  return Fail(cause->Wrap("no accepted shape"));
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
  } else if constexpr (HasCustomJson<M> && HasEmptyJson<M>) {
    return IsEmptyJson(m);
  } else {
    return false;
  }
}

// Calls fn(name, member) for each field of record x that is written, in
// declared order (a kOmitEmpty field with an empty text is skipped).
// Whether every field name of record T is written as it is inside quotes
// (printable ASCII other than the quote, the backslash, '<', '>' and '&'),
// so that its key needs no escaping.
template <class T>
constexpr bool plainFieldNames() {
  constexpr auto fields = T::JsonFields();
  return std::apply(
      [](const auto&... f) {
        auto plain = [](std::string_view name) {
          for (char c : name) {
            if (c < 0x20 || c > 0x7e || c == '"' || c == '\\' || c == '<' || c == '>' || c == '&') {
              return false;
            }
          }
          return true;
        };
        return (plain(f.name) && ...);
      },
      fields);
}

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
  } else if constexpr (std::is_same_v<T, ValueRef>) {
    if (x.value) {
      w.WriteValue(*x.value);
    } else {
      w.Null();
    }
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
      if constexpr (detail::plainFieldNames<T>()) {
        w.PlainKey(name);
      } else {
        w.Key(name);
      }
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

// True when the text Encode writes for `x` is known to read back (ReadInto)
// as a value equal to `x`: every text in it is valid UTF-8 and every double
// reads back as itself (IsValidUtf8, DoubleReadsBackAsWritten).
// False means "not known": Values are never known, nor are custom bindings
// that do not vouch for themselves (ReadsBackJson). A
// writer that keeps records it wrote can trust such a record's text without
// decoding it again.
template <class T>
[[nodiscard]] bool ReadsBackAsWritten(const T& x) {
  if constexpr (HasCustomJson<T> && HasReadsBackJson<T>) {
    return ReadsBackJson(x);
  } else if constexpr (std::is_same_v<T, Value> || HasCustomJson<T>) {
    return false;
  } else if constexpr (detail::IsOptional<T>::value) {
    return !x || ReadsBackAsWritten(*x);
  } else if constexpr (detail::IsVector<T>::value) {
    for (const auto& e : x) {
      if (!ReadsBackAsWritten(e)) return false;
    }
    return true;
  } else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, std::string_view>) {
    return IsValidUtf8(x);
  } else if constexpr (std::is_floating_point_v<T>) {
    return DoubleReadsBackAsWritten(static_cast<double>(x));
  } else if constexpr (std::is_integral_v<T>) {
    return true;
  } else if constexpr (JsonRecord<T>) {
    // A member left out as empty reads back as the record's default, so
    // that default must be empty too.
    static const T defaults{};
    constexpr auto fields = T::JsonFields();
    return std::apply(
        [&](const auto&... f) {
          return ([&] {
            const auto& m = x.*(f.member);
            if ((f.flags & kOmitEmpty) && detail::isEmptyText(m)) {
              return detail::isEmptyText(defaults.*(f.member));
            }
            return ReadsBackAsWritten(m);
          }() && ...);
        },
        fields);
  } else {
    static_assert(sizeof(T) == 0, "type has no JSON binding");
  }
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
