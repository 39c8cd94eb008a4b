// The JSON-RPC method handlers: what a handler is given, what it answers,
// and every handler, by topic.
//
// A handler is a function of a Context and of the request's params. The
// Context holds what every handler shares: the store, the mode and the
// method catalogue; the endpoint builds it once and only reads it
// afterwards. The params are parsed once: the absent value when the request
// had no "params", whose raw() is the exact text otherwise.
//
// A handler answers a result value, the rpcError its caller gets, or the
// store's Error when reading or writing the store failed. The method table
// answers a store failure as -32603 with the error's message (Answered),
// the one place where a store failure becomes an answer. A result that is
// the absent json::Value means "no value at all": the response then carries
// neither "result" nor "error". A handler answers its result bare; where a
// name answers it inside a member ({"block": ...}), the method table wraps
// it. Handlers serving both answer forms take the ApiForm of the name
// called.
//
// Thread safety: any number of handlers may run at once on one Context;
// they share data only through the store.
//
// The handlers are implemented in one file per topic:
//   known_methods.cpp   the catalogue of known methods and canned examples
//   accounts.cpp        account views
//   governance.cpp      resource credits
//   witnesses.cpp       witnesses, their votes and schedule, the price feed
//   delegations.cpp     vesting delegations and the returns they hold
//   withdrawals.cpp     withdraw vesting routes, pending savings withdrawals
//   conversions.cpp     conversion requests
//   escrows.cpp         escrows
//   recurrent_transfers.cpp recurrent transfers
//   follows.cpp         follows and reputation
//   node_info.cpp       the node's mode and seeded accounts (for the explorer)
//   blocks.cpp          chain head and synthesized blocks
//   history.cpp         operations and account history
//   transactions.cpp    transaction lookups
//   debug.cpp           debug block generation
//   content.cpp         posts, votes, replies, blogs, discussions, search
//   bridge.cpp          community-layer posts and profiles
//   communities.cpp     communities, subscriptions and roles
//   broadcast.cpp       the broadcast pipeline (the chain checks and applies, chain/)
//   authority.cpp       transaction hex, signature keys, verify methods
//   test_api.cpp        snapshots, blocks on demand, impersonation (for tests)
// The method table (routes.cpp) binds each name to its handler; the
// endpoint (endpoint.h) reads requests, dispatches and writes answers.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/result.h"
#include "json/value.h"
#include "rpc/api_form.h"
#include "rpc/known_methods.h"
#include "state/state.h"

namespace quillfin::rpc {

struct TestControls;

// Error codes of the service, and no others.
inline constexpr int kParseError = -32700;
inline constexpr int kInvalidRequest = -32600;
inline constexpr int kMethodNotFound = -32601;
inline constexpr int kInvalidParams = -32602;
inline constexpr int kInternalError = -32603;
inline constexpr int kChainError = -32000;

struct rpcError {
  int code = 0;
  std::string message;
  // The failure is in the log already (a store write that failed, which the
  // store logs once per streak): the endpoint does not warn of it again.
  bool logged = false;
};

// The -32603 answer of a store failure, with `context` before its message
// when given; logged when the store logged it.
inline std::unexpected<rpcError> storeFailed(const Error& error, std::string_view context = {}) {
  std::string message =
      context.empty() ? error.message() : std::string(context) + ": " + error.message();
  return std::unexpected(rpcError{kInternalError, std::move(message), error.IsWriteFailed()});
}

inline rpcError invalidParams() { return rpcError{kInvalidParams, "Invalid parameters"}; }

inline std::unexpected<rpcError> rpcFail(int code, std::string message) {
  return std::unexpected(rpcError{code, std::move(message)});
}

// A call's answer: a value (absent = no value at all) or an error.
using RpcResult = std::expected<json::Value, rpcError>;

// The refusal of a list limit above the most a method lists (a list is
// never cut short without a word): -32602 "Invalid parameters: limit
// <asked> is over the maximum of <most>".
std::unexpected<rpcError> limitRefused(int64_t asked, int64_t most);
// The same for a limit read as a number: its integer part, saturated.
std::unexpected<rpcError> limitRefused(double asked, int64_t most);

// A handler's failure: the error it answers, or the store's failure.
using HandlerFailure = std::variant<rpcError, Error>;
// A handler's answer: a value (absent = no value at all) or a failure.
// Either kind of failure converts into it: `return rpcFail(code, text)`,
// `return std::unexpected(invalidParams())`, `return Fail(store_error)`.
using HandlerResult = std::expected<json::Value, HandlerFailure>;

// The call's answer of a handler's: a store failure becomes -32603 with the
// error's message; a value or an rpcError is answered as it is.
RpcResult Answered(HandlerResult result);

// What every handler shares. The store and the catalogue must outlive it.
struct Context {
  state::State& store;
  // Strict mode: nothing the store does not hold is made up, and a
  // broadcast is checked as the chain checks it. Permissive mode: made-up
  // accounts and posts stand in for missing ones, and a broadcast skips the
  // checks the README lists.
  bool strict = false;
  const Catalogue& catalogue;
  // What test_api changes about how the node runs (null: nothing).
  TestControls* test = nullptr;
};

// ---- Catalogue (known_methods.cpp) ----
// The catalogue's names and OwnListedMethods(), in name order.
HandlerResult handleGetMethods(const Context& ctx);
// The methods of our own namespace that jsonrpc.get_methods lists beside
// the catalogue: every test_api name of the method table (routes.cpp).
std::vector<std::string> OwnListedMethods();
HandlerResult handleGetSignature(const Context& ctx, const json::Value& params);
// The canned example of a catalogue method; -32603 "invalid OpenAPI mock
// response for <name>" when the catalogue has none that reads.
RpcResult OpenAPIExample(const Catalogue& catalogue, const std::string& method);
// The canned example of a catalogue method, or {} when it cannot be
// produced (what the dispatch fallback answers, without its log line).
json::Value CannedExampleOrEmpty(const Catalogue& catalogue, const std::string& method);
// The dispatch fallback: for a catalogue method, logs "Using generic
// OpenAPI mock response for <name>" at debug level and gives its canned
// example ({} when the example cannot be produced); nullopt when the name is
// not in the catalogue.
std::optional<json::Value> KnownOpenAPIMethod(const Catalogue& catalogue,
                                              const std::string& method);

// ---- Accounts (accounts.cpp) ----
HandlerResult handleGetAccounts(const Context& ctx, ApiForm form, const json::Value& params);
HandlerResult handleFindAccounts(const Context& ctx, const json::Value& params);
HandlerResult handleGetAccountCount(const Context& ctx, const json::Value& params);
HandlerResult handleLookupAccounts(const Context& ctx, const json::Value& params);
HandlerResult handleLookupAccountNames(const Context& ctx, const json::Value& params);
HandlerResult handleListAccounts(const Context& ctx, const json::Value& params);
HandlerResult handleGetKeyReferences(const Context& ctx, const json::Value& params);

// ---- Resource credits and witnesses (governance.cpp) ----
HandlerResult handleFindRCAccounts(const Context& ctx, const json::Value& params);
HandlerResult handleListRCAccounts(const Context& ctx, const json::Value& params);
// {"start": [from, to], "limit"}: what `from` lends, by delegatee from `to`
// on, as [{from, to, delegated_rc}]; none without a `from`.
HandlerResult handleListRCDirectDelegations(const Context& ctx, const json::Value& params);

// ---- Witnesses and the price feed (witnesses.cpp) ----

HandlerResult handleLookupWitnessAccounts(const Context& ctx, const json::Value& params);
// null for an account that is no witness.
HandlerResult handleGetWitnessByAccount(const Context& ctx, const json::Value& params);
HandlerResult handleGetWitnessCount(const Context& ctx, const json::Value& params);
// [[id, ...]]: the witnesses of those ids, in that order.
HandlerResult handleGetWitnesses(const Context& ctx, const json::Value& params);
// [from, limit]: by votes, most first, from the named witness's place.
HandlerResult handleGetWitnessesByVote(const Context& ctx, const json::Value& params);
// {"owners": [...]}, {"start", "limit", "order"}: {"witnesses": [...]}.
HandlerResult handleFindWitnesses(const Context& ctx, const json::Value& params);
HandlerResult handleListWitnesses(const Context& ctx, const json::Value& params);
// {"start": [a, b], "limit", "order"}: {"votes": [{"id", "witness", "account"}]}.
HandlerResult handleListWitnessVotes(const Context& ctx, const json::Value& params);
// The scheduled witnesses' names (appbase: {"witnesses": [...]}).
HandlerResult handleGetActiveWitnesses(const Context& ctx, ApiForm form, const json::Value& params);
// The feed history (chain/price_feed.h) and its current median price.
HandlerResult handleGetFeedHistory(const Context& ctx, ApiForm form, const json::Value& params);
HandlerResult handleGetMedianPrice(const Context& ctx, ApiForm form, const json::Value& params);

// ---- Conversion requests (conversions.cpp) ----
// condenser's get_conversion_requests / database_api's find_hbd_conversion_requests
// ([account] or {account}), and the same of collateralized conversions.
HandlerResult handleConversionRequests(const Context& ctx, ApiForm form, const json::Value& params);
HandlerResult handleCollateralizedConversionRequests(const Context& ctx, ApiForm form,
                                                     const json::Value& params);
// database_api's lists, by_account ([owner, requestid]) or by_conversion_date
// ([date, id]).
HandlerResult handleListHbdConversionRequests(const Context& ctx, const json::Value& params);
HandlerResult handleListCollateralizedConversionRequests(const Context& ctx,
                                                         const json::Value& params);

// ---- Escrows (escrows.cpp) ----
// condenser's get_escrow [from, escrow_id]: the escrow or null.
HandlerResult handleGetEscrow(const Context& ctx, const json::Value& params);
// database_api's find_escrows {from} and list_escrows, by_from_id
// ([from, escrow_id]) or by_ratification_deadline ([approved, deadline, id]).
HandlerResult handleFindEscrows(const Context& ctx, const json::Value& params);
HandlerResult handleListEscrows(const Context& ctx, const json::Value& params);

// ---- Recurrent transfers (recurrent_transfers.cpp) ----
// condenser's find_recurrent_transfers [from] and database_api's {from}.
HandlerResult handleFindRecurrentTransfers(const Context& ctx, ApiForm form,
                                           const json::Value& params);

// ---- The internal market (market.cpp) ----
// [account] / {"account"}: the seller's open orders by orderid.
HandlerResult handleGetOpenOrders(const Context& ctx, const json::Value& params);
HandlerResult handleFindLimitOrders(const Context& ctx, const json::Value& params);
// {"start", "limit", "order": "by_price" | "by_account"}.
HandlerResult handleListLimitOrders(const Context& ctx, const json::Value& params);
// [limit] / {"limit"} (at most 500): {bids, asks}; database_api's
// {"limit", "base", "quote"}: {asks, bids}.
HandlerResult handleGetOrderBook(const Context& ctx, ApiForm form, const json::Value& params);
HandlerResult handleDatabaseOrderBook(const Context& ctx, const json::Value& params);
// [limit] / {"limit"} (at most 1000): the newest trades first.
HandlerResult handleGetRecentTrades(const Context& ctx, ApiForm form, const json::Value& params);
// [start, end, limit] / {"start", "end", "limit"}: the oldest first.
HandlerResult handleGetTradeHistory(const Context& ctx, ApiForm form, const json::Value& params);
// The last trade price of the day, the best prices and the day's volume.
HandlerResult handleGetTicker(const Context& ctx, ApiForm form, const json::Value& params);
HandlerResult handleGetVolume(const Context& ctx, ApiForm form, const json::Value& params);
// [bucket_seconds, start, end] / {"bucket_seconds", "start", "end"}.
HandlerResult handleGetMarketHistory(const Context& ctx, const json::Value& params);
HandlerResult handleGetMarketHistoryBuckets(const Context& ctx);

// ---- The treasury's proposals (proposals.cpp) ----
// [start, limit, order, order_direction, status] or the same by name:
// orders by_creator, by_start_date, by_end_date, by_total_votes; statuses
// all, inactive, active, expired, votable.
HandlerResult handleListProposals(const Context& ctx, ApiForm form, const json::Value& params);
// [[id, ...]] or {"proposal_ids": [...]}: the stored ones, by id.
HandlerResult handleFindProposals(const Context& ctx, ApiForm form, const json::Value& params);
// As list_proposals, orders by_voter_proposal and by_proposal_voter:
// [{"id", "voter", "proposal"}].
HandlerResult handleListProposalVotes(const Context& ctx, ApiForm form, const json::Value& params);

// ---- Account recovery and waiting governance requests (recovery.cpp) ----
// database_api's finds ({"accounts": [...]}) and lists ({"start", "limit",
// "order"}: by_account, or by due time from [time, account]).
HandlerResult handleFindRecoveryRequests(const Context& ctx, const json::Value& params);
HandlerResult handleListRecoveryRequests(const Context& ctx, const json::Value& params);
HandlerResult handleFindRecoveryChanges(const Context& ctx, const json::Value& params);
HandlerResult handleListRecoveryChanges(const Context& ctx, const json::Value& params);
HandlerResult handleFindVotingDeclines(const Context& ctx, const json::Value& params);
HandlerResult handleListVotingDeclines(const Context& ctx, const json::Value& params);
// {"owner": name} / {"start": [account, time], "limit"}.
HandlerResult handleFindOwnerHistories(const Context& ctx, const json::Value& params);
HandlerResult handleListOwnerHistories(const Context& ctx, const json::Value& params);
// condenser_api: [name] -> the request or null / the owner history.
HandlerResult handleGetRecoveryRequest(const Context& ctx, const json::Value& params);
HandlerResult handleGetOwnerHistory(const Context& ctx, const json::Value& params);

// ---- Vesting delegations (delegations.cpp) ----
HandlerResult handleGetVestingDelegations(const Context& ctx, const json::Value& params);
HandlerResult handleListVestingDelegations(const Context& ctx, const json::Value& params);
HandlerResult handleFindVestingDelegations(const Context& ctx, const json::Value& params);
// The held returns of lowered or removed delegations, {id, delegator,
// vesting_shares, expiration}: condenser get_expiring_vesting_delegations
// [account, from time = the epoch, limit = 100 (at most 1000)];
// database_api find_vesting_delegation_expirations {account} and
// list_vesting_delegation_expirations {start, limit, order} by_expiration
// ([time, id]) or by_account_expiration ([account, time, id]).
HandlerResult handleGetExpiringVestingDelegations(const Context& ctx, const json::Value& params);
HandlerResult handleFindVestingDelegationExpirations(const Context& ctx, const json::Value& params);
HandlerResult handleListVestingDelegationExpirations(const Context& ctx, const json::Value& params);

// ---- Withdraw routes and savings withdrawals (withdrawals.cpp) ----
// Routes {id (database_api only), from_account, to_account, percent,
// auto_vest}: condenser get_withdraw_routes [account, type = "outgoing" |
// "incoming" | "all"]; database_api find_withdraw_vesting_routes {account,
// order: by_withdraw_route (from it) | by_destination (to it)} and
// list_withdraw_vesting_routes {start, limit, order}: by_withdraw_route
// ([from, to]) or by_destination ([to, id]).
HandlerResult handleGetWithdrawRoutes(const Context& ctx, const json::Value& params);
HandlerResult handleFindWithdrawVestingRoutes(const Context& ctx, const json::Value& params);
HandlerResult handleListWithdrawVestingRoutes(const Context& ctx, const json::Value& params);
// Pending savings withdrawals {id, from, to, memo, request_id, amount,
// complete}: condenser get_savings_withdraw_from / get_savings_withdraw_to
// [account] (by request id / by time paid); database_api
// find_savings_withdrawals {account} and list_savings_withdrawals {start,
// limit, order}: by_from_id ([from, request_id]) or by_complete_from_id
// ([complete, from, request_id]).
HandlerResult handleGetSavingsWithdrawFrom(const Context& ctx, const json::Value& params);
HandlerResult handleGetSavingsWithdrawTo(const Context& ctx, const json::Value& params);
HandlerResult handleFindSavingsWithdrawals(const Context& ctx, const json::Value& params);
HandlerResult handleListSavingsWithdrawals(const Context& ctx, const json::Value& params);

// ---- Follows and reputation (follows.cpp) ----
// Raw reputations from the account name asked on: condenser_api
// [{account, reputation}], the other APIs {"reputations": [{name,
// reputation}]}.
HandlerResult handleGetAccountReputations(const Context& ctx, ApiForm form,
                                          const json::Value& params);
HandlerResult handleGetFollowers(const Context& ctx, const json::Value& params);
HandlerResult handleGetFollowing(const Context& ctx, const json::Value& params);
HandlerResult handleGetFollowCount(const Context& ctx, const json::Value& params);
HandlerResult handleGetRebloggedBy(const Context& ctx, const json::Value& params);
HandlerResult handleBridgeRelationship(const Context& ctx, const json::Value& params);

// ---- Notifications (notifications.cpp) ----
// bridge.account_notifications {"account", "min_score" (25), "last_id",
// "limit" (100 at most)}: the account's notifications scoring min_score or
// more, older than last_id, newest first; null when there are none.
HandlerResult handleAccountNotifications(const Context& ctx, const json::Value& params);
// bridge.post_notifications {"author", "permlink", ...}: the same for the
// notifications its author has about that post.
HandlerResult handlePostNotifications(const Context& ctx, const json::Value& params);
// bridge.unread_notifications {"account", "min_score"}: {"lastread": the
// time of the account's last setLastRead ("YYYY-MM-DD HH:MM:SS") or null,
// "unread": the notifications scoring min_score or more dated after it}.
HandlerResult handleUnreadNotifications(const Context& ctx, const json::Value& params);

// ---- This node (node_info.cpp) ----
// {"mode": "permissive" | "strict", "seeded_accounts": [{"name",
// "active_key", "active_private_key", "posting_key",
// "posting_private_key"}, ...]}: the seeded accounts in the order the
// start-up listing prints them, each private key while the record still
// holds it (an update that replaces a key drops it). Params are not read.
HandlerResult handleNodeInfo(const Context& ctx);

// ---- Chain head and blocks (blocks.cpp) ----
// The head in the legacy form (condenser_api) and in the appbase form
// (database_api: NAI assets and a numeric "id").
HandlerResult handleGetDynamicGlobalProperties(const Context& ctx, const json::Value& params);
HandlerResult handleDatabaseDynamicGlobalProperties(const Context& ctx, const json::Value& params);
HandlerResult handleGetBlock(const Context& ctx, ApiForm form, const json::Value& params);
HandlerResult handleGetBlockHeader(const Context& ctx, const json::Value& params);
HandlerResult handleGetBlockRange(const Context& ctx, const json::Value& params);
// Block n as block_api.get_block answers it in its "block", in `form`, and
// its header as get_block_header does in "header" (for the REST paths).
HandlerResult BlockView(const state::State& st, uint32_t n, ApiForm form);
HandlerResult BlockHeaderView(const state::State& st, uint32_t n);
HandlerResult handleHiveInfo(const Context& ctx, const json::Value& params);
HandlerResult handleDebugHeadBlock(const Context& ctx, const json::Value& params);
HandlerResult handleDBHeadState(const Context& ctx, const json::Value& params);

// ---- Operations and history (history.cpp) ----
HandlerResult handleCondenserGetOpsInBlock(const Context& ctx, const json::Value& params);
HandlerResult handleGetOpsInBlock(const Context& ctx, const json::Value& params);
HandlerResult handleEnumVirtualOps(const Context& ctx, const json::Value& params);
HandlerResult handleGetAccountHistory(const Context& ctx, ApiForm form, const json::Value& params);

// ---- Transaction lookups (transactions.cpp) ----
// An unknown id answers a made-up transfer, or in strict mode -32000
// "Unknown Transaction <id>".
HandlerResult handleGetTransaction(const Context& ctx, ApiForm form, const json::Value& params);
HandlerResult handleIsKnownTransaction(const Context& ctx, const json::Value& params);
HandlerResult handleFindTransaction(const Context& ctx, const json::Value& params);

// ---- Debug block generation (debug.cpp) ----
HandlerResult handleDebugGenerateBlocks(const Context& ctx, const json::Value& params);
HandlerResult handleDebugGenerateBlocksUntil(const Context& ctx, const json::Value& params);

// ---- Posts, blogs, discussions, search (content.cpp) ----
HandlerResult handleGetContent(const Context& ctx, const json::Value& params);
HandlerResult handleGetContentReplies(const Context& ctx, const json::Value& params);
HandlerResult handleGetActiveVotes(const Context& ctx, const json::Value& params);
HandlerResult handleFindVotes(const Context& ctx, const json::Value& params);
HandlerResult handleListVotes(const Context& ctx, const json::Value& params);
HandlerResult handleFindComments(const Context& ctx, const json::Value& params);
HandlerResult handleCommentPendingPayouts(const Context& ctx, const json::Value& params);
HandlerResult handleGetBlog(const Context& ctx, const json::Value& params);
HandlerResult handleGetBlogEntries(const Context& ctx, const json::Value& params);
// Posts in the tag's category (the newest of all without a tag).
HandlerResult handleGetDiscussions(const Context& ctx, const json::Value& params);
// The tag names an account: its own top-level posts.
HandlerResult handleGetDiscussionsByBlog(const Context& ctx, const json::Value& params);
// The tag names an account: the top-level posts of the accounts it
// follows, merged newest first.
HandlerResult handleGetDiscussionsByFeed(const Context& ctx, const json::Value& params);
// The newest posts; a made-up one when the store has none (none in strict
// mode).
HandlerResult handleListComments(const Context& ctx, const json::Value& params);
HandlerResult handleSearchText(const Context& ctx, const json::Value& params);
HandlerResult handleSimulateCurvePayouts(const Context& ctx, const json::Value& params);
// The content reward fund as stored (condenser: the object; database_api:
// the list of the one fund).
HandlerResult handleGetRewardFund(const Context& ctx, const json::Value& params);
HandlerResult handleGetRewardFunds(const Context& ctx, const json::Value& params);

// ---- Community layer (bridge.cpp) ----
HandlerResult handleBridgePost(const Context& ctx, const json::Value& params);
HandlerResult handleBridgePostHeader(const Context& ctx, const json::Value& params);
// bridge.normalize_post {"post": {author, permlink, ...}} (or get_post's
// params): the bridge post of the stored post it names, as get_post answers.
HandlerResult handleBridgeNormalizePost(const Context& ctx, const json::Value& params);
// A post and its replies; a missing post is made up (strict mode: -32000
// "Post @<author>/<permlink> does not exist", as for bridge.get_post).
HandlerResult handleBridgeDiscussion(const Context& ctx, const json::Value& params);
HandlerResult handleBridgeAccountPosts(const Context& ctx, const json::Value& params);
// bridge.get_account_posts_by_tag {"account", "tag", "start_author",
// "start_permlink", "limit" (20, at most 100), "observer"}: the account's
// root posts carrying the tag (as category or in json_metadata.tags; every
// one for an empty tag), newest first, after the start post.
HandlerResult handleBridgeAccountPostsByTag(const Context& ctx, const json::Value& params);
HandlerResult handleBridgeRankedPosts(const Context& ctx, const json::Value& params);
HandlerResult handleBridgeProfile(const Context& ctx, const json::Value& params);
HandlerResult handleBridgeProfiles(const Context& ctx, const json::Value& params);
HandlerResult handleBridgePayoutStats(const Context& ctx, const json::Value& params);

// ---- Communities (communities.cpp) ----
// get_community {"name", "observer"}: the stored community (strict mode:
// -32000 "Community <name> does not exist" for another; permissive: a fixed
// one of that name). get_community_context {"name", "account"}: {role,
// subscribed, title}, {} without account. list_communities {"last",
// "limit" (100), "query", "sort" (rank, new, subs), "observer"};
// list_pop_communities and get_trending_topics {"limit"}: [[name, title]];
// list_subscribers {"community", "last", "limit" (100)}: [[account, role,
// title or null, subscribed at]] by name; list_all_subscriptions
// {"account"}, [account] or the bare name: [[community, title, role, role title]], role descending,
// then rank; list_community_roles {"community", "last", "limit" (50, at most 1000)}: [[account,
// role, title]] of every role but guest, role descending, then name. A "last" that is not in the
// list is refused -32602.
HandlerResult handleBridgeCommunity(const Context& ctx, const json::Value& params);
HandlerResult handleBridgeCommunityContext(const Context& ctx, const json::Value& params);
HandlerResult handleBridgeListCommunities(const Context& ctx, const json::Value& params);
HandlerResult handleBridgeListPopCommunities(const Context& ctx, const json::Value& params);
HandlerResult handleBridgeTrendingTopics(const Context& ctx, const json::Value& params);
HandlerResult handleBridgeListSubscribers(const Context& ctx, const json::Value& params);
HandlerResult handleBridgeListAllSubscriptions(const Context& ctx, const json::Value& params);
HandlerResult handleBridgeListCommunityRoles(const Context& ctx, const json::Value& params);
// ---- Tests (test_api.cpp) ----
// test_api.snapshot (no params) answers a snapshot id; test_api.revert
// [id] / {"id"} restores the whole chain to it and answers true (-32000
// for an id unknown); test_api.reset (no params) restores the chain as it
// was at start and answers true. See state/snapshots.h.
HandlerResult handleTestSnapshot(const Context& ctx, const json::Value& params);
HandlerResult handleTestRevert(const Context& ctx, const json::Value& params);
HandlerResult handleTestReset(const Context& ctx, const json::Value& params);
// test_api.mine [count] / {"count"}: count blocks (1 when none is given,
// at most the last block number, 4294967295, and refused when the head would
// pass it) now, answering the new head block number.
HandlerResult handleTestMine(const Context& ctx, const json::Value& params);
// test_api.increase_time [seconds]: the next block comes `seconds` after the
// head's (missed slots between) and is made at once, doing what falls due;
// answers {head_block_number, time} of the new head.
HandlerResult handleTestIncreaseTime(const Context& ctx, const json::Value& params);
// test_api.set_next_block_time [time]: the next block made (by the
// producer, test_api.mine, an instant block ...) has this time; answers true.
HandlerResult handleTestSetNextBlockTime(const Context& ctx, const json::Value& params);
// test_api.impersonate / stop_impersonating [account] / {"account"}: under
// -strict, that account's authorities need no signature from then on
// (until it is stopped); answers true.
HandlerResult handleTestImpersonate(const Context& ctx, const json::Value& params);
// test_api.set_balance {account, hive?, hbd?, vests?, savings_hive?,
// savings_hbd?} (or [that object]): the given balances of a stored account
// become the amounts given, nothing else changes (chain-wide totals
// neither); answers the account's five balances. -32000 for an account
// not stored.
HandlerResult handleTestSetBalance(const Context& ctx, const json::Value& params);
// test_api.create_account {name, keys?: {owner?, active, posting?, memo?}}
// (or [that object]): stores a new account with no funds, without fee or
// signature; keys left out are made (from the keys seed when the node has
// one, else at random) and answered with their private keys. Answers
// {"name", "public_keys": {owner, active, posting, memo}, "private_keys"?}.
// -32000 when the account exists.
HandlerResult handleTestCreateAccount(const Context& ctx, const json::Value& params);
// test_api.dump_state [path] / {"path"}: the whole chain written to a state
// file (state/state_file.h); test_api.load_state [path] / {"path"}: the
// running chain replaced by the one a state file holds (snapshots stay).
// The path must be absolute (-32602 otherwise). Both answer true; a file
// that cannot be written or read is -32000.
HandlerResult handleTestDumpState(const Context& ctx, const json::Value& params);
HandlerResult handleTestLoadState(const Context& ctx, const json::Value& params);
HandlerResult handleTestStopImpersonating(const Context& ctx, const json::Value& params);

// ---- Broadcast (broadcast.cpp) ----
HandlerResult handleBroadcastTransaction(const Context& ctx, const json::Value& params);
// Hands a call's result on, later: `finish` makes it. Called once, from
// any thread.
using ResumeCall = std::function<void(std::function<HandlerResult()> finish)>;
// The same broadcast without waiting for the store: the result when it
// ends before the update (a refused signature, bad params); otherwise
// nullopt, and `resume` is called once the update is written or failed.
// `ctx` must outlive that call and the call of what it is handed.
std::optional<HandlerResult> handleBroadcastTransactionLater(const Context& ctx,
                                                             const json::Value& params,
                                                             ResumeCall resume);

// ---- Authority and signature queries (authority.cpp) ----
// The hex of a transaction's binary form: of [transaction, ...], and in the
// database form of {"trx": transaction} or [{"trx": transaction}].
HandlerResult handleGetTransactionHex(const Context& ctx, const json::Value& params);
HandlerResult handleDatabaseTransactionHex(const Context& ctx, const json::Value& params);
// Every stored key of the authorities the transaction needs; the fewest
// offered keys that satisfy them.
HandlerResult handlePotentialSignatures(const Context& ctx, const json::Value& params);
HandlerResult handleRequiredSignatures(const Context& ctx, const json::Value& params);
// Whether the signatures satisfy the authorities the transaction needs
// (-32000 "missing <level> authority of <account>" when not). Strict mode
// checks what it is asked: a transaction that does not read is -32602,
// one the chain's validation refuses or of a kind the chain refuses
// outright (pow2 ...) -32000 with the chain's text; permissive mode
// answers true for those.
HandlerResult handleVerifyAuthority(const Context& ctx, const json::Value& params);
// verify_account_authority: false for an account named without keys;
// verify_signatures: true for any signatures.
HandlerResult handleVerifyAccountAuthority(const Context& ctx, const json::Value& params);
HandlerResult handleVerifySignatures(const Context& ctx, const json::Value& params);

}  // namespace quillfin::rpc
