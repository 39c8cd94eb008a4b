/*
 * Builds, searches and compares the nodes of a JSON tree. The factory functions set the kind and
 * the fields that go with it. A number carries a double beside signed and unsigned forms, and
 * flags tell the accessors and equality which of those integers hold. A parsed value starts with a
 * view of its source, which KeepText exchanges for owned, shared text.
 */
#include "json/value.h"

#include <simdjson.h>

#include <charconv>
#include <cmath>

namespace quillfin::json {

Value Value::Bool(bool b) {
  Value v(Kind::kBool);
  v.bool_ = b;
  return v;
}

Value Value::Double(double d) {
  Value v(Kind::kNumber);
  v.double_ = d;
  v.num_kind_ = NumKind::kDouble;
  return v;
}

Value Value::Int(int64_t i) {
  Value v(Kind::kNumber);
  v.num_kind_ = NumKind::kInt;
  v.whole_ = true;
  v.int_ = i;
  v.double_ = static_cast<double>(i);
  v.fits_int_ = true;
  v.fits_uint_ = i >= 0;
  v.uint_ = i >= 0 ? static_cast<uint64_t>(i) : 0;
  return v;
}

Value Value::Uint(uint64_t u) {
  Value v(Kind::kNumber);
  v.num_kind_ = NumKind::kUint;
  v.whole_ = true;
  v.uint_ = u;
  v.double_ = static_cast<double>(u);
  v.fits_uint_ = true;
  v.fits_int_ = u <= static_cast<uint64_t>(INT64_MAX);
  v.int_ = v.fits_int_ ? static_cast<int64_t>(u) : 0;
  return v;
}

Value Value::ParsedNumber(double d, std::string_view literal) {
  Value v(Kind::kNumber);
  v.double_ = d;
  v.num_kind_ = NumKind::kDouble;
  // Spelling decides, not value: 100 is whole, while 1e2 and 100.0 are not and get no integer
  // form.
  v.whole_ = literal.find_first_of(".eE") == std::string_view::npos;
  if (v.whole_) {
    const char* begin = literal.data();
    const char* end = begin + literal.size();
    int64_t i = 0;
    auto [p1, e1] = std::from_chars(begin, end, i);
    if (e1 == std::errc() && p1 == end) {
      v.fits_int_ = true;
      v.int_ = i;
    }
    uint64_t u = 0;
    auto [p2, e2] = std::from_chars(begin, end, u);
    if (e2 == std::errc() && p2 == end) {
      v.fits_uint_ = true;
      v.uint_ = u;
    }
    // "-0" reads as unsigned zero too.
    if (!v.fits_uint_ && v.fits_int_ && i == 0) {
      // from_chars takes no minus sign for an unsigned type, so "-0" failed above. The fits_int_
      // test matters because a literal that overflows int64 also leaves i at 0.
      v.fits_uint_ = true;
      v.uint_ = 0;
    }
  }
  return v;
}

Value Value::String(std::string s) {
  Value v(Kind::kString);
  v.str_ = std::move(s);
  return v;
}

Value Value::Array() { return Value(Kind::kArray); }

Value Value::Array(std::vector<Value> items) {
  Value v(Kind::kArray);
  v.items_ = std::move(items);
  return v;
}

Value Value::Object() { return Value(Kind::kObject); }

Value Value::Record() {
  Value v(Kind::kObject);
  v.ordered_ = true;
  return v;
}

Value Value::RawText(std::string json_text) {
  Value v(Kind::kRawText);
  v.str_ = std::move(json_text);
  return v;
}

Value Value::SharedRawText(std::shared_ptr<const std::string> json_text) {
  Value v(Kind::kRawText);
  // Held in kept_ rather than str_, so copies share one string and the writer emits it through
  // kept_text().
  v.kept_ = std::move(json_text);
  return v;
}

double Value::as_double() const { return double_; }

std::optional<int64_t> Value::as_int64() const {
  if (kind_ != Kind::kNumber || !whole_ || !fits_int_) return std::nullopt;
  return int_;
}

std::optional<uint64_t> Value::as_uint64() const {
  if (kind_ != Kind::kNumber || !whole_ || !fits_uint_) return std::nullopt;
  return uint_;
}

Value& Value::Push(Value v) {
  items_.push_back(std::move(v));
  return *this;
}

Value& Value::Set(std::string key, Value v) {
  members_.emplace_back(std::move(key), std::move(v));
  return *this;
}

// Searches from the back, so of repeated keys the latest is found, as when a map is written. A
// later Set may invalidate the returned pointer.
const Value* Value::Find(std::string_view key) const {
  for (auto it = members_.rbegin(); it != members_.rend(); ++it) {
    if (it->first == key) return &it->second;
  }
  return nullptr;
}

namespace {

void clearRawViews(Value& v) {
  v.set_raw({});
  for (Value& item : v.items()) clearRawViews(item);
  for (Member& m : v.members()) clearRawViews(m.second);
}

}  // namespace

void Value::KeepText() {
  if (raw_.empty()) return;
  // Minifying only removes bytes, so the source size is room enough; the resize below cuts off the
  // unused tail.
  std::string text(raw_.size(), '\0');
  size_t length = 0;
  // raw_ is a span of text the parser accepted, so minifying cannot fail;
  // should it, the span is kept as it is.
  if (simdjson::minify(raw_.data(), raw_.size(), text.data(), length) == simdjson::SUCCESS) {
    text.resize(length);
  } else {
    text.assign(raw_);
  }
  kept_ = std::make_shared<const std::string>(std::move(text));
  // Runs last, because the text above is read through raw_. With raw_ now empty, a second call
  // returns at once.
  clearRawViews(*this);
}

bool operator==(const Value& a, const Value& b) {
  if (a.kind_ != b.kind_) return false;
  switch (a.kind_) {
    case Kind::kAbsent:
    case Kind::kNull:
      return true;
    case Kind::kBool:
      return a.bool_ == b.bool_;
    case Kind::kNumber:
      // Integers made in code compare exactly, so 2^53 and 2^53 + 1 differ. If either side was
      // parsed or made by Double, both compare as doubles.
      if (a.num_kind_ != Value::NumKind::kDouble && b.num_kind_ != Value::NumKind::kDouble) {
        if (a.fits_int_ && b.fits_int_) return a.int_ == b.int_;
        if (a.fits_uint_ && b.fits_uint_) return a.uint_ == b.uint_;
        // Here one is negative and the other above INT64_MAX, so they cannot be equal.
        return false;
      }
      return a.double_ == b.double_;
    case Kind::kString:
    case Kind::kRawText:
      return a.as_string() == b.as_string();
    case Kind::kArray:
      return a.items_ == b.items_;
    case Kind::kObject:
      return a.members_ == b.members_;
  }
  return false;
}

}  // namespace quillfin::json
