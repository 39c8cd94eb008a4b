// Reading and writing stored records as JSON text, shared by the store's
// readers and writers.
//
// Thread safety: plain functions.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "json/bind.h"
#include "json/parse.h"
#include "log/log.h"
#include "state/keys.h"
#include "state/state.h"

namespace quillfin::state {

// The record in `text`, or the parse or binding error.
template <class T>
Result<T> decodeText(std::string_view text) {
  Result<json::Document> doc = json::Parse(text);
  if (!doc) return Fail(doc.error());
  T record;
  Status s = json::ReadInto(doc->root(), record);
  if (!s) return Fail(s.error());
  return record;
}

// The record stored under `key`; a value that does not decode is logged with
// its key, so that one bad record can be found and mended.
template <class T>
Result<T> decode(std::string_view key, std::string_view text) {
  Result<T> record = decodeText<T>(text);
  if (!record) {
    log::Error("stored record {} cannot be decoded: {}", keys::Printable(key),
               record.error().message());
  }
  return record;
}

// Every entry that decodes; the others are logged and left out, so one bad
// record never takes a whole listing down with it.
template <class T>
Result<std::vector<T>> decodeAll(const Result<std::vector<KeyValue>>& entries) {
  if (!entries) return Fail(entries.error());
  std::vector<T> out;
  out.reserve(entries->size());
  for (const KeyValue& e : *entries) {
    Result<T> record = decode<T>(e.key, e.value);
    if (record) out.push_back(std::move(*record));
  }
  return out;
}

// A record's text together with the record it decodes back into (which
// may differ from the one written: invalid UTF-8 is written as U+FFFD).
template <class T>
struct Encoded {
  std::string text;
  T record;
};

// The record's text, once it is known to decode back into a record: what
// is committed is always readable.
template <class T>
Result<Encoded<T>> encodeChecked(const T& record) {
  Result<std::string> text = json::Encode(record);
  if (!text) return Fail(text.error());
  Result<T> back = decodeText<T>(*text);
  if (!back) return Fail(back.error().Wrap("record does not read back"));
  return Encoded<T>{std::move(*text), std::move(*back)};
}

template <class T>
Result<std::string> encode(const T& record) {
  Result<Encoded<T>> encoded = encodeChecked(record);
  if (!encoded) return Fail(encoded.error());
  return std::move(encoded->text);
}

// The record under `key`, or NotFound, or its decoding error.
template <class T>
Result<T> getRecord(const Reader& r, const std::string& key) {
  Result<std::string> raw = r.GetRaw(key);
  if (!raw) return Fail(raw.error());
  return decode<T>(key, *raw);
}

// Writes `record` under `key` once its text is known to read back.
template <class T>
Status saveRecord(Writer& w, const std::string& key, const T& record) {
  Result<std::string> text = encode(record);
  if (!text) return Fail(text.error());
  return w.PutRaw(key, *text);
}

}  // namespace quillfin::state
