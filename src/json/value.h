// json::Value: the generic JSON tree that every request, handler result and
// stored generic value travels in.
//
// A Value is one of: absent (no value at all, e.g. a request without
// "params"), null, boolean, number, string, array, object, or pre-encoded
// JSON text written verbatim. Objects come in two flavours that differ only in
// how the writer orders their members:
//   - a map (Value::Object(), and every object read from JSON text): written
//     with members sorted byte-wise by key; when a key repeats, the later
//     member wins;
//   - a record (Value::Record()): written in insertion order, for the records
//     whose member order is declared.
//
// Numbers read from JSON text are held as doubles together with what the
// literal allowed: whether it was written without fraction or exponent and,
// if so, its exact signed/unsigned 64-bit value when it fits. Integer fields
// of the binding accept only such whole literals. Numbers made in code keep
// their C++ kind (int64, uint64 or double) and are written accordingly.
//
// Values parsed from text remember their exact source text (raw()); that view
// points into the Document they came from and is valid only while it lives.
// Values built in code have an empty raw(). KeepText() turns that view into
// text the value owns (kept_text()): the writer then writes the value as
// that text, whatever the tree holds, so a stored value reads back exactly as
// it was sent (member order, number spellings and escapes kept).
//
// Thread safety: a Value is a plain value; const access from many threads is
// safe, mutation needs exclusive access.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillfin::json {

enum class Kind : uint8_t { kAbsent, kNull, kBool, kNumber, kString, kArray, kObject, kRawText };

class Value;
using Member = std::pair<std::string, Value>;

class Value {
 public:
  // The absent value.
  Value() = default;

  static Value Null() { return Value(Kind::kNull); }
  static Value Bool(bool b);
  static Value Double(double d);
  static Value Int(int64_t i);
  static Value Uint(uint64_t u);
  static Value String(std::string s);
  // (Two overloads rather than a default argument: a default argument of
  // this class's own type inside it leaves clang judging Value not
  // default-constructible.)
  static Value Array();
  static Value Array(std::vector<Value> items);
  // A key-value map, written with sorted members.
  static Value Object();
  // A record, written in insertion order.
  static Value Record();
  // Pre-encoded JSON text, written exactly as given. The caller guarantees it
  // is valid JSON.
  static Value RawText(std::string json_text);
  // Pre-encoded JSON text shared with its other holders (a cache, say),
  // written exactly as given: copies of the value share the text, none
  // copies it. The caller guarantees it is valid JSON.
  static Value SharedRawText(std::shared_ptr<const std::string> json_text);
  // A number as read from a literal (used by the parser).
  static Value ParsedNumber(double d, std::string_view literal);

  Kind kind() const { return kind_; }
  bool is_absent() const { return kind_ == Kind::kAbsent; }
  bool is_null() const { return kind_ == Kind::kNull; }
  bool is_bool() const { return kind_ == Kind::kBool; }
  bool is_number() const { return kind_ == Kind::kNumber; }
  bool is_string() const { return kind_ == Kind::kString; }
  bool is_array() const { return kind_ == Kind::kArray; }
  bool is_object() const { return kind_ == Kind::kObject; }
  bool is_record() const { return kind_ == Kind::kObject && ordered_; }

  bool as_bool() const { return bool_; }
  // The number as a double (for every number kind).
  double as_double() const;
  // Whole-literal access: set only for numbers written without fraction or
  // exponent (or made with Int/Uint) whose value fits the type.
  std::optional<int64_t> as_int64() const;
  std::optional<uint64_t> as_uint64() const;
  // True for a number literal written without fraction or exponent.
  bool is_whole_literal() const { return kind_ == Kind::kNumber && whole_; }
  // True when the number was made with Int/Uint in code (written as an integer).
  bool is_integer_kind() const { return kind_ == Kind::kNumber && num_kind_ != NumKind::kDouble; }

  // A string's contents, or the text of pre-encoded JSON.
  const std::string& as_string() const { return kind_ == Kind::kRawText && kept_ ? *kept_ : str_; }

  const std::vector<Value>& items() const { return items_; }
  std::vector<Value>& items() { return items_; }
  const std::vector<Member>& members() const { return members_; }
  std::vector<Member>& members() { return members_; }

  // Arrays: appends an element; returns *this for chaining.
  Value& Push(Value v);
  // Objects and records: appends a member (maps resolve repeats on writing:
  // the later one wins). Returns *this for chaining.
  Value& Set(std::string key, Value v);
  // Objects: the last member whose key equals `key` exactly, or nullptr.
  const Value* Find(std::string_view key) const;

  // Exact source text of a parsed value; empty for values built in code.
  std::string_view raw() const { return raw_; }
  void set_raw(std::string_view raw) { raw_ = raw; }

  // Makes the value own its source text with the white space outside texts
  // removed, and clears the raw() views of the value and of everything
  // inside it (they would outlive their Document). A value without source
  // text (built in code, or already kept) is left as it is. Copies share the
  // kept text.
  void KeepText();
  // The owned exact text, or nullptr when the value keeps none.
  const std::string* kept_text() const { return kept_.get(); }

  // Deep structural equality (kinds, numbers by value, members in order).
  friend bool operator==(const Value& a, const Value& b);

 private:
  enum class NumKind : uint8_t { kDouble, kInt, kUint };
  explicit Value(Kind kind) : kind_(kind) {}

  Kind kind_ = Kind::kAbsent;
  bool bool_ = false;
  bool ordered_ = false;
  bool whole_ = false;
  bool fits_int_ = false;
  bool fits_uint_ = false;
  NumKind num_kind_ = NumKind::kDouble;
  double double_ = 0;
  int64_t int_ = 0;
  uint64_t uint_ = 0;
  std::string str_;  // string contents, or the text of kRawText (unless kept_)
  std::vector<Value> items_;
  std::vector<Member> members_;
  std::string_view raw_;
  std::shared_ptr<const std::string> kept_;
};

}  // namespace quillfin::json
