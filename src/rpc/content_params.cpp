#include "rpc/content_params.h"

#include <cmath>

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

// An array of at least two texts (every element a text).
bool textPair(const json::Value& v, std::vector<std::string>& out) {
  return json::ReadsCleanly(v, out) && out.size() >= 2;
}

}  // namespace

std::vector<CommentRef> parseCommentRefs(const json::Value& params) {
  CommentList list;
  if (json::ReadsCleanly(params, list) && list.comments && !list.comments->empty()) {
    std::vector<CommentRef> refs;
    for (const json::Value& element : *list.comments) {
      CommentRef ref;
      if (json::ReadsCleanly(element, ref) && !ref.author.empty()) {
        refs.push_back(ref);
        continue;
      }
      std::vector<std::string> pair;
      if (textPair(element, pair)) refs.push_back(CommentRef{pair[0], pair[1]});
    }
    if (!refs.empty()) return refs;
  }
  ReferenceObject object;
  if (json::ReadsCleanly(params, object) && !object.ref().author.empty()) return {object.ref()};
  std::vector<std::string> pair;
  if (textPair(params, pair)) return {CommentRef{pair[0], pair[1]}};
  std::vector<ReferenceObject> objects;
  if (json::ReadsCleanly(params, objects) && !objects.empty()) return {objects.front().ref()};
  return {};
}

CommentRef parseContentRef(const json::Value& params) {
  std::vector<std::string> pair;
  if (textPair(params, pair)) return CommentRef{pair[0], pair[1]};
  ReferenceObject object;
  if (json::ReadsCleanly(params, object)) return object.ref();
  std::vector<ReferenceObject> objects;
  if (json::ReadsCleanly(params, objects) && !objects.empty()) return objects.front().ref();
  return {};
}

AccountLimit parseAccountLimit(const json::Value& params) {
  AccountLimit out;
  if (params.is_array() && !params.items().empty()) {
    const auto& items = params.items();
    if (items[0].is_string()) out.account = items[0].as_string();
    const json::Value* consulted = nullptr;
    if (items.size() >= 3) consulted = &items[2];
    if (items.size() == 2) consulted = &items[1];
    if (consulted && consulted->is_number() && consulted->as_double() > 0) {
      double d = std::trunc(consulted->as_double());
      out.limit = d > 500 ? 501 : static_cast<int64_t>(d);
    }
    if (out.limit <= 0 || out.limit > 500) out.limit = 500;
    return out;
  }
  AccountLimitObject object;
  if (json::ReadsCleanly(params, object)) {
    out.account = object.account;
    out.limit = object.limit <= 0 ? 20 : object.limit > 500 ? 500 : object.limit;
  }
  return out;
}

}  // namespace quillfin::rpc
