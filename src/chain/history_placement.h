// Where the chain lists an operation in account histories: the placement
// the store's history index is written from (state::HistoryPlacement).
//
// An operation is listed in the history of every text value of its body of
// 1 to 16 bytes (Hive account names are at most 16 characters, so longer
// texts name nobody): always when the text can be a Hive account name
// (CanBeAccountName), and otherwise only while an account of that name is
// stored (this node makes accounts of any name), so that amounts and memos
// get no history of their own. The body is the second element of [name,
// body], the "value" of {type, value}, or the whole operation in any other
// shape; member names and the kind name do not count, nor do numbers.
//
// The store is given PlaceInHistories when it is opened (State::NewState)
// and places every transaction it stores, moves, removes or re-indexes with
// it, so the rule lives here and the store knows no operation.
//
// Thread safety: plain functions over values.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "crypto/virtual_operations.h"
#include "json/value.h"
#include "state/indexes.h"

namespace quillfin::chain {

// Whether `text` looks like it can be a Hive account name: 3 to 16 bytes,
// each a lower-case letter, a digit, '.' or '-'. (Hive asks more of its
// names, such as each '.'-separated part starting with a letter; this is
// the looser rule, which every such name passes.)
bool CanBeAccountName(std::string_view text);

// The operation's kind name as histories answer and filter it: "transfer"
// for ["transfer", {...}] and for {"type": "transfer_operation", ...}; empty
// when it has none. (Not crypto::ReadOperation's reading: histories keep
// ["x_operation", ...] as it is written, and take a {type} without a value.)
std::string OperationName(const json::Value& op);

// The texts that may name an account whose history lists `op`, each once,
// in first-seen order (see the header comment).
std::vector<std::string> HistoryTexts(const json::Value& op);

// The HistoryTexts of `op` that can be account names: the accounts whose
// history lists it whatever the store holds.
std::vector<std::string> HistoryNames(const json::Value& op);

// The accounts a virtual operation of `kind` concerns: the values of the
// kind's account members (crypto/virtual_operations.h) in its body, each
// once, in the table's order.
std::vector<std::string> VirtualOpAccounts(const crypto::VirtualOperationKind& kind,
                                           const json::Value& op);

// The placements of a transaction's operations, in order: each one's kind
// name and its HistoryTexts, those that can be account names listed always.
// A virtual operation (the store places those as well) is listed under the
// accounts of VirtualOpAccounts alone, always.
std::vector<state::HistoryPlacement> PlaceInHistories(const std::vector<json::Value>& operations);

}  // namespace quillfin::chain
