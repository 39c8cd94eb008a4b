// The index entries derived from each record, the table of the record
// kinds that have them, and how an operation is placed in account
// histories.
//
// Accounts are counted; posts, transactions, virtual operations, follows
// and reblogs have index entries (state/keys.h), and posts are counted too.
// Which kinds these are is one table (indexes.cpp) that writing, erasing and
// building afresh all go through. Posts' and relations' entries depend only on the record; a
// transaction's block entry only on the transaction; history entries also
// carry the account's sequence numbers, which are handed out in the order
// operations are stored (see Txn::writeEntry), each to one entry for the
// life of the store. A transaction stored again at another place (a replay
// moves it to a new block) gets new entries at the end of each history and
// its old entries go, leaving their numbers unused, so no number a reader
// has seen moves.
//
// Which histories list an operation is not the store's to know: its owner
// gives it a HistoryPlacer when it opens (State::NewState; the chain's
// chain::PlaceInHistories for this node), and the store places every
// transaction it writes, moves, removes or indexes afresh with it. The
// placer is given once rather than placements with each save because a
// transaction's entries are also removed long after the save that placed
// them (when it moves, when it is overwritten or removed raw) and rebuilt at
// open from the records alone: each of those needs the placements of the
// record as stored, and one function gives every path the same ones by
// construction. A broadcast still has them computed off the store's threads
// (State::PrepareTransaction), by that same function.
//
// A virtual operation (a "vop:" record) is placed as a transaction of that
// one operation would be, and its entries come and go with its record the
// same way; the chain stores a block's virtual operations after its
// transactions, so each history numbers them in the chain's order.
//
// Thread safety: plain functions over values.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "json/value.h"
#include "state/records.h"

namespace quillfin::state {

class Reader;
class Txn;

// The layout version stored under keys::kIndexVersion; a store holding
// another (or none) has its index entries rebuilt at open. Layout 5 keys
// posts by their author's and permlink's OrderedText; a store of layout 4 or
// before (or none) has its posts moved to those keys at open, and one of
// layout 4 keeps its other entries (and so its history numbers) as they are.
// Layout 6 lists virtual operations in account histories; a store of layout
// 4 or 5 keeps its entries and has each virtual operation it holds appended
// to the histories it concerns, in block order.
inline constexpr std::string_view kIndexLayoutVersion = "6";

// What bringing a store's entries to this layout did.
struct LayoutUpgrade {
  uint64_t moved = 0;        // posts moved to their keys of this layout
  uint64_t records = 0;      // records the index entries were rebuilt from
  uint64_t unreadable = 0;   // of those, records that do not decode (left out)
  uint64_t virtual_ops = 0;  // virtual operations appended to histories
};

// Brings the entries `txn` sees to this layout when they are of another
// (as kIndexLayoutVersion says), counting what it did in `done`; entries
// already of this layout cost one read. Used at open and when a whole set
// of entries from elsewhere replaces the store (a state file).
[[nodiscard]] Status UpgradeLayoutIn(Txn& txn, LayoutUpgrade& done);

// Logs one info line for each kind of work `done` holds.
void LogLayoutUpgrade(const LayoutUpgrade& done);

// One text under which an operation may be listed in account histories.
struct HistoryText {
  std::string text;
  // Listed whatever the store holds; otherwise only when an account record
  // is stored under `text` as the operation is stored. Stores written
  // before this distinction also hold entries under texts of the second
  // kind; they stay, and go when their transaction is stored elsewhere, as
  // every entry does.
  bool always = false;
};

// Where one operation of a transaction goes in account histories.
struct HistoryPlacement {
  uint32_t op_in_trx = 0;
  std::string op_name;             // what history readers answer and filter by
  std::vector<HistoryText> texts;  // each once, in the order its numbers are kept
};

// Places the operations of one transaction (all of them, in order) in
// account histories. It must give the same operations the same placements
// for the life of a store.
using HistoryPlacer =
    std::function<std::vector<HistoryPlacement>(const std::vector<json::Value>& operations)>;

// The index entries (key and value) of a post stored under `record_key`.
std::vector<std::pair<std::string, std::string>> PostIndexEntries(const PostData& post,
                                                                  std::string_view record_key);

// Every index entry the store's records derive, recomputed kind by kind
// from the records through the table (with the history numbers the store
// handed out, which no record holds: each transaction's, as its
// keys::TransactionHistory entry keeps them), with the counts and the
// layout version, in key order. What the store holds under
// keys::kIndexPrefix is exactly this, but for the history entries emptied
// to keep their numbers (an empty value, at most one per history, at its
// highest number). For tests and checks of the index maintenance.
Result<std::vector<std::pair<std::string, std::string>>> DerivedIndexEntries(
    const Reader& store, const HistoryPlacer& place);

// The value of a history entry: where the operation is. A virtual
// operation (a "vop:" record, placed by the same placer as a transaction of
// that one operation) has no transaction id: `position` is then its number
// in the block and op_in_trx 0.
struct HistoryRef {
  uint32_t block = 0;
  uint32_t position = 0;  // transaction_num, or a virtual operation's number
  uint32_t op_in_trx = 0;
  std::string op_name;
  std::string transaction_id;  // empty for a virtual operation

  bool is_virtual() const { return transaction_id.empty(); }
  // Whether both name the same operation (whatever its name).
  bool SameOperation(const HistoryRef& other) const {
    return transaction_id == other.transaction_id && op_in_trx == other.op_in_trx &&
           (!is_virtual() || (block == other.block && position == other.position));
  }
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
