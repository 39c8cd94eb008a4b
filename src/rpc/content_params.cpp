#include "rpc/content_params.h"

#include <cmath>
#include <optional>
#include <utility>

#include "json/bind.h"

namespace quillfin::rpc {
namespace {

struct CommentList {
  std::optional<std::vector<json::Value>> comments;
  static constexpr auto JsonFields() {
    return json::Fields(json::F("comments", &CommentList::comments));
  }
};

struct ReferenceObject {
  std::string author;
  std::string account;
  std::string permlink;
  static constexpr auto JsonFields() {
    return json::Fields(json::F("author", &ReferenceObject::author),
                        json::F("account", &ReferenceObject::account),
                        json::F("permlink", &ReferenceObject::permlink));
  }
  // A non-empty author wins over account; when both are empty the reference has an empty author.
  CommentRef ref() const { return CommentRef{author.empty() ? account : author, permlink}; }
};

struct AccountLimitObject {
  std::string account;
  int64_t limit = 0;
  static constexpr auto JsonFields() {
    return json::Fields(json::F("account", &AccountLimitObject::account),
                        json::F("limit", &AccountLimitObject::limit));
  }
};

using Refs = std::vector<CommentRef>;

// [author, permlink, ...] of texts (every element a text).
std::optional<CommentRef> textPair(std::vector<std::string> texts) {
  // Texts after the second are ignored, but a shorter list declines, which also guards the two
  // index reads below.
  if (texts.size() < 2) return std::nullopt;
  return CommentRef{std::move(texts[0]), std::move(texts[1])};
}

bool namesAuthor(const CommentRef& ref) { return !ref.author.empty(); }

// The references of {"comments": [...]}: each element an {author, permlink}
// object naming an author or a text pair; the others are skipped. Declines
// when none results.
std::optional<Refs> listedRefs(const CommentList& list) {
  Refs refs;
  for (const json::Value& element : list.comments.value_or(std::vector<json::Value>{})) {
    Result<CommentRef> ref = json::FirstShape<CommentRef>(
        element,
        json::As<CommentRef>(json::When(namesAuthor)),  // {"author", "permlink"}
        json::As<std::vector<std::string>>(textPair));  // [author, permlink]
    if (ref) refs.push_back(*std::move(ref));
  }
  // Declining instead of returning an empty list lets parseCommentRefs go on to its next shapes.
  if (refs.empty()) return std::nullopt;
  return refs;
}

using Text = json::Lenient<std::string>;
using Number = json::Lenient<double>;

// The positional account and limit: a limit that is no number above 0 is
// 20; one whose integer part is 0 is 500; a larger one is kept (saturated
// at 2^63 - 1) for the method to refuse.
AccountLimit positionalLimit(const Text& account, const Number& limit) {
  AccountLimit out{account.value.value_or("")};
  if (limit.value && *limit.value > 0) {
    double d = std::trunc(*limit.value);
    out.limit = d >= 9.2e18 ? INT64_MAX : static_cast<int64_t>(d);
  }
  if (out.limit <= 0) out.limit = 500;
  return out;
}

}  // namespace

std::vector<CommentRef> parseCommentRefs(const json::Value& params) {
  using RO = ReferenceObject;
  auto pairRef = [](std::vector<std::string> texts) -> std::optional<Refs> {
    std::optional<CommentRef> ref = textPair(std::move(texts));
    if (!ref) return std::nullopt;
    return Refs{*std::move(ref)};
  };
  auto objectRef = [](const RO& o) { return Refs{o.ref()}; };
  // A lone object must name an author or account to count, whereas the first object of an array is
  // accepted without one.
  auto namedRef = [](const RO& o) { return !o.ref().author.empty(); };
  return json::FirstShape<Refs>(
             params,
             json::As<CommentList>(listedRefs),              // {"comments": [...]}
             json::As<RO>(json::When(namedRef, objectRef)),  // {"author"|"account", "permlink"}
             json::As<std::vector<std::string>>(pairRef),    // [author, permlink, ...]
             json::FrontOf<RO>(objectRef))                   // [{...}, ...]
      .value_or(Refs{});
}

// Unlike parseCommentRefs, this takes a lone object even when it names no author, so the result
// may hold just a permlink.
CommentRef parseContentRef(const json::Value& params) {
  using RO = ReferenceObject;
  return json::FirstShape<CommentRef>(
             params,
             json::As<std::vector<std::string>>(textPair),  // [author, permlink, ...]
             json::As<RO>(&RO::ref),                        // {"author"|"account", "permlink"}
             json::FrontOf<RO>(&RO::ref))                   // [{...}, ...]
      .value_or(CommentRef{});
}

AccountLimit parseAccountLimit(const json::Value& params) {
  auto withLimit = [](const Text& account, const Number& limit = {}) {
    return positionalLimit(account, limit);
  };
  auto afterStart = [](const Text& account, const json::Value&, const Number& limit) {
    return positionalLimit(account, limit);
  };
  auto named = [](const AccountLimitObject& o) {
    return AccountLimit{o.account, o.limit <= 0 ? 20 : o.limit};
  };
  return json::FirstShape<AccountLimit>(
             params,
             json::Positions<Text, json::Value, Number>(
                 afterStart),                           // [account, start, limit, ...]
             json::Positions<Text, Number>(withLimit),  // [account, limit]
             json::Positions<Text>(withLimit),          // [account]
             json::As<AccountLimitObject>(named))       // {"account", "limit"}
      .value_or(AccountLimit{});
}

}  // namespace quillfin::rpc
