// The records kept in the store, with their stored JSON forms.
//
// Each record lists its members once (JsonFields) in stored order; reading
// and writing both follow that list. Money members are StoredAmounts: exact
// amounts of one symbol each, stored as the legacy texts they always were
// (state/stored_amount.h says how an empty or odd stored text reads). Three of them (PostData,
// TransactionData, DynamicProperties) are also answered to clients exactly
// as stored.
//
// Thread safety: plain values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/amount.h"
#include "base/result.h"
#include "base/timetext.h"
#include "json/bind.h"
#include "json/value.h"
#include "json/write.h"
#include "state/stored_amount.h"

namespace quillfin::state {

// Resource credits one account lends another (delegate_rc), kept in the
// lender's record.
struct RCDelegationData {
  std::string to;
  int64_t max_rc = 0;

  static constexpr auto JsonFields() {
    return json::Fields(json::F("to", &RCDelegationData::to),
                        json::F("max_rc", &RCDelegationData::max_rc));
  }
  friend bool operator==(const RCDelegationData&, const RCDelegationData&) = default;
};

// A bar of mana as it stood at its last use: whole mana units (millionths
// of a VESTS) and the head time, in seconds, of that use (chain/mana.h
// regenerates it to any later time).
struct Manabar {
  int64_t current_mana = 0;
  int64_t last_update_time = 0;

  static constexpr auto JsonFields() {
    return json::Fields(json::F("current_mana", &Manabar::current_mana),
                        json::F("last_update_time", &Manabar::last_update_time));
  }
  friend bool operator==(const Manabar&, const Manabar&) = default;
};

// One entry of an authority: an account name or a public-key text with its
// weight, written as the chain writes it, [name, weight].
struct AuthorityEntry {
  std::string name;
  uint16_t weight = 1;
  friend bool operator==(const AuthorityEntry&, const AuthorityEntry&) = default;
};

// Reads [text, integer from 0 to 65535]; fails for anything else.
[[nodiscard]] Status ReadJson(const json::Value& v, AuthorityEntry& out);
void WriteJson(json::Writer& w, const AuthorityEntry& entry);
// True when the entry reads back as written: its name is valid UTF-8
// (json::ReadsBackAsWritten).
bool ReadsBackJson(const AuthorityEntry& entry);

// Who may act for an account in one role: signatures of keys and approvals
// of accounts whose weights sum to at least the threshold (0: anyone).
// Account entries are kept sorted by name and key entries by key text, each
// name once, as the chain keeps them.
struct Authority {
  uint32_t weight_threshold = 1;
  std::vector<AuthorityEntry> account_auths;
  std::vector<AuthorityEntry> key_auths;

  static constexpr auto JsonFields() {
    return json::Fields(json::F("weight_threshold", &Authority::weight_threshold),
                        json::F("account_auths", &Authority::account_auths),
                        json::F("key_auths", &Authority::key_auths));
  }
  friend bool operator==(const Authority&, const Authority&) = default;
};

// The three authorities of an account.
enum class AuthorityRole { kOwner, kActive, kPosting };

struct AccountData {
  std::string name;
  // The voting, downvote and resource-credit bars at their last use; a bar
  // never used is absent, and reads as full. (Records written before bars
  // were kept have voting_power and voting_manabar members instead, which
  // are not read: their bars are full.)
  std::optional<Manabar> voting_manabar;
  std::optional<Manabar> downvote_manabar;
  std::optional<Manabar> rc_manabar;
  // Resource credits given at creation beside the vests (the creation fee
  // as VESTS, in millionths), as the chain's max_rc_creation_adjustment.
  std::optional<int64_t> rc_adjustment;
  // Resource credits lent to others (each lending, by name) and lent by
  // others, absent while none are.
  std::optional<std::vector<RCDelegationData>> rc_delegations;
  std::optional<int64_t> delegated_rc;
  std::optional<int64_t> received_delegated_rc;
  std::string last_vote_time;
  StoredAmount balance{AssetSymbol::kHive};
  StoredAmount hbd_balance{AssetSymbol::kHbd};
  StoredAmount vesting_shares{AssetSymbol::kVests};
  std::string created;
  StoredAmount savings_balance{AssetSymbol::kHive};     // empty means zero
  StoredAmount savings_hbd_balance{AssetSymbol::kHbd};  // empty means zero
  // The owner, active and posting authorities (see RoleAuthority). Records
  // written before authorities were stored hold one key text per role
  // instead, the legacy_*_key members, and no authority.
  std::optional<Authority> owner;
  std::optional<Authority> active;
  std::optional<Authority> posting;
  std::string legacy_active_key;
  std::string legacy_posting_key;
  std::string legacy_owner_key;
  std::string memo_key;
  std::string active_private_key;
  std::string posting_private_key;
  // Written by the operations that set them; absent (empty) in records that
  // never had them, which read as zero / none.
  std::string json_metadata;
  std::string posting_json_metadata;
  // Delegated shares include those a removed or lowered delegation still
  // owes back (DelegationReturnData) until the return is paid.
  StoredAmount delegated_vesting_shares{AssetSymbol::kVests};
  StoredAmount received_vesting_shares{AssetSymbol::kVests};
  StoredAmount vesting_withdraw_rate{AssetSymbol::kVests};
  // The running (or last) power-down: the rate of its weekly installments,
  // its total, what it has paid so far (VESTS in millionths) and when its
  // next installment is due (empty: none is running).
  std::optional<int64_t> to_withdraw;
  std::string next_vesting_withdrawal;
  std::optional<int64_t> withdrawn;
  // How many withdraw vesting routes leave the account, and how many
  // savings withdrawals it has pending (absent: none).
  std::optional<uint16_t> withdraw_routes;
  std::optional<uint16_t> savings_withdraw_requests;
  // How many escrows the account holds money in, and how many recurrent
  // transfers leave it (absent: none).
  std::optional<uint16_t> pending_transfers;
  std::optional<uint16_t> open_recurrent_transfers;
  // HBD savings interest: the HBD-seconds held in savings since the last
  // payment (a decimal text, as it passes 64 bits), when they were last
  // counted and when interest was last paid (time texts; empty: never).
  std::string savings_hbd_seconds;
  std::string savings_hbd_seconds_last_update;
  std::string savings_hbd_last_interest_payment;
  StoredAmount reward_hive_balance{AssetSymbol::kHive};
  StoredAmount reward_hbd_balance{AssetSymbol::kHbd};
  StoredAmount reward_vesting_balance{AssetSymbol::kVests};
  // The HIVE the reward VESTS stand for; empty means zero.
  StoredAmount reward_vesting_hive{AssetSymbol::kHive};
  std::optional<std::vector<std::string>> witness_votes;  // ascending
  std::optional<uint32_t> pending_claimed_accounts;       // claimed, not yet created
  // Governance: the account its votes are proxied to, its recovery partner
  // (the creator of an account made here; none for seeded ones), the times
  // of its last recovery and of its last two owner changes, and false once
  // it declined its voting rights. Absent in records that never had them.
  std::string proxy;
  std::string recovery_account;
  std::string last_account_recovery;
  std::string last_owner_update;
  std::string previous_owner_update;
  std::optional<bool> can_vote;

  static constexpr auto JsonFields() {
    using A = AccountData;
    return json::Fields(
        json::F("name", &A::name), json::F("voting_mana", &A::voting_manabar, json::kOmitEmpty),
        json::F("downvote_mana", &A::downvote_manabar, json::kOmitEmpty),
        json::F("rc_mana", &A::rc_manabar, json::kOmitEmpty),
        json::F("rc_adjustment", &A::rc_adjustment, json::kOmitEmpty),
        json::F("rc_delegations", &A::rc_delegations, json::kOmitEmpty),
        json::F("delegated_rc", &A::delegated_rc, json::kOmitEmpty),
        json::F("received_delegated_rc", &A::received_delegated_rc, json::kOmitEmpty),
        json::F("last_vote_time", &A::last_vote_time), json::F("balance", &A::balance),
        json::F("hbd_balance", &A::hbd_balance), json::F("vesting_shares", &A::vesting_shares),
        json::F("created", &A::created), json::F("savings_balance", &A::savings_balance),
        json::F("savings_hbd_balance", &A::savings_hbd_balance),
        json::F("active_key", &A::legacy_active_key, json::kOmitEmpty),
        json::F("posting_key", &A::legacy_posting_key, json::kOmitEmpty),
        json::F("owner_key", &A::legacy_owner_key, json::kOmitEmpty),
        json::F("owner", &A::owner, json::kOmitEmpty),
        json::F("active", &A::active, json::kOmitEmpty),
        json::F("posting", &A::posting, json::kOmitEmpty),
        json::F("memo_key", &A::memo_key, json::kOmitEmpty),
        json::F("active_private_key", &A::active_private_key, json::kOmitEmpty),
        json::F("posting_private_key", &A::posting_private_key, json::kOmitEmpty),
        json::F("json_metadata", &A::json_metadata, json::kOmitEmpty),
        json::F("posting_json_metadata", &A::posting_json_metadata, json::kOmitEmpty),
        json::F("delegated_vesting_shares", &A::delegated_vesting_shares, json::kOmitEmpty),
        json::F("received_vesting_shares", &A::received_vesting_shares, json::kOmitEmpty),
        json::F("vesting_withdraw_rate", &A::vesting_withdraw_rate, json::kOmitEmpty),
        json::F("to_withdraw", &A::to_withdraw, json::kOmitEmpty),
        json::F("next_vesting_withdrawal", &A::next_vesting_withdrawal, json::kOmitEmpty),
        json::F("withdrawn", &A::withdrawn, json::kOmitEmpty),
        json::F("withdraw_routes", &A::withdraw_routes, json::kOmitEmpty),
        json::F("savings_withdraw_requests", &A::savings_withdraw_requests, json::kOmitEmpty),
        json::F("pending_transfers", &A::pending_transfers, json::kOmitEmpty),
        json::F("open_recurrent_transfers", &A::open_recurrent_transfers, json::kOmitEmpty),
        json::F("savings_hbd_seconds", &A::savings_hbd_seconds, json::kOmitEmpty),
        json::F("savings_hbd_seconds_last_update", &A::savings_hbd_seconds_last_update,
                json::kOmitEmpty),
        json::F("savings_hbd_last_interest_payment", &A::savings_hbd_last_interest_payment,
                json::kOmitEmpty),
        json::F("reward_hive_balance", &A::reward_hive_balance, json::kOmitEmpty),
        json::F("reward_hbd_balance", &A::reward_hbd_balance, json::kOmitEmpty),
        json::F("reward_vesting_balance", &A::reward_vesting_balance, json::kOmitEmpty),
        json::F("reward_vesting_hive", &A::reward_vesting_hive, json::kOmitEmpty),
        json::F("witness_votes", &A::witness_votes, json::kOmitEmpty),
        json::F("pending_claimed_accounts", &A::pending_claimed_accounts, json::kOmitEmpty),
        json::F("proxy", &A::proxy, json::kOmitEmpty),
        json::F("recovery_account", &A::recovery_account, json::kOmitEmpty),
        json::F("last_account_recovery", &A::last_account_recovery, json::kOmitEmpty),
        json::F("last_owner_update", &A::last_owner_update, json::kOmitEmpty),
        json::F("previous_owner_update", &A::previous_owner_update, json::kOmitEmpty),
        json::F("can_vote", &A::can_vote, json::kOmitEmpty));
  }
  friend bool operator==(const AccountData&, const AccountData&) = default;
};

// The account's authority of `role`: the stored one; for a record written
// before authorities were stored, threshold 1 with its one key text of
// weight 1, or with no entry at all (which nothing satisfies) when it has
// none.
Authority RoleAuthority(const AccountData& account, AuthorityRole role);

// The first key of the account's authority of `role`, "" when it has none:
// for a seeded account, its one key of that role.
std::string RoleKey(const AccountData& account, AuthorityRole role);

// Stores `authority` as the account's authority of `role`, in place of a
// legacy key text.
void SetRoleAuthority(AccountData& account, AuthorityRole role, Authority authority);

// Every public-key text the account holds, each once: the keys of its owner,
// active and posting authorities, then the memo key. Empty texts are left out.
std::vector<std::string> HeldKeys(const AccountData& account);

// One beneficiary of a post's author reward; weight in 1/100 %.
struct BeneficiaryData {
  std::string account;
  uint16_t weight = 0;

  static constexpr auto JsonFields() {
    return json::Fields(json::F("account", &BeneficiaryData::account),
                        json::F("weight", &BeneficiaryData::weight));
  }
};

struct PostData {
  std::string author;
  std::string permlink;
  std::string parent_author;
  std::string parent_permlink;
  std::string category;
  std::string title;
  std::string body;
  std::string json_metadata;
  std::string created;
  // Voter names of votes stored with the post itself (stores written before
  // votes had records of their own); nullopt is written as null. Votes cast
  // now are VoteData records.
  std::optional<std::vector<std::string>> active_votes;
  // The payout options a comment_options operation set; absent until then,
  // which reads as the chain's defaults.
  StoredAmount max_accepted_payout{AssetSymbol::kHbd};
  std::optional<uint16_t> percent_hbd;
  std::optional<bool> allow_votes;
  std::optional<bool> allow_curation_rewards;
  std::optional<std::vector<BeneficiaryData>> beneficiaries;
  // The last edit's time; empty for a post never edited.
  std::string last_update;
  // Its payout, once it is paid (last_payout set): the HBD values of what
  // went to the author and beneficiaries, to curators and to beneficiaries
  // alone, and the author's HIVE tokens. An unpaid post has none of them.
  std::string last_payout;
  StoredAmount total_payout_value{AssetSymbol::kHbd};
  StoredAmount curator_payout_value{AssetSymbol::kHbd};
  StoredAmount beneficiary_payout_value{AssetSymbol::kHbd};
  std::optional<int64_t> author_rewards;

  bool paid_out() const { return !last_payout.empty(); }

  static constexpr auto JsonFields() {
    using P = PostData;
    return json::Fields(
        json::F("author", &P::author), json::F("permlink", &P::permlink),
        json::F("parent_author", &P::parent_author),
        json::F("parent_permlink", &P::parent_permlink), json::F("category", &P::category),
        json::F("title", &P::title), json::F("body", &P::body),
        json::F("json_metadata", &P::json_metadata), json::F("created", &P::created),
        json::F("active_votes", &P::active_votes),
        json::F("max_accepted_payout", &P::max_accepted_payout, json::kOmitEmpty),
        json::F("percent_hbd", &P::percent_hbd, json::kOmitEmpty),
        json::F("allow_votes", &P::allow_votes, json::kOmitEmpty),
        json::F("allow_curation_rewards", &P::allow_curation_rewards, json::kOmitEmpty),
        json::F("beneficiaries", &P::beneficiaries, json::kOmitEmpty),
        json::F("last_update", &P::last_update, json::kOmitEmpty),
        json::F("last_payout", &P::last_payout, json::kOmitEmpty),
        json::F("total_payout_value", &P::total_payout_value, json::kOmitEmpty),
        json::F("curator_payout_value", &P::curator_payout_value, json::kOmitEmpty),
        json::F("beneficiary_payout_value", &P::beneficiary_payout_value, json::kOmitEmpty),
        json::F("author_rewards", &P::author_rewards, json::kOmitEmpty));
  }
};

// One account's vote on a post: the latest one it cast (a new vote replaces
// it). percent is the operation's weight (-10000 to 10000); rshares the
// voting strength it gave; weight the curation weight (0 for a zero or
// negative vote); num_changes how many times the voter has changed it (absent
// until the first change, and in records written before it was counted).
struct VoteData {
  std::string voter;
  std::string author;
  std::string permlink;
  int64_t weight = 0;
  int64_t rshares = 0;
  int32_t percent = 0;
  int64_t reputation = 0;
  std::string time;
  std::optional<uint32_t> num_changes;

  static constexpr auto JsonFields() {
    using V = VoteData;
    return json::Fields(json::F("voter", &V::voter), json::F("author", &V::author),
                        json::F("permlink", &V::permlink), json::F("weight", &V::weight),
                        json::F("rshares", &V::rshares), json::F("percent", &V::percent),
                        json::F("reputation", &V::reputation), json::F("time", &V::time),
                        json::F("num_changes", &V::num_changes, json::kOmitEmpty));
  }
};

// Vesting shares one account lends another.
struct DelegationData {
  std::string delegator;
  std::string delegatee;
  StoredAmount vesting_shares{AssetSymbol::kVests};
  std::string min_delegation_time;

  static constexpr auto JsonFields() {
    using D = DelegationData;
    return json::Fields(json::F("delegator", &D::delegator), json::F("delegatee", &D::delegatee),
                        json::F("vesting_shares", &D::vesting_shares),
                        json::F("min_delegation_time", &D::min_delegation_time));
  }
};

// Vesting shares a removed or lowered delegation owes back to its delegator,
// due at `due` (five days after the change). Until the return is paid the
// shares stay in the delegator's delegated_vesting_shares, so they can be
// neither delegated again nor powered down. Nothing pays returns yet: they
// are held as due until the chain's timed processing adds them back
// (delegated_vesting_shares falls by them) and removes the record. Returns
// of one delegator due at the same second are one record.
struct DelegationReturnData {
  std::string delegator;
  StoredAmount vesting_shares{AssetSymbol::kVests};
  std::string due;
  std::optional<uint64_t> id;  // handed out when first held; absent in older records

  static constexpr auto JsonFields() {
    using D = DelegationReturnData;
    return json::Fields(json::F("delegator", &D::delegator),
                        json::F("vesting_shares", &D::vesting_shares), json::F("due", &D::due),
                        json::F("id", &D::id, json::kOmitEmpty));
  }
  friend bool operator==(const DelegationReturnData&, const DelegationReturnData&) = default;
};

// A withdrawal from savings waiting to be paid: `amount` leaves `from`'s
// savings at once and reaches `to`'s liquid balance at `complete` (three
// days after the request) unless `from` cancels it first, which puts it
// back. One per (from, request_id).
struct SavingsWithdrawData {
  std::string from;
  std::string to;
  std::string amount;  // HIVE or HBD, as Amount::String writes it
  std::string memo;
  uint32_t request_id = 0;
  std::string complete;
  std::optional<uint64_t> id;  // handed out in request order; absent in older records

  static constexpr auto JsonFields() {
    using S = SavingsWithdrawData;
    return json::Fields(json::F("from", &S::from), json::F("to", &S::to),
                        json::F("amount", &S::amount), json::F("memo", &S::memo),
                        json::F("request_id", &S::request_id), json::F("complete", &S::complete),
                        json::F("id", &S::id, json::kOmitEmpty));
  }
  friend bool operator==(const SavingsWithdrawData&, const SavingsWithdrawData&) = default;
};

// Where one account's power-down installments go: `percent` (1/100 %) of
// each to `to_account`, as vesting shares when `auto_vest`, else as HIVE at
// the vesting price; what no route takes stays with `from_account` as HIVE.
// One per (from, to); `id` is handed out when the route is made and kept as
// it changes.
struct WithdrawRouteData {
  uint64_t id = 0;
  std::string from_account;
  std::string to_account;
  uint16_t percent = 0;
  bool auto_vest = false;

  static constexpr auto JsonFields() {
    using W = WithdrawRouteData;
    return json::Fields(json::F("id", &W::id), json::F("from_account", &W::from_account),
                        json::F("to_account", &W::to_account), json::F("percent", &W::percent),
                        json::F("auto_vest", &W::auto_vest));
  }
  friend bool operator==(const WithdrawRouteData&, const WithdrawRouteData&) = default;
};

// A virtual operation: what the chain did by itself in block `block` (a
// withdrawal paid, shares returned), `op` in the legacy form
// ["fill_transfer_from_savings", {...}], stored in the order it happened.
struct VirtualOpData {
  uint32_t block = 0;
  std::string timestamp;
  json::Value op;
  // Left by an operation of a transaction: that transaction's id and
  // position in its block, and this operation's place after the
  // transaction's operations. Absent for what the chain did by itself.
  std::optional<std::string> trx_id;
  std::optional<uint32_t> trx_in_block;
  std::optional<uint32_t> op_in_trx;

  static constexpr auto JsonFields() {
    using V = VirtualOpData;
    return json::Fields(json::F("block", &V::block), json::F("timestamp", &V::timestamp),
                        json::F("op", &V::op, json::kExactText),
                        json::F("trx_id", &V::trx_id, json::kOmitEmpty),
                        json::F("trx_in_block", &V::trx_in_block, json::kOmitEmpty),
                        json::F("op_in_trx", &V::op_in_trx, json::kOmitEmpty));
  }
};

// What `follower` does with `following`'s posts: "blog" (follows) or
// "ignore" (mutes). An unfollow removes the record.
struct FollowData {
  std::string follower;
  std::string following;
  std::vector<std::string> what;

  static constexpr auto JsonFields() {
    using F = FollowData;
    return json::Fields(json::F("follower", &F::follower), json::F("following", &F::following),
                        json::F("what", &F::what));
  }
};

// A post `account` shared on its blog.
struct ReblogData {
  std::string account;
  std::string author;
  std::string permlink;
  std::string time;

  static constexpr auto JsonFields() {
    using R = ReblogData;
    return json::Fields(json::F("account", &R::account), json::F("author", &R::author),
                        json::F("permlink", &R::permlink), json::F("time", &R::time));
  }
};

struct TransactionData {
  std::string transaction_id;
  uint32_t block_num = 0;
  uint32_t transaction_num = 0;
  uint16_t ref_block_num = 0;
  uint32_t ref_block_prefix = 0;
  std::string expiration;
  // Operations and extensions keep the exact text they were sent with
  // (json::Value::KeepText), so they are stored and answered as sent.
  std::optional<std::vector<json::Value>> operations;
  std::optional<std::vector<json::Value>> extensions;
  std::optional<std::vector<std::string>> signatures;

  static constexpr auto JsonFields() {
    using T = TransactionData;
    return json::Fields(
        json::F("transaction_id", &T::transaction_id), json::F("block_num", &T::block_num),
        json::F("transaction_num", &T::transaction_num),
        json::F("ref_block_num", &T::ref_block_num),
        json::F("ref_block_prefix", &T::ref_block_prefix), json::F("expiration", &T::expiration),
        json::F("operations", &T::operations, json::kExactText),
        json::F("extensions", &T::extensions, json::kExactText),
        json::F("signatures", &T::signatures));
  }
};

// Where the chain's clock was set: block `block` has time `time` (Unix
// seconds), and each later block is 3 s after its predecessor until the next
// anchor. A store gets one when a restart finds the wall clock ahead of its
// head time.
struct TimeAnchor {
  uint32_t block = 0;
  int64_t time = 0;

  static constexpr auto JsonFields() {
    return json::Fields(json::F("block", &TimeAnchor::block), json::F("time", &TimeAnchor::time));
  }
};

struct DynamicProperties {
  uint32_t head_block_number = 0;
  std::string head_block_id;
  std::string time;
  uint32_t last_irreversible_block_num = 0;
  StoredAmount total_vesting_fund_hive{AssetSymbol::kHive};
  StoredAmount total_vesting_shares{AssetSymbol::kVests};
  // Ascending by block; absent while every block is 3 s after its
  // predecessor all the way back from the head.
  std::optional<std::vector<TimeAnchor>> time_anchors;
  // The supplies as inflation and payouts move them, and the reward
  // balances' VESTS with the HIVE behind them; empty means the seeded
  // figures (kDefaultCurrentSupply, kDefaultHbdSupply) and zero.
  StoredAmount current_supply{AssetSymbol::kHive};
  StoredAmount current_hbd_supply{AssetSymbol::kHbd};
  StoredAmount pending_rewarded_vesting_shares{AssetSymbol::kVests};
  StoredAmount pending_rewarded_vesting_hive{AssetSymbol::kHive};

  static constexpr auto JsonFields() {
    using D = DynamicProperties;
    return json::Fields(json::F("head_block_number", &D::head_block_number),
                        json::F("head_block_id", &D::head_block_id), json::F("time", &D::time),
                        json::F("last_irreversible_block_num", &D::last_irreversible_block_num),
                        json::F("total_vesting_fund_hive", &D::total_vesting_fund_hive),
                        json::F("total_vesting_shares", &D::total_vesting_shares),
                        json::F("time_anchors", &D::time_anchors, json::kOmitEmpty),
                        json::F("current_supply", &D::current_supply, json::kOmitEmpty),
                        json::F("current_hbd_supply", &D::current_hbd_supply, json::kOmitEmpty),
                        json::F("pending_rewarded_vesting_shares",
                                &D::pending_rewarded_vesting_shares, json::kOmitEmpty),
                        json::F("pending_rewarded_vesting_hive", &D::pending_rewarded_vesting_hive,
                                json::kOmitEmpty));
  }
};

// An account record as this program creates one: full bars (none stored
// yet), no vote cast yet, no savings and no keys.
inline AccountData FreshAccount(std::string_view name, Amount balance, Amount hbd_balance,
                                Amount vesting_shares, std::string_view created) {
  AccountData a;
  a.name = std::string(name);
  a.last_vote_time = "1970-01-01T00:00:00";
  a.balance = balance;
  a.hbd_balance = hbd_balance;
  a.vesting_shares = vesting_shares;
  a.created = std::string(created);
  return a;
}

// The head's vesting totals when the store holds none: 200,000,000 HIVE for
// 400,000,000,000 VESTS.
inline constexpr Amount kDefaultVestingFundHive = Amount::Hive(200000000000);
inline constexpr Amount kDefaultVestingShares = Amount::Vests(400000000000000000);
// The supplies when the store holds none: 10 million HBD at the seeded
// median of 0.25 HBD per HIVE is 40 million HIVE, about 8% of the virtual
// supply, below the 20% where printing HBD slows down.
inline constexpr Amount kDefaultCurrentSupply = Amount::Hive(462530174882);
inline constexpr Amount kDefaultHbdSupply = Amount::Hbd(10000000000);

// The content reward fund ("post"): the HIVE it holds, the claims of recent
// payouts (a decimal text of up to 128 bits) and the time they were last
// decayed. Inflation fills it through block `accrued_through`.
struct RewardFundData {
  StoredAmount reward_balance{AssetSymbol::kHive};
  std::string recent_claims;
  std::string last_update;
  uint32_t accrued_through = 0;

  static constexpr auto JsonFields() {
    using R = RewardFundData;
    return json::Fields(
        json::F("reward_balance", &R::reward_balance), json::F("recent_claims", &R::recent_claims),
        json::F("last_update", &R::last_update), json::F("accrued_through", &R::accrued_through));
  }
  friend bool operator==(const RewardFundData&, const RewardFundData&) = default;
};

// From block `from` on (up to the next part), each block's producer gets
// `vests` millionths of a VESTS.
struct ProducerRewardPart {
  uint32_t from = 0;
  int64_t vests = 0;

  static constexpr auto JsonFields() {
    return json::Fields(json::F("from", &ProducerRewardPart::from),
                        json::F("vests", &ProducerRewardPart::vests));
  }
  friend bool operator==(const ProducerRewardPart&, const ProducerRewardPart&) = default;
};

// The producer rewards of blocks first..last, one head move's: block n's
// producer is producers[n mod size] (the schedule of the move), its reward
// the part that holds n. Virtual-operation readers give each block its
// producer_reward from this record; nothing per block is stored.
struct ProducerRewardSpan {
  uint32_t first = 0;
  uint32_t last = 0;
  std::vector<std::string> producers;
  std::vector<ProducerRewardPart> parts;  // ascending by from; the first from is `first`

  static constexpr auto JsonFields() {
    using P = ProducerRewardSpan;
    return json::Fields(json::F("first", &P::first), json::F("last", &P::last),
                        json::F("producers", &P::producers), json::F("parts", &P::parts));
  }
  friend bool operator==(const ProducerRewardSpan&, const ProducerRewardSpan&) = default;
};

}  // namespace quillfin::state
