// The method table: which method names the service models, which names share
// a handler, which handlers learn the name they were called under, and what
// the names answered without a handler reply.
#include <cstdio>
#include <cstdlib>
#include <initializer_list>

#include "base/timetext.h"
#include "json/parse.h"
#include "json/write.h"
#include "rpc/handlers.h"
#include "rpc/known_methods.h"

namespace quillfin::rpc {
namespace {

using Names = std::initializer_list<const char*>;
using Plain = RpcResult (RPCHandler::*)(const json::Value&) const;
using Named = RpcResult (RPCHandler::*)(const std::string&, const json::Value&) const;

// A constant answer, parsed once at start-up.
json::Value constant(std::string_view text) {
  Result<json::Value> v = json::ParseValue(text);
  if (!v) {
    std::fprintf(stderr, "invalid fixed answer %.*s\n", static_cast<int>(text.size()), text.data());
    std::abort();
  }
  return *v;
}

json::Value unreadNotifications() {
  std::string now = NowTimeText();
  now[10] = ' ';
  return json::Value::Object()
      .Set("lastread", json::Value::String(now))
      .Set("unread", json::Value::Int(0));
}

}  // namespace

void RPCHandler::initRoutes() {
  // Names whose entry answers the same result for any params, every time.
  std::vector<std::string> constant_routes;
  auto add = [this](Names names, const rpcMethodFunc& fn) {
    for (const char* name : names) {
      if (!routes_.emplace(name, fn).second) {
        std::fprintf(stderr, "method %s registered twice\n", name);
        std::abort();
      }
    }
  };
  auto plain = [&](Names names, Plain fn) {
    add(names, [this, fn](const json::Value& p) { return (this->*fn)(p); });
  };
  // Each name gets its own entry that passes the name it was registered under.
  auto named = [&](Names names, Named fn) {
    for (const char* name : names) {
      std::string bound = name;
      add({name}, [this, fn, bound](const json::Value& p) { return (this->*fn)(bound, p); });
    }
  };
  auto fixed = [&](Names names, std::string_view answer) {
    json::Value value = constant(answer);
    add(names, [value](const json::Value&) -> RpcResult { return value; });
    for (const char* name : names) constant_routes.emplace_back(name);
  };
  auto emptyState = [&](Names names) {
    for (const char* name : names) {
      std::string bound = name;
      add({name}, [this, bound](const json::Value&) { return handleEmptyDatabaseState(bound); });
      constant_routes.push_back(bound);
    }
  };
  auto canned = [&](Names names) {
    for (const char* name : names) {
      std::string bound = name;
      add({name}, [this, bound](const json::Value&) { return handleOpenAPIExample(bound); });
      constant_routes.push_back(bound);
    }
  };

  // ---- Catalogue ----
  add({"jsonrpc.get_methods"}, [this](const json::Value&) { return handleGetMethods(); });
  plain({"jsonrpc.get_signature"}, &RPCHandler::handleGetSignature);

  // ---- Broadcast and authority ----
  plain({"condenser_api.broadcast_transaction", "condenser_api.broadcast_transaction_synchronous",
         "network_broadcast_api.broadcast_transaction",
         "network_broadcast_api.broadcast_transaction_synchronous"},
        &RPCHandler::handleBroadcastTransaction);
  named({"condenser_api.get_transaction_hex", "database_api.get_transaction_hex"},
        &RPCHandler::handleGetTransactionHex);
  named({"condenser_api.get_potential_signatures", "condenser_api.get_required_signatures",
         "database_api.get_potential_signatures", "database_api.get_required_signatures"},
        &RPCHandler::handleSignatureKeys);
  named({"condenser_api.verify_authority", "database_api.verify_authority",
         "database_api.verify_account_authority", "database_api.verify_signatures"},
        &RPCHandler::handleVerifyAuthority);

  // ---- Chain head and blocks ----
  plain({"condenser_api.get_dynamic_global_properties"},
        &RPCHandler::handleGetDynamicGlobalProperties);
  plain({"database_api.get_dynamic_global_properties"},
        &RPCHandler::handleDatabaseDynamicGlobalProperties);
  named({"condenser_api.get_block", "database_api.get_block", "block_api.get_block"},
        &RPCHandler::handleGetBlock);
  named({"condenser_api.get_block_header", "database_api.get_block_header",
         "block_api.get_block_header"},
        &RPCHandler::handleGetBlockHeader);
  plain({"block_api.get_block_range"}, &RPCHandler::handleGetBlockRange);
  plain({"hive.get_info"}, &RPCHandler::handleHiveInfo);
  plain({"debug_node_api.debug_get_head_block"}, &RPCHandler::handleDebugHeadBlock);
  plain({"hive.db_head_state"}, &RPCHandler::handleDBHeadState);

  // ---- Operations and history ----
  plain({"condenser_api.get_ops_in_block"}, &RPCHandler::handleCondenserGetOpsInBlock);
  plain({"account_history_api.get_ops_in_block"}, &RPCHandler::handleGetOpsInBlock);
  plain({"account_history_api.enum_virtual_ops"}, &RPCHandler::handleEnumVirtualOps);
  named({"account_history_api.get_account_history", "condenser_api.get_account_history"},
        &RPCHandler::handleGetAccountHistory);

  // ---- Transaction lookups ----
  named({"condenser_api.get_transaction", "account_history_api.get_transaction"},
        &RPCHandler::handleGetTransaction);
  named({"condenser_api.is_known_transaction", "database_api.is_known_transaction"},
        &RPCHandler::handleIsKnownTransaction);
  plain({"transaction_status_api.find_transaction"}, &RPCHandler::handleFindTransaction);

  // ---- Debug block generation ----
  plain({"debug_node_api.debug_generate_blocks"}, &RPCHandler::handleDebugGenerateBlocks);
  plain({"debug_node_api.debug_generate_blocks_until"},
        &RPCHandler::handleDebugGenerateBlocksUntil);

  // ---- Accounts ----
  named({"condenser_api.get_accounts", "database_api.get_accounts"},
        &RPCHandler::handleGetAccounts);
  plain({"database_api.find_accounts"}, &RPCHandler::handleFindAccounts);
  plain({"condenser_api.get_account_count"}, &RPCHandler::handleGetAccountCount);
  plain({"condenser_api.lookup_accounts"}, &RPCHandler::handleLookupAccounts);
  plain({"condenser_api.lookup_account_names"}, &RPCHandler::handleLookupAccountNames);
  plain({"database_api.list_accounts"}, &RPCHandler::handleListAccounts);
  named({"condenser_api.get_key_references", "account_by_key_api.get_key_references"},
        &RPCHandler::handleGetKeyReferences);

  // ---- Resource credits and witnesses ----
  plain({"condenser_api.find_rc_accounts", "rc_api.find_rc_accounts"},
        &RPCHandler::handleFindRCAccounts);
  named({"condenser_api.list_rc_accounts", "rc_api.list_rc_accounts"},
        &RPCHandler::handleListRCAccounts);
  plain({"condenser_api.lookup_witness_accounts"}, &RPCHandler::handleLookupWitnessAccounts);
  plain({"condenser_api.get_witness_by_account"}, &RPCHandler::handleGetWitnessByAccount);

  // ---- Follows and reputation ----
  plain({"condenser_api.get_account_reputations", "follow_api.get_account_reputations",
         "reputation_api.get_account_reputations"},
        &RPCHandler::handleGetAccountReputations);
  plain({"condenser_api.get_followers", "follow_api.get_followers"},
        &RPCHandler::handleGetFollowers);
  plain({"condenser_api.get_following", "follow_api.get_following"},
        &RPCHandler::handleGetFollowing);
  plain({"condenser_api.get_follow_count", "follow_api.get_follow_count"},
        &RPCHandler::handleGetFollowCount);
  plain({"condenser_api.get_reblogged_by", "follow_api.get_reblogged_by"},
        &RPCHandler::handleGetRebloggedBy);
  plain({"bridge.get_relationship_between_accounts"}, &RPCHandler::handleBridgeRelationship);

  // ---- Vesting delegations ----
  plain({"condenser_api.get_vesting_delegations"}, &RPCHandler::handleGetVestingDelegations);
  plain({"database_api.list_vesting_delegations"}, &RPCHandler::handleListVestingDelegations);
  plain({"database_api.find_vesting_delegations"}, &RPCHandler::handleFindVestingDelegations);

  // ---- Posts, blogs, discussions, search ----
  plain({"condenser_api.get_content", "tags_api.get_discussion"}, &RPCHandler::handleGetContent);
  plain({"condenser_api.get_content_replies", "tags_api.get_content_replies"},
        &RPCHandler::handleGetContentReplies);
  plain({"condenser_api.get_active_votes"}, &RPCHandler::handleGetActiveVotes);
  plain({"database_api.find_votes", "database_api.list_votes"}, &RPCHandler::handleDatabaseVotes);
  plain({"condenser_api.get_blog", "follow_api.get_blog"}, &RPCHandler::handleGetBlog);
  plain({"condenser_api.get_blog_entries", "follow_api.get_blog_entries"},
        &RPCHandler::handleGetBlogEntries);
  plain({"database_api.find_comments"}, &RPCHandler::handleFindComments);
  plain({"database_api.list_comments"}, &RPCHandler::handleListComments);
  plain({"rewards_api.simulate_curve_payouts"}, &RPCHandler::handleSimulateCurvePayouts);
  plain({"database_api.get_comment_pending_payouts"}, &RPCHandler::handleCommentPendingPayouts);
  plain({"search_api.find_text"}, &RPCHandler::handleSearchText);
  named({"condenser_api.get_discussions_by_author_before_date",
         "condenser_api.get_discussions_by_blog", "condenser_api.get_discussions_by_comments",
         "condenser_api.get_discussions_by_created", "condenser_api.get_discussions_by_feed",
         "condenser_api.get_discussions_by_hot", "condenser_api.get_discussions_by_trending",
         "condenser_api.get_comment_discussions_by_payout",
         "condenser_api.get_post_discussions_by_payout",
         "tags_api.get_discussions_by_author_before_date", "tags_api.get_discussions_by_blog",
         "tags_api.get_discussions_by_comments", "tags_api.get_discussions_by_created",
         "tags_api.get_discussions_by_hot", "tags_api.get_discussions_by_trending",
         "tags_api.get_comment_discussions_by_payout", "tags_api.get_post_discussions_by_payout"},
        &RPCHandler::handleGetDiscussions);

  // ---- Community layer ----
  plain({"bridge.get_post", "bridge.normalize_post"}, &RPCHandler::handleBridgePost);
  plain({"bridge.get_post_header"}, &RPCHandler::handleBridgePostHeader);
  plain({"bridge.get_discussion"}, &RPCHandler::handleBridgeDiscussion);
  plain({"bridge.get_account_posts"}, &RPCHandler::handleBridgeAccountPosts);
  plain({"bridge.get_ranked_posts"}, &RPCHandler::handleBridgeRankedPosts);
  plain({"bridge.get_profile"}, &RPCHandler::handleBridgeProfile);
  plain({"bridge.get_profiles"}, &RPCHandler::handleBridgeProfiles);
  plain({"bridge.get_community"}, &RPCHandler::handleBridgeCommunity);
  plain({"bridge.list_communities"}, &RPCHandler::handleBridgeListCommunities);
  plain({"bridge.list_pop_communities"}, &RPCHandler::handleBridgeListPopCommunities);
  plain({"bridge.get_trending_topics"}, &RPCHandler::handleBridgeTrendingTopics);
  plain({"bridge.get_payout_stats"}, &RPCHandler::handleBridgePayoutStats);

  // ---- Fixed answers ----
  fixed(
      {"condenser_api.get_version", "database_api.get_version"},
      R"({"blockchain_version":"1.28.6","chain_id":"beeab0de00000000000000000000000000000000000000000000000000000000","fc_revision":"quillfin","haf_revision":"quillfin","hive_revision":"quillfin","node_type":"testnet"})");
  fixed(
      {"condenser_api.get_chain_properties"},
      R"({"account_creation_fee":"3.000 HIVE","account_subsidy_budget":797,"account_subsidy_decay":347321,"hbd_interest_rate":1500,"maximum_block_size":65536})");
  fixed({"condenser_api.get_hardfork_version"}, R"("1.28.6")");
  fixed({"condenser_api.get_witness_count"}, "21");
  fixed({"debug_node_api.debug_has_hardfork"}, "true");
  fixed({"debug_node_api.debug_set_hardfork", "debug_node_api.debug_set_vest_price"},
        R"({"ok":true})");
  add({"debug_node_api.debug_throw_exception"},
      [](const json::Value&) { return rpcFail(kChainError, "debug exception requested"); });
  fixed({"bridge.get_community_context"}, R"({"role":"guest","subscribed":false,"title":""})");
  fixed({"bridge.does_user_follow_any_lists"}, "false");
  add({"bridge.unread_notifications"},
      [](const json::Value&) -> RpcResult { return unreadNotifications(); });
  fixed(
      {"bridge.list_muted_reasons_enum"},
      R"({"MUTED_COMMUNITY_MODERATION":0,"MUTED_COMMUNITY_TYPE":1,"MUTED_PARENT":2,"MUTED_REPUTATION":3,"MUTED_ROLE_COMMUNITY":4})");
  fixed({"bridge.list_subscribers", "bridge.list_community_roles", "bridge.list_all_subscriptions",
         "bridge.get_follow_list", "bridge.account_notifications", "bridge.post_notifications"},
        "[]");
  fixed({"condenser_api.list_rc_direct_delegations"}, "[]");
  fixed({"rc_api.list_rc_direct_delegations"}, R"({"rc_direct_delegations":[]})");
  fixed({"condenser_api.find_proposals", "condenser_api.list_proposals",
         "condenser_api.list_proposal_votes"},
        "[]");
  fixed({"database_api.find_proposals", "database_api.list_proposals"}, R"({"proposals":[]})");
  fixed({"database_api.list_proposal_votes"}, R"({"proposal_votes":[]})");
  fixed({"database_api.list_witness_votes"}, R"({"votes":[]})");
  fixed({"condenser_api.find_recurrent_transfers",
         "condenser_api.get_collateralized_conversion_requests",
         "condenser_api.get_conversion_requests", "condenser_api.get_expiring_vesting_delegations",
         "condenser_api.get_open_orders", "condenser_api.get_owner_history",
         "condenser_api.get_savings_withdraw_from", "condenser_api.get_savings_withdraw_to",
         "condenser_api.get_withdraw_routes", "condenser_api.get_replies_by_last_update",
         "condenser_api.get_trending_tags", "condenser_api.get_blog_authors"},
        "[]");
  fixed({"condenser_api.get_escrow", "condenser_api.get_recovery_request"}, "null");
  fixed({"witness_api.get_account_bandwidth", "network_broadcast_api.broadcast_block"}, "{}");

  // ---- Empty database-state lists ----
  emptyState({"database_api.find_account_recovery_requests",
              "database_api.list_account_recovery_requests",
              "database_api.find_change_recovery_account_requests",
              "database_api.list_change_recovery_account_requests",
              "database_api.find_collateralized_conversion_requests",
              "database_api.list_collateralized_conversion_requests",
              "database_api.find_decline_voting_rights_requests",
              "database_api.list_decline_voting_rights_requests",
              "database_api.find_hbd_conversion_requests",
              "database_api.list_hbd_conversion_requests",
              "database_api.find_escrows",
              "database_api.list_escrows",
              "database_api.find_limit_orders",
              "database_api.list_limit_orders",
              "database_api.find_owner_histories",
              "database_api.list_owner_histories",
              "database_api.find_recurrent_transfers",
              "database_api.find_savings_withdrawals",
              "database_api.list_savings_withdrawals",
              "database_api.find_vesting_delegation_expirations",
              "database_api.list_vesting_delegation_expirations",
              "database_api.find_withdraw_vesting_routes",
              "database_api.list_withdraw_vesting_routes"});

  // ---- Canned examples answered directly ----
  canned({"condenser_api.get_config", "database_api.get_config", "rc_api.get_rc_operation_stats",
          "rc_api.get_rc_stats", "rc_api.get_resource_params", "rc_api.get_resource_pool",
          "condenser_api.get_witnesses", "condenser_api.get_witnesses_by_vote",
          "database_api.find_witnesses", "database_api.list_witnesses",
          "debug_node_api.debug_get_json_schema"});

  precomputeConstantAnswers(constant_routes);
}

void RPCHandler::precomputeConstantAnswers(const std::vector<std::string>& constant_routes) {
  const json::Value no_params;
  for (const std::string& name : constant_routes) {
    RpcResult result = routes_.at(name)(no_params);
    // An entry that fails or answers no value keeps going through dispatch.
    if (!result || result->is_absent()) continue;
    Result<std::string> text = json::Write(*result);
    if (text) precomputed_[name] = precomputedAnswer{std::move(*text), false};
  }
  for (const std::string& name : catalogue().knownHiveAPIMethods) {
    if (routes_.contains(name)) continue;
    Result<std::string> text = json::Write(cannedExampleOrEmpty(name));
    if (text) precomputed_[name] = precomputedAnswer{std::move(*text), true};
  }
}

}  // namespace quillfin::rpc
