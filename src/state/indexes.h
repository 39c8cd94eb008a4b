// The index entries derived from each record, and how an operation is
// placed in account histories.
//
// Posts and transactions have index entries (state/keys.h); accounts are
// counted. Posts' entries depend only on the post; a transaction's block
// entry only on the transaction; history entries also carry the account's
// sequence numbers, which are handed out in the order operations are stored
// (see Txn::writeEntry), each to one entry for the life of the store. A
// transaction stored again at another place (a replay moves it to a new
// block) gets new entries at the end of each history and its old entries go,
// leaving their numbers unused, so no number a reader has seen moves.
//
// Thread safety: plain functions over values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.h"
#include "state/records.h"

namespace quillfin::state {

// The layout version stored under keys::kIndexVersion; a store holding
// another (or none) has its index entries rebuilt at open. Layout 5 keys
// posts by their author's and permlink's OrderedText; a store of layout 4 or
// before (or none) has its posts moved to those keys at open, and one of
// layout 4 keeps its other entries (and so its history numbers) as they are.
inline constexpr std::string_view kIndexLayoutVersion = "5";

// Hive account names are at most 16 characters; longer texts name nobody.
inline constexpr size_t kMaxHistoryName = 16;

// Whether `text` looks like it can be a Hive account name: 3 to 16 bytes,
// each a lower-case letter, a digit, '.' or '-'. (Hive asks more of its
// names, such as each '.'-separated part starting with a letter; this is
// the looser rule, which every such name passes.) The accounts this node
// makes may have any name, so a text that fails it can still name an
// account here (see HistoryPlacement).
bool CanBeAccountName(std::string_view text);

// The index entries (key and value) of a post stored under `record_key`.
std::vector<std::pair<std::string, std::string>> PostIndexEntries(const PostData& post,
                                                                  std::string_view record_key);

// The operation's kind name: "transfer" for ["transfer", {...}] and for
// {"type": "transfer_operation", ...}; empty when it has none.
std::string OperationName(const json::Value& op);

// The texts that may name an account whose history lists `op`, each once,
// in first-seen order: every text value of 1 to kMaxHistoryName bytes in the
// operation's body (the second element of [name, body], the "value" of
// {type, value}, or the whole operation in any other shape). Member names
// and the kind name do not count, nor do numbers.
std::vector<std::string> HistoryTexts(const json::Value& op);

// The HistoryTexts of `op` that can be account names (CanBeAccountName):
// the accounts whose history lists it whatever the store holds.
std::vector<std::string> HistoryNames(const json::Value& op);

// Where the operations of one transaction go in account histories: per
// operation (in order), its kind name and its HistoryTexts. An operation is
// listed in the history of each text that can be an account name, and of
// each other text under which an account record is stored when the
// operation is stored (this node makes accounts of any name): amounts,
// memos and other texts that name no account get no history. Stores written
// before this rule also hold entries under such texts; they stay, and go
// when their transaction is stored elsewhere, as every entry does.
struct HistoryPlacement {
  uint32_t op_in_trx = 0;
  std::string op_name;
  std::vector<std::string> texts;
};
std::vector<HistoryPlacement> HistoryPlacements(
    const std::optional<std::vector<json::Value>>& operations);

// The value of a history entry: where the operation is.
struct HistoryRef {
  uint32_t block = 0;
  uint32_t position = 0;  // transaction_num
  uint32_t op_in_trx = 0;
  std::string op_name;
  std::string transaction_id;
};
std::string EncodeHistoryRef(const HistoryRef& ref);
std::optional<HistoryRef> DecodeHistoryRef(std::string_view value);

// The highest-numbered entry of an account's history: its number, and
// whether it is empty (a number kept only so that it is not handed out
// again).
struct HistoryTail {
  uint64_t seq = 0;
  bool empty = false;
};

}  // namespace quillfin::state
