// Parsing JSON text into json::Value trees (simdjson underneath).
//
// Parse() accepts exactly one JSON value with optional white space around
// it. Invalid UTF-8 inside the text is read as U+FFFD, one replacement per
// offending byte. Object members keep their source order and repeats (the
// binding and the writer decide what a repeat means). Every parsed Value
// remembers its exact source text (Value::raw()), which stays valid while
// the Document lives; moving a Document keeps it valid.
//
// Thread safety: Parse() may be called from any number of threads at once
// (each thread reuses its own parser).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "json/value.h"

namespace quillfin::json {

class Document {
 public:
  Document() = default;
  Document(Document&&) = default;
  Document& operator=(Document&&) = default;

  const Value& root() const { return root_; }
  Value& root() { return root_; }
  // The text the tree was parsed from (after any UTF-8 repair).
  std::string_view text() const { return text_ ? std::string_view(*text_) : std::string_view(); }

 private:
  friend Result<Document> Parse(std::string_view text);
  std::unique_ptr<std::string> text_;
  Value root_;
};

// Parses `text` as one JSON value. Fails with the parser's message for empty
// text, invalid JSON or trailing non-space text. A number beyond a double's
// range (1e400) is a number whose value is infinite (see json::bind for how
// it reads); one too small for a double is zero.
[[nodiscard]] Result<Document> Parse(std::string_view text);

// A JSON text's top-level value with an object's members listed but not
// built: each member's key, the kind of its value, its exact source text and,
// for a string, its decoded text. For a caller that reads a few members and
// needs a tree of fewer still: ParseTopLevel builds it on request, in the
// same parse (or the caller parses that member's raw() text, which gives the
// same tree). Moving a TopLevel keeps the raw() views valid, those of the
// built trees included.
class TopLevel {
 public:
  struct Member {
    std::string key;
    Kind kind = Kind::kAbsent;
    std::string_view raw;  // the value's exact source text
    std::string text;      // a string's decoded text; empty for other kinds
    // The tree Parse would build for the value, when it was asked for (see
    // ParseTopLevel); absent otherwise.
    Value tree;
  };

  TopLevel() = default;
  TopLevel(TopLevel&&) = default;
  TopLevel& operator=(TopLevel&&) = default;

  // The kind of the top-level value.
  Kind kind() const { return kind_; }
  // An object's members in source order, repeats kept; empty for any other
  // kind.
  const std::vector<Member>& members() const { return members_; }

 private:
  friend Result<TopLevel> ParseTopLevel(std::string_view text);
  friend Result<TopLevel> ParseTopLevel(
      std::string_view text, std::string_view tree_key,
      const std::function<bool(const std::vector<Member>&)>& tree_wanted);
  std::unique_ptr<std::string> text_;
  Kind kind_ = Kind::kAbsent;
  std::vector<Member> members_;
};

// Reads `text` as one JSON value without building its tree: accepts and
// fails exactly as Parse does, with the same messages.
[[nodiscard]] Result<TopLevel> ParseTopLevel(std::string_view text);

// The same, and the tree of each member whose key is `tree_key` built into
// its `tree` in the same parse when `tree_wanted` is true of the members
// listed before it (their kind, key, raw and decoded text): the tree
// Parse(raw) would give, its raw() views pointing into the TopLevel's own
// text.
[[nodiscard]] Result<TopLevel> ParseTopLevel(
    std::string_view text, std::string_view tree_key,
    const std::function<bool(const std::vector<TopLevel::Member>&)>& tree_wanted);

// Whether Parse would accept `text`, without building a tree: Ok, or
// Parse's error.
[[nodiscard]] Status Validate(std::string_view text);

// True when `text` is valid UTF-8: Parse then reads it without repair, and
// the writer writes it as a string without replacing anything.
bool IsValidUtf8(std::string_view text);

// Parses and returns the tree alone (raw() views are cleared), for callers
// that keep the value beyond the text's lifetime.
[[nodiscard]] Result<Value> ParseValue(std::string_view text);

// The same JSON text without insignificant white space (member order and
// number spellings kept). Fails like Parse for invalid text.
[[nodiscard]] Result<std::string> Minify(std::string_view text);

}  // namespace quillfin::json
