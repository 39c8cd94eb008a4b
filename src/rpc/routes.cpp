// The method table: every method name the service models, one row each in
// name order, saying what answers the name and how its result is wrapped.
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string_view>
#include <variant>

#include "base/timetext.h"
#include "json/parse.h"
#include "json/write.h"
#include "rpc/api_form.h"
#include "rpc/endpoint.h"
#include "rpc/handlers.h"
#include "rpc/known_methods.h"

namespace quillfin::rpc {
namespace {

// A handler of the context and the params.
using Handler = HandlerResult (*)(const Context&, const json::Value&);
// A handler also told the answer form of the name it serves (condenser_api
// names legacy, every other appbase).
using FormedHandler = HandlerResult (*)(const Context&, ApiForm, const json::Value&);
// A handler that reads no params.
using Unread = HandlerResult (*)(const Context&);
// A function of the params alone that needs no context.
using Free = RpcResult (*)(const json::Value&);
// The same answer for any params, every time: its JSON text, parsed once at
// start-up.
struct Fixed {
  std::string_view text;
};
// The catalogue's example for the name, answered for any params.
struct Canned {};

using Answer = std::variant<Handler, FormedHandler, Unread, Free, Fixed, Canned>;

// A row is plain constant data, which lets the table be checked at compile time. Writing
// &H::someHandler picks the Answer alternative whose signature matches, so changing a handler's
// parameters also changes how entryOf calls it, without any edit to the row.
struct Row {
  // The full name, API prefix included. It becomes the key in routes_ as it stands, and entryOf
  // derives the answer form from it.
  std::string_view name;
  Answer answer;
  // Empty: the answer's result is the call's result. Otherwise every result
  // is answered as {"<member>": result}; errors are passed on as they are.
  std::string_view member = {};
};

// Fixed answers too long to read inside a row.
constexpr std::string_view kVersion =
    R"({"blockchain_version":"1.28.6",)"
    R"("chain_id":"beeab0de00000000000000000000000000000000000000000000000000000000",)"
    R"("fc_revision":"quillfin","haf_revision":"quillfin","hive_revision":"quillfin",)"
    R"("node_type":"testnet"})";
constexpr std::string_view kChainProperties =
    R"({"account_creation_fee":"3.000 HIVE","account_subsidy_budget":797,)"
    R"("account_subsidy_decay":347321,"hbd_interest_rate":1500,"maximum_block_size":65536})";
constexpr std::string_view kHardforkVersion = R"("1.28.6")";
constexpr std::string_view kMutedReasons =
    R"({"MUTED_COMMUNITY_MODERATION":0,"MUTED_COMMUNITY_TYPE":1,"MUTED_PARENT":2,)"
    R"("MUTED_REPUTATION":3,"MUTED_ROLE_COMMUNITY":4})";

// Fails on each call, whatever the params. A Fixed row could not do this, since it can hold only a
// successful result, so the row points to a function instead.
RpcResult throwRequested(const json::Value&) {
  return rpcFail(kChainError, "debug exception requested");
}

// Every name the service models. A name's answer form follows its API
// (condenser_api legacy, every other appbase); its member is what callers of
// that API read: account_by_key_api callers (dhive among them) read
// "accounts", database_api callers "keys", "valid", "hex", and so on.
// The compiler checks that the rows stay in strict name order.
// clang-format off
constexpr Row kMethodTable[] = {
    {"account_by_key_api.get_key_references",            &handleGetKeyReferences, "accounts"},
    {"account_history_api.enum_virtual_ops",             &handleEnumVirtualOps},
    {"account_history_api.get_account_history",          &handleGetAccountHistory, "history"},
    {"account_history_api.get_ops_in_block",             &handleGetOpsInBlock},
    {"account_history_api.get_transaction",              &handleGetTransaction},
    {"block_api.get_block",                              &handleGetBlock, "block"},
    {"block_api.get_block_header",                       &handleGetBlockHeader, "header"},
    {"block_api.get_block_range",                        &handleGetBlockRange},
    {"bridge.account_notifications",                     &handleAccountNotifications},
    {"bridge.does_user_follow_any_lists",                Fixed{"false"}},
    {"bridge.get_account_posts",                         &handleBridgeAccountPosts},
    {"bridge.get_account_posts_by_tag",                  &handleBridgeAccountPostsByTag},
    {"bridge.get_community",                             &handleBridgeCommunity},
    {"bridge.get_community_context",                     &handleBridgeCommunityContext},
    {"bridge.get_discussion",                            &handleBridgeDiscussion},
    {"bridge.get_follow_list",                           Fixed{"[]"}},
    {"bridge.get_payout_stats",                          &handleBridgePayoutStats},
    {"bridge.get_post",                                  &handleBridgePost},
    {"bridge.get_post_header",                           &handleBridgePostHeader},
    {"bridge.get_profile",                               &handleBridgeProfile},
    {"bridge.get_profiles",                              &handleBridgeProfiles},
    {"bridge.get_ranked_posts",                          &handleBridgeRankedPosts},
    {"bridge.get_relationship_between_accounts",         &handleBridgeRelationship},
    {"bridge.get_trending_topics",                       &handleBridgeTrendingTopics},
    {"bridge.list_all_subscriptions",                    &handleBridgeListAllSubscriptions},
    {"bridge.list_communities",                          &handleBridgeListCommunities},
    {"bridge.list_community_roles",                      &handleBridgeListCommunityRoles},
    {"bridge.list_muted_reasons_enum",                   Fixed{kMutedReasons}},
    {"bridge.list_pop_communities",                      &handleBridgeListPopCommunities},
    {"bridge.list_subscribers",                          &handleBridgeListSubscribers},
    {"bridge.normalize_post",                            &handleBridgeNormalizePost},
    {"bridge.post_notifications",                        &handlePostNotifications},
    {"bridge.unread_notifications",                      &handleUnreadNotifications},
    {"condenser_api.broadcast_transaction",              &handleBroadcastTransaction},
    {"condenser_api.broadcast_transaction_synchronous",  &handleBroadcastTransaction},
    {"condenser_api.find_proposals",                     &handleFindProposals},
    {"condenser_api.find_rc_accounts",                   &handleFindRCAccounts},
    {"condenser_api.find_recurrent_transfers",           &handleFindRecurrentTransfers},
    {"condenser_api.get_account_count",                  &handleGetAccountCount},
    {"condenser_api.get_account_history",                &handleGetAccountHistory},
    {"condenser_api.get_account_reputations",            &handleGetAccountReputations},
    {"condenser_api.get_accounts",                       &handleGetAccounts},
    {"condenser_api.get_active_votes",                   &handleGetActiveVotes},
    {"condenser_api.get_active_witnesses",               &handleGetActiveWitnesses},
    {"condenser_api.get_block",                          &handleGetBlock},
    {"condenser_api.get_block_header",                   &handleGetBlockHeader},
    {"condenser_api.get_blog",                           &handleGetBlog},
    {"condenser_api.get_blog_authors",                   Fixed{"[]"}},
    {"condenser_api.get_blog_entries",                   &handleGetBlogEntries},
    {"condenser_api.get_chain_properties",               Fixed{kChainProperties}},
    {"condenser_api.get_collateralized_conversion_requests", &handleCollateralizedConversionRequests},
    {"condenser_api.get_comment_discussions_by_payout",  &handleGetDiscussions},
    {"condenser_api.get_config",                         Canned{}},
    {"condenser_api.get_content",                        &handleGetContent},
    {"condenser_api.get_content_replies",                &handleGetContentReplies},
    {"condenser_api.get_conversion_requests",            &handleConversionRequests},
    {"condenser_api.get_current_median_history_price",   &handleGetMedianPrice},
    {"condenser_api.get_discussions_by_author_before_date", &handleGetDiscussions},
    {"condenser_api.get_discussions_by_blog",            &handleGetDiscussionsByBlog},
    {"condenser_api.get_discussions_by_comments",        &handleGetDiscussions},
    {"condenser_api.get_discussions_by_created",         &handleGetDiscussions},
    {"condenser_api.get_discussions_by_feed",            &handleGetDiscussionsByFeed},
    {"condenser_api.get_discussions_by_hot",             &handleGetDiscussions},
    {"condenser_api.get_discussions_by_trending",        &handleGetDiscussions},
    {"condenser_api.get_dynamic_global_properties",      &handleGetDynamicGlobalProperties},
    {"condenser_api.get_escrow",                         &handleGetEscrow},
    {"condenser_api.get_expiring_vesting_delegations",   &handleGetExpiringVestingDelegations},
    {"condenser_api.get_feed_history",                   &handleGetFeedHistory},
    {"condenser_api.get_follow_count",                   &handleGetFollowCount},
    {"condenser_api.get_followers",                      &handleGetFollowers},
    {"condenser_api.get_following",                      &handleGetFollowing},
    {"condenser_api.get_hardfork_version",               Fixed{kHardforkVersion}},
    {"condenser_api.get_key_references",                 &handleGetKeyReferences},
    {"condenser_api.get_market_history",                 &handleGetMarketHistory},
    {"condenser_api.get_market_history_buckets",         &handleGetMarketHistoryBuckets},
    {"condenser_api.get_open_orders",                    &handleGetOpenOrders},
    {"condenser_api.get_ops_in_block",                   &handleCondenserGetOpsInBlock},
    {"condenser_api.get_order_book",                     &handleGetOrderBook},
    {"condenser_api.get_owner_history",                  &handleGetOwnerHistory},
    {"condenser_api.get_post_discussions_by_payout",     &handleGetDiscussions},
    {"condenser_api.get_potential_signatures",           &handlePotentialSignatures},
    {"condenser_api.get_reblogged_by",                   &handleGetRebloggedBy},
    {"condenser_api.get_recent_trades",                  &handleGetRecentTrades},
    {"condenser_api.get_recovery_request",               &handleGetRecoveryRequest},
    {"condenser_api.get_replies_by_last_update",         Fixed{"[]"}},
    {"condenser_api.get_required_signatures",            &handleRequiredSignatures},
    {"condenser_api.get_reward_fund",                    &handleGetRewardFund},
    {"condenser_api.get_savings_withdraw_from",          &handleGetSavingsWithdrawFrom},
    {"condenser_api.get_savings_withdraw_to",            &handleGetSavingsWithdrawTo},
    {"condenser_api.get_ticker",                         &handleGetTicker},
    {"condenser_api.get_trade_history",                  &handleGetTradeHistory},
    {"condenser_api.get_transaction",                    &handleGetTransaction},
    {"condenser_api.get_transaction_hex",                &handleGetTransactionHex},
    {"condenser_api.get_trending_tags",                  Fixed{"[]"}},
    {"condenser_api.get_version",                        Fixed{kVersion}},
    {"condenser_api.get_vesting_delegations",            &handleGetVestingDelegations},
    {"condenser_api.get_volume",                         &handleGetVolume},
    {"condenser_api.get_withdraw_routes",                &handleGetWithdrawRoutes},
    {"condenser_api.get_witness_by_account",             &handleGetWitnessByAccount},
    {"condenser_api.get_witness_count",                  &handleGetWitnessCount},
    {"condenser_api.get_witnesses",                      &handleGetWitnesses},
    {"condenser_api.get_witnesses_by_vote",              &handleGetWitnessesByVote},
    {"condenser_api.is_known_transaction",               &handleIsKnownTransaction},
    {"condenser_api.list_proposal_votes",                &handleListProposalVotes},
    {"condenser_api.list_proposals",                     &handleListProposals},
    {"condenser_api.list_rc_accounts",                   &handleListRCAccounts},
    {"condenser_api.list_rc_direct_delegations",         &handleListRCDirectDelegations},
    {"condenser_api.lookup_account_names",               &handleLookupAccountNames},
    {"condenser_api.lookup_accounts",                    &handleLookupAccounts},
    {"condenser_api.lookup_witness_accounts",            &handleLookupWitnessAccounts},
    {"condenser_api.verify_authority",                   &handleVerifyAuthority},
    {"database_api.find_account_recovery_requests",      &handleFindRecoveryRequests, "requests"},
    {"database_api.find_accounts",                       &handleFindAccounts},
    {"database_api.find_change_recovery_account_requests", &handleFindRecoveryChanges, "requests"},
    {"database_api.find_collateralized_conversion_requests", &handleCollateralizedConversionRequests, "requests"},
    {"database_api.find_comments",                       &handleFindComments},
    {"database_api.find_decline_voting_rights_requests", &handleFindVotingDeclines, "requests"},
    {"database_api.find_escrows",                        &handleFindEscrows, "escrows"},
    {"database_api.find_hbd_conversion_requests",        &handleConversionRequests, "requests"},
    {"database_api.find_limit_orders",                   &handleFindLimitOrders, "orders"},
    {"database_api.find_owner_histories",                &handleFindOwnerHistories, "owner_auths"},
    {"database_api.find_proposals",                      &handleFindProposals, "proposals"},
    {"database_api.find_recurrent_transfers",            &handleFindRecurrentTransfers, "recurrent_transfers"},
    {"database_api.find_savings_withdrawals",            &handleFindSavingsWithdrawals},
    {"database_api.find_vesting_delegation_expirations", &handleFindVestingDelegationExpirations},
    {"database_api.find_vesting_delegations",            &handleFindVestingDelegations},
    {"database_api.find_votes",                          &handleFindVotes},
    {"database_api.find_withdraw_vesting_routes",        &handleFindWithdrawVestingRoutes},
    {"database_api.find_witnesses",                      &handleFindWitnesses},
    {"database_api.get_accounts",                        &handleGetAccounts},
    {"database_api.get_active_witnesses",                &handleGetActiveWitnesses},
    {"database_api.get_block",                           &handleGetBlock},
    {"database_api.get_block_header",                    &handleGetBlockHeader},
    {"database_api.get_comment_pending_payouts",         &handleCommentPendingPayouts},
    {"database_api.get_config",                          Canned{}},
    {"database_api.get_current_price_feed",              &handleGetMedianPrice},
    {"database_api.get_dynamic_global_properties",       &handleDatabaseDynamicGlobalProperties},
    {"database_api.get_feed_history",                    &handleGetFeedHistory},
    {"database_api.get_order_book",                      &handleDatabaseOrderBook},
    {"database_api.get_potential_signatures",            &handlePotentialSignatures, "keys"},
    {"database_api.get_required_signatures",             &handleRequiredSignatures, "keys"},
    {"database_api.get_reward_funds",                    &handleGetRewardFunds, "funds"},
    {"database_api.get_transaction_hex",                 &handleDatabaseTransactionHex, "hex"},
    {"database_api.get_version",                         Fixed{kVersion}},
    {"database_api.is_known_transaction",                &handleIsKnownTransaction, "is_known"},
    {"database_api.list_account_recovery_requests",      &handleListRecoveryRequests, "requests"},
    {"database_api.list_accounts",                       &handleListAccounts},
    {"database_api.list_change_recovery_account_requests", &handleListRecoveryChanges, "requests"},
    {"database_api.list_collateralized_conversion_requests", &handleListCollateralizedConversionRequests, "requests"},
    {"database_api.list_comments",                       &handleListComments},
    {"database_api.list_decline_voting_rights_requests", &handleListVotingDeclines, "requests"},
    {"database_api.list_escrows",                        &handleListEscrows, "escrows"},
    {"database_api.list_hbd_conversion_requests",        &handleListHbdConversionRequests, "requests"},
    {"database_api.list_limit_orders",                   &handleListLimitOrders, "orders"},
    {"database_api.list_owner_histories",                &handleListOwnerHistories, "owner_auths"},
    {"database_api.list_proposal_votes",                 &handleListProposalVotes, "proposal_votes"},
    {"database_api.list_proposals",                      &handleListProposals, "proposals"},
    {"database_api.list_savings_withdrawals",            &handleListSavingsWithdrawals},
    {"database_api.list_vesting_delegation_expirations", &handleListVestingDelegationExpirations},
    {"database_api.list_vesting_delegations",            &handleListVestingDelegations},
    {"database_api.list_votes",                          &handleListVotes},
    {"database_api.list_withdraw_vesting_routes",        &handleListWithdrawVestingRoutes},
    {"database_api.list_witness_votes",                  &handleListWitnessVotes},
    {"database_api.list_witnesses",                      &handleListWitnesses},
    {"database_api.verify_account_authority",            &handleVerifyAccountAuthority, "valid"},
    {"database_api.verify_authority",                    &handleVerifyAuthority, "valid"},
    {"database_api.verify_signatures",                   &handleVerifySignatures, "valid"},
    {"debug_node_api.debug_generate_blocks",             &handleDebugGenerateBlocks},
    {"debug_node_api.debug_generate_blocks_until",       &handleDebugGenerateBlocksUntil},
    {"debug_node_api.debug_get_head_block",              &handleDebugHeadBlock},
    {"debug_node_api.debug_get_json_schema",             Canned{}},
    {"debug_node_api.debug_has_hardfork",                Fixed{"true"}},
    {"debug_node_api.debug_set_hardfork",                Fixed{R"({"ok":true})"}},
    {"debug_node_api.debug_set_vest_price",              Fixed{R"({"ok":true})"}},
    {"debug_node_api.debug_throw_exception",             &throwRequested},
    {"follow_api.get_account_reputations",               &handleGetAccountReputations},
    {"follow_api.get_blog",                              &handleGetBlog},
    {"follow_api.get_blog_entries",                      &handleGetBlogEntries},
    {"follow_api.get_follow_count",                      &handleGetFollowCount},
    {"follow_api.get_followers",                         &handleGetFollowers},
    {"follow_api.get_following",                         &handleGetFollowing},
    {"follow_api.get_reblogged_by",                      &handleGetRebloggedBy},
    {"hive.db_head_state",                               &handleDBHeadState},
    {"hive.get_info",                                    &handleHiveInfo},
    {"jsonrpc.get_methods",                              &handleGetMethods},
    {"jsonrpc.get_signature",                            &handleGetSignature},
    {"market_history_api.get_market_history",            &handleGetMarketHistory, "buckets"},
    {"market_history_api.get_market_history_buckets",    &handleGetMarketHistoryBuckets, "bucket_sizes"},
    {"market_history_api.get_order_book",                &handleGetOrderBook},
    {"market_history_api.get_recent_trades",             &handleGetRecentTrades, "trades"},
    {"market_history_api.get_ticker",                    &handleGetTicker},
    {"market_history_api.get_trade_history",             &handleGetTradeHistory, "trades"},
    {"market_history_api.get_volume",                    &handleGetVolume},
    {"network_broadcast_api.broadcast_block",            Fixed{"{}"}},
    {"network_broadcast_api.broadcast_transaction",      &handleBroadcastTransaction},
    {"network_broadcast_api.broadcast_transaction_synchronous", &handleBroadcastTransaction},
    {"quillfin_api.get_node_info",                       &handleNodeInfo},
    {"rc_api.find_rc_accounts",                          &handleFindRCAccounts},
    {"rc_api.get_rc_operation_stats",                    Canned{}},
    {"rc_api.get_rc_stats",                              Canned{}},
    {"rc_api.get_resource_params",                       Canned{}},
    {"rc_api.get_resource_pool",                         Canned{}},
    {"rc_api.list_rc_accounts",                          &handleListRCAccounts, "rc_accounts"},
    {"rc_api.list_rc_direct_delegations",                &handleListRCDirectDelegations, "rc_direct_delegations"},
    {"reputation_api.get_account_reputations",           &handleGetAccountReputations},
    {"rewards_api.simulate_curve_payouts",               &handleSimulateCurvePayouts},
    {"search_api.find_text",                             &handleSearchText},
    {"tags_api.get_comment_discussions_by_payout",       &handleGetDiscussions},
    {"tags_api.get_content_replies",                     &handleGetContentReplies},
    {"tags_api.get_discussion",                          &handleGetContent},
    {"tags_api.get_discussions_by_author_before_date",   &handleGetDiscussions},
    {"tags_api.get_discussions_by_blog",                 &handleGetDiscussionsByBlog},
    {"tags_api.get_discussions_by_comments",             &handleGetDiscussions},
    {"tags_api.get_discussions_by_created",              &handleGetDiscussions},
    {"tags_api.get_discussions_by_hot",                  &handleGetDiscussions},
    {"tags_api.get_discussions_by_trending",             &handleGetDiscussions},
    {"tags_api.get_post_discussions_by_payout",          &handleGetDiscussions},
    {"test_api.create_account",                          &handleTestCreateAccount},
    {"test_api.dump_state",                              &handleTestDumpState},
    {"test_api.impersonate",                             &handleTestImpersonate},
    {"test_api.increase_time",                           &handleTestIncreaseTime},
    {"test_api.load_state",                              &handleTestLoadState},
    {"test_api.mine",                                    &handleTestMine},
    {"test_api.reset",                                   &handleTestReset},
    {"test_api.revert",                                  &handleTestRevert},
    {"test_api.set_balance",                             &handleTestSetBalance},
    {"test_api.set_next_block_time",                     &handleTestSetNextBlockTime},
    {"test_api.snapshot",                                &handleTestSnapshot},
    {"test_api.stop_impersonating",                      &handleTestStopImpersonating},
    {"transaction_status_api.find_transaction",          &handleFindTransaction},
    {"witness_api.get_account_bandwidth",                Fixed{"{}"}},
};
// clang-format on

constexpr bool inStrictNameOrder(std::span<const Row> rows) {
  // Starting at 1 gives each row a predecessor, and a table of no rows or one row passes.
  // Comparing neighbours is enough, because the order is transitive.
  for (size_t i = 1; i < rows.size(); ++i) {
    // Requiring "less than" also rejects equal neighbours, and in a sorted table equal names can
    // only be neighbours. A prefix sorts before the longer name, as bridge.get_post does before
    // bridge.get_post_header. An underscore sorts before lower-case letters, so
    // find_vesting_delegation_expirations comes before find_vesting_delegations.
    if (!(rows[i - 1].name < rows[i].name)) return false;
  }
  return true;
}
// What the start-up code needs from this is uniqueness: initRoutes walks the rows in turn and does
// no search that depends on their order. A new row in the wrong place, or a name entered twice,
// stops the build.
static_assert(inStrictNameOrder(kMethodTable),
              "the method table lists each name once, in byte-wise name order");

// A constant answer, parsed once at start-up.
json::Value constant(std::string_view text) {
  Result<json::Value> v = json::ParseValue(text);
  // A bad text is a mistake in the table and no caller could recover from it, so the process stops
  // while the routes are being built and before this entry exists.
  if (!v) {
    // A string_view need not end in a zero byte, so the length is passed along. The cast is needed
    // because the precision argument of printf must be an int.
    std::fprintf(stderr, "invalid fixed answer %.*s\n", static_cast<int>(text.size()), text.data());
    std::abort();
  }
  return *v;
}

// The entry that calls `call` and answers its result bare, or wrapped in
// `member` when that is not empty.
template <class Call>
rpcMethodFunc answeredIn(std::string_view member, Call call) {
  // With no member the callable becomes the entry itself, so the result and any error reach the
  // caller with no extra step between.
  if (member.empty()) return call;
  // The entry keeps its own copy of the member name and of the callable, so it depends on neither
  // argument once this function has returned.
  return [call = std::move(call), member = std::string(member)](const json::Value& p) -> RpcResult {
    RpcResult r = call(p);
    // The check comes before the result is unpacked below: an error holds no value to wrap, and
    // callers must see it as an error and not inside a member object.
    if (!r) return r;
    // For database_api.verify_authority, whose member is "valid", a handler result of true is
    // answered as {"valid":true}.
    return json::Value::Object().Set(member, std::move(*r));
  };
}

// The method-table entry of one row: its handler called on `ctx`, the
// answer of a store failure made (Answered), the result wrapped in the
// row's member.
rpcMethodFunc entryOf(const Context* ctx, const Row& row) {
  const std::string name(row.name);
  if (const Handler* fn = std::get_if<Handler>(&row.answer)) {
    return answeredIn(row.member,
                      [ctx, fn = *fn](const json::Value& p) { return Answered(fn(*ctx, p)); });
  }
  if (const FormedHandler* fn = std::get_if<FormedHandler>(&row.answer)) {
    const ApiForm form = FormOfMethod(name);
    return answeredIn(row.member, [ctx, fn = *fn, form](const json::Value& p) {
      return Answered(fn(*ctx, form, p));
    });
  }
  if (const Unread* fn = std::get_if<Unread>(&row.answer)) {
    return answeredIn(row.member,
                      [ctx, fn = *fn](const json::Value&) { return Answered(fn(*ctx)); });
  }
  if (const Free* fn = std::get_if<Free>(&row.answer)) return answeredIn(row.member, *fn);
  if (const Fixed* fixed = std::get_if<Fixed>(&row.answer)) {
    json::Value value = constant(fixed->text);
    if (!row.member.empty()) {
      value = json::Value::Object().Set(std::string(row.member), std::move(value));
    }
    return [value](const json::Value&) -> RpcResult { return value; };
  }
  return answeredIn(
      row.member, [ctx, name](const json::Value&) { return OpenAPIExample(ctx->catalogue, name); });
}

}  // namespace

std::vector<std::string> OwnListedMethods() {
  std::vector<std::string> names;
  for (const Row& row : kMethodTable) {
    if (row.name.starts_with("test_api.")) names.emplace_back(row.name);
  }
  return names;
}

RpcResult Answered(HandlerResult result) {
  if (result) return std::move(*result);
  if (const Error* store = std::get_if<Error>(&result.error())) return storeFailed(*store);
  return std::unexpected(std::get<rpcError>(std::move(result.error())));
}

void RPCHandler::initRoutes() {
  // Names whose entry answers the same result for any params, every time.
  std::vector<std::string> constant_routes;
  for (const Row& row : kMethodTable) {
    const std::string name(row.name);
    if (!routes_.emplace(name, entryOf(&context_, row)).second) {
      std::fprintf(stderr, "method %s registered twice\n", name.c_str());
      std::abort();
    }
    if (std::holds_alternative<Fixed>(row.answer) || std::holds_alternative<Canned>(row.answer)) {
      constant_routes.push_back(name);
    }
    if (const Handler* fn = std::get_if<Handler>(&row.answer);
        fn && *fn == &handleBroadcastTransaction && row.member.empty()) {
      broadcast_routes_.insert(name);
    }
  }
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
  for (const std::string& name : context_.catalogue.knownHiveAPIMethods) {
    if (routes_.contains(name)) continue;
    Result<std::string> text = json::Write(CannedExampleOrEmpty(context_.catalogue, name));
    if (text) precomputed_[name] = precomputedAnswer{std::move(*text), true};
  }
}

}  // namespace quillfin::rpc
