// Follows and reputation: the mock chain keeps no follow graph, so alice and
// bob form a fixed relation with every asked account, counts are fixed, and
// every stored account has the same neutral reputation.
#include "json/bind.h"
#include "rpc/content_params.h"
#include "rpc/handlers.h"

namespace quillfin::rpc {
namespace {

constexpr char kNeutralReputation[] = "1000000000000";

struct FollowCountQuery {
  std::string account;
  static constexpr auto JsonFields() {
    return json::Fields(json::F("account", &FollowCountQuery::account));
  }
};

json::Value followObject(const std::string& follower, const std::string& following) {
  return json::Value::Object()
      .Set("follower", json::Value::String(follower))
      .Set("following", json::Value::String(following))
      .Set("what", json::Value::Array({json::Value::String("blog")}));
}

// The asked account of a follow list; the lists default to alice's.
std::string followedAccount(const json::Value& params) {
  AccountLimit asked = parseAccountLimit(params);
  return asked.account.empty() ? std::string("alice") : asked.account;
}

}  // namespace

RpcResult RPCHandler::handleGetFollowCount(const json::Value& params) const {
  std::string account;
  std::vector<std::string> names;
  FollowCountQuery query;
  if (json::ReadsCleanly(params, names) && !names.empty()) {
    // The positional form is taken even when its name is empty.
    account = names.front();
  } else if (json::ReadsCleanly(params, query) && !query.account.empty()) {
    account = query.account;
  } else {
    return std::unexpected(invalidParams());
  }
  return json::Value::Object()
      .Set("account", json::Value::String(std::move(account)))
      .Set("follower_count", json::Value::Int(10))
      .Set("following_count", json::Value::Int(5));
}

RpcResult RPCHandler::handleGetAccountReputations(const json::Value& params) const {
  AccountLimit asked = parseAccountLimit(params);
  Result<std::vector<std::string>> names =
      state_.AccountNamesFrom(asked.account, static_cast<size_t>(asked.limit));
  if (!names) return rpcFail(kInternalError, names.error().message());
  json::Value out = json::Value::Array();
  for (std::string& name : *names) {
    out.Push(json::Value::Object()
                 .Set("account", json::Value::String(std::move(name)))
                 .Set("reputation", json::Value::String(kNeutralReputation)));
  }
  return out;
}

RpcResult RPCHandler::handleGetFollowers(const json::Value& params) const {
  std::string followed = followedAccount(params);
  json::Value out = json::Value::Array();
  for (std::string_view name : kFollowedAccounts)
    out.Push(followObject(std::string(name), followed));
  return out;
}

RpcResult RPCHandler::handleGetFollowing(const json::Value& params) const {
  std::string follower = followedAccount(params);
  json::Value out = json::Value::Array();
  for (std::string_view name : kFollowedAccounts)
    out.Push(followObject(follower, std::string(name)));
  return out;
}

}  // namespace quillfin::rpc
