// The operation kinds the mock chain models against its state: the strict
// validators of transfers and account creations, and the mutators that apply
// transfers, transfers to savings, comments and account creations. Each takes
// the record its operation body is bound to (below); the effects table
// (chain/operation_effects.cpp) names the kind each one serves.
//
// Amounts are exact (chain/balances.h): an operation's amount is read as the
// chain reads an asset text, balances are the records' exact amounts, and
// every change is overflow-checked. A mutator given an amount it cannot
// apply (one that does not read, or is not positive, or is of a symbol the
// kind does not move) changes nothing: the operation's validation refuses
// such amounts before it runs. A change that would overflow a balance is
// refused (Error::Refused, "amount overflow: ...") and the transaction with it.
//
// Every function works on the store view it is given. The broadcast pipeline
// passes one state::Txn, so that all operations of a transaction, its checks
// and its record commit together or not at all, serialized against every
// other update. The mutators return the first store error so that the
// pipeline can discard the whole transaction; they never fail otherwise.
// Their info lines are collected in a MutationLog and printed by the caller
// once the changes are committed, so no line ever reports a change that was
// rolled back.
//
// Thread safety: the functions keep no state of their own; they are as safe
// as the store view they are given (a Txn belongs to one thread).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "crypto/asset.h"
#include "crypto/transaction.h"
#include "json/bind.h"
#include "json/value.h"
#include "state/state.h"

namespace quillfin::chain {

// Info lines of applied mutations, in the order they were applied.
using MutationLog = std::vector<std::string>;

// ---- The bound body records the validators and mutators take ----
//
// Each reads only the members its function uses; a body that does not read
// cleanly into the record is neither checked nor applied.

// A transfer or a transfer to savings.
struct TransferRecord {
  std::string from;
  std::string to;
  crypto::Asset amount;
  static constexpr auto JsonFields() {
    return json::Fields(json::F("from", &TransferRecord::from), json::F("to", &TransferRecord::to),
                        json::F("amount", &TransferRecord::amount));
  }
};

// What the strict check reads of an account creation.
struct AccountCreateCheck {
  crypto::Asset fee;
  std::string creator;
  std::string new_account_name;
  static constexpr auto JsonFields() {
    using B = AccountCreateCheck;
    return json::Fields(json::F("fee", &B::fee), json::F("creator", &B::creator),
                        json::F("new_account_name", &B::new_account_name));
  }
};

// An account creation (also one with delegation) as it is applied.
struct AccountCreateRecord {
  crypto::Asset fee;
  std::string creator;
  std::string new_account_name;
  crypto::authority owner;
  crypto::authority active;
  crypto::authority posting;
  std::string memo_key;
  std::string json_metadata;
  static constexpr auto JsonFields() {
    using B = AccountCreateRecord;
    return json::Fields(json::F("fee", &B::fee), json::F("creator", &B::creator),
                        json::F("new_account_name", &B::new_account_name),
                        json::F("owner", &B::owner), json::F("active", &B::active),
                        json::F("posting", &B::posting), json::F("memo_key", &B::memo_key),
                        json::F("json_metadata", &B::json_metadata));
  }
};

// A post or comment: the members of the stored post that the operation
// gives, read into the post itself. `category` is no member of the chain's
// operation, but is stored when a client sends it.
struct CommentRecord : state::PostData {
  static constexpr auto JsonFields() {
    using B = state::PostData;
    return json::Fields(json::F("author", &B::author), json::F("permlink", &B::permlink),
                        json::F("parent_author", &B::parent_author),
                        json::F("parent_permlink", &B::parent_permlink),
                        json::F("category", &B::category), json::F("title", &B::title),
                        json::F("body", &B::body), json::F("json_metadata", &B::json_metadata));
  }
};

// The stored account, or nullopt when none is stored ("Key not found"). Any
// other read failure (a store error, a record that does not decode) fails
// with "failed to read account <name>: <cause>": it must never be taken for
// absence, or a fresh record would replace it.
[[nodiscard]] Result<std::optional<state::AccountData>> findAccount(const state::Reader& st,
                                                                    std::string_view name);

// A record read by key as present or absent: nullopt for NotFound ("Key
// not found"), any other failure kept.
template <class Record>
Result<std::optional<Record>> FoundOrNone(Result<Record> read) {
  if (read) return std::optional<Record>(std::move(*read));
  if (read.error().IsNotFound()) return std::optional<Record>();
  return Fail(read.error());
}

// The head's time text (the time of the block being applied's
// predecessor), or now when the head has none.
[[nodiscard]] Result<std::string> HeadTimeText(const state::Reader& st);

// The stored account, which must exist: fails with "<role> account <name>
// does not exist" ("account <name> does not exist" for an empty role), or
// with findAccount's read failure.
[[nodiscard]] Result<state::AccountData> existingAccount(const state::Reader& st,
                                                         std::string_view name,
                                                         std::string_view role);

// The head's time in seconds since the epoch; now when the head has none.
[[nodiscard]] Result<int64_t> chainHeadTime(const state::Reader& st);

// Ok when the account is stored; otherwise the chain's "Account <name>
// doesn't exist", or findAccount's read failure.
[[nodiscard]] Status chainAccountExists(const state::Reader& st, std::string_view name);

// Validators and mutators take only a missing record ("Key not found") for a
// missing account. Any other failure to read an account (a store error, a
// record that does not decode) fails them with "failed to read account
// <name>: <cause>", and a mutator then writes nothing more: the broadcast
// fails and its update is discarded.

// Strict check of a transfer (or transfer to savings) of `amount` (an asset
// text) from `from` to `to`. Fails, checked in this order, with exactly:
//   "sender account <from> does not exist"
//   "recipient account <to> does not exist"
//   "insufficient funds: active balance has <balance>, required <amount>"
//                                                  (both as "500.000 HIVE")
// An amount the transfer cannot move is left to the operation's validation.
// An amount equal to the balance passes. Reads only.
[[nodiscard]] Status validateTransfer(const state::Reader& st, const TransferRecord& op);

// Strict check of an account creation. Fails, in this order, with exactly:
//   "creator account <creator> does not exist"
//   "account <new name> already exists"
//   "insufficient funds for account creation fee: creator has <balance text>,
//    fee is <fee>"
// The balance is only checked for a readable fee in HIVE above zero. Reads
// only.
[[nodiscard]] Status validateAccountCreate(const state::Reader& st, const AccountCreateCheck& op);

// Moves `amount` from `from` to `to` (balance or hbd_balance by symbol), with
// no balance check: balances may go below zero, and a named account that does
// not exist is created with the default record first.
[[nodiscard]] Status mutateTransfer(state::Writer& st, const TransferRecord& op, MutationLog& log);

// Debits `from` (only when it exists; it is never created) and credits the
// savings of `to` (created with the default record when missing; savings
// never set are both set to zero first).
[[nodiscard]] Status mutateTransferToSavings(state::Writer& st, const TransferRecord& op,
                                             MutationLog& log);

// Strict check of a post or comment: a reply's parent must be stored.
// Fails with "parent post @<parent_author>/<parent_permlink> does not exist".
// Reads only.
[[nodiscard]] Status validateComment(const state::Reader& st, const CommentRecord& op);

// Stores the post or comment under author and permlink, created at the head
// time, with an empty vote list. An earlier one under that key is an edit:
// it takes the new title, body and json_metadata, last_update becomes the
// head time, and everything else stays (creation, parent, category, options,
// payout), as on the chain. An empty
// category becomes the parent_permlink of a top-level post, and the category
// of the parent (so of the root) for a reply; it stays empty for a reply whose
// parent is not stored.
[[nodiscard]] Status mutateComment(state::Writer& st, const CommentRecord& op, MutationLog& log);

// Takes a HIVE fee from an existing creator (clamped at zero), stores the new
// account (replacing any of that name; also when the creator does not exist)
// with its json_metadata and each role's authority as the body gives it (storedAuthority,
// chain/account_mutators.h), or the memo key alone where a role's authority
// has no entry that reads, and registers every key it holds (state::HeldKeys).
// A HIVE fee's worth in VESTS at the head's price becomes the new account's
// rc_adjustment (its first resource credits, as on the chain).
// A fee that does not read changes nothing at all.
[[nodiscard]] Status mutateAccountCreate(state::Writer& st, const AccountCreateRecord& op,
                                         MutationLog& log);

}  // namespace quillfin::chain
