// Index maintenance: the table of record kinds with index entries or
// counts, the entries derived from their records, written beside them by
// Txn::writeEntry and Txn::eraseEntry, and the one-pass build for stores
// that have none.
#include "state/indexes.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <memory>
#include <span>

#include "json/parse.h"
#include "log/log.h"
#include "state/keys.h"
#include "state/state.h"

namespace quillfin::state {
namespace {

using IndexEntry = std::pair<std::string, std::string>;
using IndexEntries = std::vector<IndexEntry>;

// Text that does not parse and JSON that does not fit T both give nullopt, so callers can treat an
// unreadable record as one without index entries.
template <class T>
std::optional<T> decodeRecord(std::string_view text) {
  Result<json::Document> doc = json::Parse(text);
  if (!doc) return std::nullopt;
  T record;
  if (!json::ReadInto(doc->root(), record)) return std::nullopt;
  return record;
}

std::string countText(uint64_t count) {
  std::string out;
  keys::AppendBE64(out, count);
  return out;
}

// The layout before this one, the last that kept posts under "post:" +
// author + ":" + permlink.
constexpr int kPreviousLayout = 4;
// The last layout that listed no virtual operation in histories.
constexpr int kLayoutWithoutVirtualOps = 5;

// Whether a store of index layout `version` (nullopt: none, a store written
// before index entries existed) keeps its posts under joined keys. A
// layout this program does not know (a later one) is not taken for one.
bool joinsPostKeys(const std::optional<std::string>& version) {
  if (!version) return true;
  int number = 0;
  const char* end = version->data() + version->size();
  auto [last, ec] = std::from_chars(version->data(), end, number);
  return ec == std::errc() && last == end && number <= kPreviousLayout;
}

// The key of this layout for a post stored under the joined key `key`: its
// record's author and permlink when they make that key (the only way to
// tell "alice:x"/"y" from "alice"/"x:y"), else the key split at its first
// ':'; nullopt for a key that no joined post key can be (no ':').
std::optional<std::string> splitPostKey(std::string_view key, std::string_view text) {
  const std::string_view joined = key.substr(keys::kPostPrefix.size());
  if (std::optional<PostData> post = decodeRecord<PostData>(text)) {
    const std::string& a = post->author;
    if (joined.size() == a.size() + 1 + post->permlink.size() && joined.starts_with(a) &&
        joined[a.size()] == ':' && joined.ends_with(post->permlink)) {
      return keys::Post(a, post->permlink);
    }
  }
  const size_t colon = joined.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  return keys::Post(joined.substr(0, colon), joined.substr(colon + 1));
}

// The placements of a stored transaction's operations.
std::vector<HistoryPlacement> placementsOf(const HistoryPlacer& place, const TransactionData& tx) {
  if (!tx.operations || !place) return {};
  return place(*tx.operations);
}

// The placements of a stored virtual operation: the placer's for a
// transaction of that one operation.
std::vector<HistoryPlacement> placementsOf(const HistoryPlacer& place, const VirtualOpData& op) {
  if (!place) return {};
  return place(std::vector<json::Value>{op.op});
}

// The block and number of a virtual operation's record key.
struct VirtualOpPlace {
  uint32_t block = 0;
  uint32_t number = 0;
};
std::optional<VirtualOpPlace> virtualOpPlace(std::string_view key) {
  if (!key.starts_with(keys::kVirtualOpPrefix)) return std::nullopt;
  std::string_view rest = key.substr(keys::kVirtualOpPrefix.size());
  if (rest.size() != 8) return std::nullopt;
  return VirtualOpPlace{keys::ReadBE32(rest), keys::ReadBE32(rest.substr(4))};
}

// What the history entries of one stored operation hold but for its name
// and op_in_trx: a transaction's block, position and id, or a virtual
// operation's block and number.
HistoryRef transactionRef(std::string_view id, const TransactionData& tx) {
  return HistoryRef{tx.block_num, tx.transaction_num, 0, "", std::string(id)};
}
HistoryRef virtualOpRef(const VirtualOpPlace& at) {
  return HistoryRef{at.block, at.number, 0, "", ""};
}
HistoryRef placedRef(const HistoryRef& self, const HistoryPlacement& p) {
  HistoryRef ref = self;
  ref.op_in_trx = p.op_in_trx;
  ref.op_name = p.op_name;
  return ref;
}

// Whether the history entry under `key` lists operation `self`.
Result<bool> listsOperation(const Reader& r, const std::string& key, const HistoryRef& self) {
  Result<std::string> value = r.GetRaw(key);
  if (!value) {
    if (value.error().IsNotFound()) return false;
    return Fail(value.error());
  }
  std::optional<HistoryRef> ref = DecodeHistoryRef(*value);
  return ref && ref->SameOperation(self);
}

// Visits the history entries of the stored operations `self` names (a
// transaction's, or one virtual operation) as stored: its placements' texts
// in order, each taking the next of the numbers `placed` keeps (its
// keys::TransactionHistory or keys::VirtualOpHistory value). A text that is
// not listed always took a number only when its entry at the next number is
// this operation's (whether an account of that name was stored then, or the
// store was written before texts were told apart). Stops at the end of the
// numbers.
Status visitPlaced(const Reader& r, const HistoryRef& self,
                   const std::vector<HistoryPlacement>& placements, std::string_view placed,
                   const std::function<Status(const HistoryPlacement&, const std::string& text,
                                              uint64_t seq)>& visit) {
  for (const HistoryPlacement& p : placements) {
    for (const HistoryText& t : p.texts) {
      if (placed.size() < 8) return Ok();
      const uint64_t seq = keys::ReadBE64(placed);
      if (!t.always) {
        Result<bool> listed =
            listsOperation(r, keys::HistoryEntry(t.text, seq), placedRef(self, p));
        if (!listed) return Fail(listed.error());
        if (!*listed) continue;
      }
      placed.remove_prefix(8);
      if (Status s = visit(p, t.text, seq); !s) return s;
    }
  }
  return Ok();
}

// ---- The entries of each kind -------------------------------------------

// What a kind's entries may read beyond the record: the store as it stands
// (a transaction's history numbers) and the store's placer.
struct EntryContext {
  const Reader& stored;
  const HistoryPlacer& place;
};

// The entries of one record of a kind, or nullopt when `text` is no
// readable record of the kind (it then has none and is not counted).
using EntriesFn = Result<std::optional<IndexEntries>> (*)(const EntryContext&, std::string_view key,
                                                          std::string_view text);

Result<std::optional<IndexEntries>> accountEntries(const EntryContext&, std::string_view,
                                                   std::string_view text) {
  if (!decodeRecord<AccountData>(text)) return std::nullopt;
  return IndexEntries{};
}

Result<std::optional<IndexEntries>> postEntries(const EntryContext&, std::string_view key,
                                                std::string_view text) {
  std::optional<PostData> post = decodeRecord<PostData>(text);
  if (!post) return std::nullopt;
  return PostIndexEntries(*post, key);
}

Result<std::optional<IndexEntries>> followEntries(const EntryContext&, std::string_view key,
                                                  std::string_view text) {
  std::optional<FollowData> f = decodeRecord<FollowData>(text);
  if (!f) return std::nullopt;
  return IndexEntries{{keys::FollowerEntry(f->following, f->follower), std::string(key)}};
}

Result<std::optional<IndexEntries>> reblogEntries(const EntryContext&, std::string_view key,
                                                  std::string_view text) {
  std::optional<ReblogData> r = decodeRecord<ReblogData>(text);
  if (!r) return std::nullopt;
  return IndexEntries{
      {keys::RebloggedByEntry(r->author, r->permlink, r->account), std::string(key)}};
}

// Adds to `out` the numbers the store keeps under `numbers_key` for the
// operations `self` names (nothing when it keeps none) and their history
// entries.
Status addPlacedEntries(const EntryContext& ctx, const HistoryRef& self,
                        const std::vector<HistoryPlacement>& placements,
                        const std::string& numbers_key, IndexEntries& out) {
  Result<std::string> placed = ctx.stored.GetRaw(numbers_key);
  if (!placed) return placed.error().IsNotFound() ? Ok() : Fail(placed.error());
  out.emplace_back(numbers_key, *placed);
  return visitPlaced(ctx.stored, self, placements, *placed,
                     [&](const HistoryPlacement& p, const std::string& name, uint64_t seq) {
                       out.emplace_back(keys::HistoryEntry(name, seq),
                                        EncodeHistoryRef(placedRef(self, p)));
                       return Ok();
                     });
}

// The block entry, and the history entries under the numbers the store
// keeps for the transaction.
Result<std::optional<IndexEntries>> transactionEntries(const EntryContext& ctx,
                                                       std::string_view key,
                                                       std::string_view text) {
  std::optional<TransactionData> tx = decodeRecord<TransactionData>(text);
  if (!tx) return std::nullopt;
  const std::string id(key.substr(keys::kTransactionPrefix.size()));
  IndexEntries out{{keys::BlockEntry(tx->block_num, tx->transaction_num, id), ""}};
  Status s = addPlacedEntries(ctx, transactionRef(id, *tx), placementsOf(ctx.place, *tx),
                              keys::TransactionHistory(id), out);
  if (!s) return Fail(s.error());
  return out;
}

// The history entries of a virtual operation, under the numbers the store
// keeps for it.
Result<std::optional<IndexEntries>> virtualOpEntries(const EntryContext& ctx, std::string_view key,
                                                     std::string_view text) {
  std::optional<VirtualOpData> op = decodeRecord<VirtualOpData>(text);
  std::optional<VirtualOpPlace> at = virtualOpPlace(key);
  if (!op || !at) return std::nullopt;
  IndexEntries out;
  Status s = addPlacedEntries(ctx, virtualOpRef(*at), placementsOf(ctx.place, *op),
                              keys::VirtualOpHistory(at->block, at->number), out);
  if (!s) return Fail(s.error());
  return out;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> PostIndexEntries(const PostData& post,
                                                                  std::string_view record_key) {
  const std::string order = keys::PostOrder(post.created, post.author, post.permlink);
  const std::string value(record_key);
  std::vector<std::pair<std::string, std::string>> out;
  out.emplace_back(std::string(keys::kNewestPosts) + order, value);
  out.emplace_back(keys::RepliesPrefix(post.parent_author, post.parent_permlink) + order, value);
  out.emplace_back(keys::AuthorPrefix(post.author) + order, value);
  if (post.parent_author.empty()) {
    out.emplace_back(keys::AuthorTopLevelPrefix(post.author) + order, value);
  } else {
    out.emplace_back(keys::AuthorRepliesPrefix(post.author) + order, value);
  }
  if (!post.category.empty()) out.emplace_back(keys::CategoryPrefix(post.category) + order, value);
  if (!post.category.empty()) out.emplace_back(keys::TagPrefix(post.category) + order, value);
  if (!post.parent_permlink.empty() && post.parent_permlink != post.category) {
    out.emplace_back(keys::TagPrefix(post.parent_permlink) + order, value);
  }
  if (!post.paid_out()) out.emplace_back(std::string(keys::kCashoutIndex) + order, value);
  return out;
}

// Three 4-byte numbers, then the name with its terminator, then the id without one. The id must
// stay last, because DecodeHistoryRef takes whatever is left as the id. Name "vote" and id "ab"
// take 12 + 6 + 2 = 20 bytes.
std::string EncodeHistoryRef(const HistoryRef& ref) {
  std::string out;
  keys::AppendBE32(out, ref.block);
  keys::AppendBE32(out, ref.position);
  keys::AppendBE32(out, ref.op_in_trx);
  out.append(keys::OrderedText(ref.op_name));
  out.append(ref.transaction_id);
  return out;
}

std::optional<HistoryRef> DecodeHistoryRef(std::string_view value) {
  // The emptied value that removeTransaction leaves at the end of a history fails this check, so
  // it decodes as no operation.
  if (value.size() < 12) return std::nullopt;
  HistoryRef ref;
  ref.block = keys::ReadBE32(value);
  ref.position = keys::ReadBE32(value.substr(4));
  ref.op_in_trx = keys::ReadBE32(value.substr(8));
  value.remove_prefix(12);
  std::optional<std::string> name = keys::TakeOrderedText(value);
  if (!name) return std::nullopt;
  ref.op_name = std::move(*name);
  ref.transaction_id = std::string(value);
  return ref;
}

struct IndexedKind;

// The index bookkeeping of record writes, with access to the batch.
struct IndexWriter {
  static Status putVersion(Txn& txn) { return txn.put(keys::kIndexVersion, kIndexLayoutVersion); }

  // Moves a record counter by the change in readable records (-1, 0 or 1).
  static Status bumpCount(Txn& txn, std::string_view counter, int delta) {
    if (delta == 0) return Ok();
    uint64_t count = 0;
    Result<std::string> raw = txn.GetRaw(counter);
    if (raw) {
      count = keys::ReadBE64(*raw);
    } else if (!raw.error().IsNotFound()) {
      return Fail(raw.error());
    }
    return txn.put(counter, countText(delta > 0 ? count + 1 : (count == 0 ? 0 : count - 1)));
  }

  // A record under `key` changes from `old` to `now` (nullopt: none): the
  // entries of the old record that the new one lacks go, the new one's are
  // written, and the kind's count moves with readability. Every kind but
  // transactions, whose entries are more than their record's.
  static Status reindexEntries(Txn& txn, const IndexedKind& kind, std::string_view key,
                               const std::optional<std::string>& old,
                               std::optional<std::string_view> now);

  // The highest entry of `account`'s history; nullopt for a history with
  // no entry. Known to the transaction, or else read and then known.
  static Result<std::optional<HistoryTail>> highestEntry(Txn& txn, std::string_view account) {
    if (const std::shared_ptr<const HistoryTail>* known = txn.knownTail(account)) {
      if (!*known) return std::nullopt;
      return **known;
    }
    Result<std::optional<HistoryTail>> highest = txn.readHistoryTail(account);
    if (!highest) return Fail(highest.error());
    txn.rememberTail(account, *highest ? std::make_shared<const HistoryTail>(**highest) : nullptr);
    return highest;
  }

  // Whether the history of `text` lists an operation stored now.
  static Result<bool> listsUnder(Txn& txn, const HistoryText& text) {
    if (text.always) return true;
    return txn.accountStored(text.text);
  }

  // The block entry, then one history entry per text the placements list
  // the operation under, each appended to that history under its next
  // number; the numbers handed out are kept under the transaction's id (in
  // the order of the placements' texts, which the placer gives again), so
  // that a later move finds them without walking any history.
  static Status addTransaction(Txn& txn, std::string_view id, const TransactionData& tx) {
    return addTransaction(txn, id, tx.block_num, tx.transaction_num,
                          placementsOf(txn.placer(), tx));
  }

  static Status addTransaction(Txn& txn, std::string_view id, uint32_t block, uint32_t position,
                               const std::vector<HistoryPlacement>& placements) {
    if (Status s = txn.put(keys::BlockEntry(block, position, id), ""); !s) return s;
    return addPlaced(txn, HistoryRef{block, position, 0, "", std::string(id)}, placements,
                     keys::TransactionHistory(id));
  }

  // The history entries of the operations `self` names (see visitPlaced),
  // their numbers kept under `numbers_key`.
  static Status addPlaced(Txn& txn, const HistoryRef& self,
                          const std::vector<HistoryPlacement>& placements,
                          const std::string& numbers_key) {
    std::string placed;
    for (const HistoryPlacement& p : placements) {
      const std::string value = EncodeHistoryRef(placedRef(self, p));
      for (const HistoryText& t : p.texts) {
        Result<bool> listed = listsUnder(txn, t);
        if (!listed) return Fail(listed.error());
        if (!*listed) continue;
        const std::string& name = t.text;
        Result<std::optional<HistoryTail>> highest = highestEntry(txn, name);
        if (!highest) return Fail(highest.error());
        const uint64_t seq = *highest ? (*highest)->seq + 1 : 0;
        if (Status s = txn.put(keys::HistoryEntry(name, seq), value); !s) return s;
        if (*highest && (*highest)->empty) {
          // The new entry now holds the highest number.
          if (Status s = txn.erase(keys::HistoryEntry(name, (*highest)->seq)); !s) return s;
        }
        txn.rememberTail(name, std::make_shared<const HistoryTail>(HistoryTail{seq, false}));
        keys::AppendBE64(placed, seq);
      }
    }
    if (placed.empty()) return Ok();
    return txn.put(numbers_key, placed);
  }

  // Drops the block entry and the transaction's history entries. Numbers
  // are never handed out twice and no other entry is renumbered: an entry
  // that holds its history's highest number is emptied instead of removed.
  // `tx` is the record as it was stored.
  static Status removeTransaction(Txn& txn, std::string_view id, const TransactionData& tx) {
    if (Status s = txn.erase(keys::BlockEntry(tx.block_num, tx.transaction_num, id)); !s) return s;
    return removePlaced(txn, transactionRef(id, tx), placementsOf(txn.placer(), tx),
                        keys::TransactionHistory(id));
  }

  // Drops the history entries addPlaced wrote, as removeTransaction does.
  static Status removePlaced(Txn& txn, const HistoryRef& self,
                             const std::vector<HistoryPlacement>& placements,
                             const std::string& placed_key) {
    Result<std::string> placed = txn.GetRaw(placed_key);
    if (!placed) return placed.error().IsNotFound() ? Ok() : Fail(placed.error());
    Status s =
        visitPlaced(txn, self, placements, *placed,
                    [&](const HistoryPlacement&, const std::string& name, uint64_t seq) {
                      Result<std::optional<HistoryTail>> highest = highestEntry(txn, name);
                      if (!highest) return Status(Fail(highest.error()));
                      const std::string key = keys::HistoryEntry(name, seq);
                      return *highest && (*highest)->seq == seq ? txn.put(key, "") : txn.erase(key);
                    });
    if (!s) return s;
    return txn.erase(placed_key);
  }

  static Status reindexTransaction(Txn& txn, const IndexedKind&, std::string_view key,
                                   const std::optional<std::string>& old,
                                   std::optional<std::string_view> now) {
    const std::string_view id = key.substr(keys::kTransactionPrefix.size());
    std::optional<TransactionData> before =
        old ? decodeRecord<TransactionData>(*old) : std::nullopt;
    std::optional<TransactionData> after = now ? decodeRecord<TransactionData>(*now) : std::nullopt;
    if (before && after && before->block_num == after->block_num &&
        before->transaction_num == after->transaction_num &&
        before->operations == after->operations) {
      return Ok();  // same place, same operations: every entry stays
    }
    if (before) {
      if (Status s = removeTransaction(txn, id, *before); !s) return s;
    }
    if (after) return addTransaction(txn, id, *after);
    return Ok();
  }

  // A virtual operation is appended to the histories it concerns when it is
  // stored; one rewritten with the same operation keeps its entries.
  static Status reindexVirtualOp(Txn& txn, const IndexedKind&, std::string_view key,
                                 const std::optional<std::string>& old,
                                 std::optional<std::string_view> now) {
    std::optional<VirtualOpPlace> at = virtualOpPlace(key);
    if (!at) return Ok();
    std::optional<VirtualOpData> before = old ? decodeRecord<VirtualOpData>(*old) : std::nullopt;
    std::optional<VirtualOpData> after = now ? decodeRecord<VirtualOpData>(*now) : std::nullopt;
    if (before && after && before->op == after->op) return Ok();
    const std::string numbers_key = keys::VirtualOpHistory(at->block, at->number);
    if (before) {
      if (Status s = removePlaced(txn, virtualOpRef(*at), placementsOf(txn.placer(), *before),
                                  numbers_key);
          !s) {
        return s;
      }
    }
    if (after) {
      return addPlaced(txn, virtualOpRef(*at), placementsOf(txn.placer(), *after), numbers_key);
    }
    return Ok();
  }

  // Appends each stored virtual operation that has no history entries yet
  // (a store of a layout before they had any) to its histories, in block
  // order.
  static Status indexVirtualOps(Txn& txn, uint64_t& indexed) {
    Result<std::vector<KeyValue>> ops =
        txn.ScanRange(keys::kVirtualOpPrefix, "", Direction::kForward, kNoLimit);
    if (!ops) return Fail(ops.error());
    for (const KeyValue& op : *ops) {
      std::optional<VirtualOpPlace> at = virtualOpPlace(op.key);
      if (!at) continue;
      Result<std::string> numbers = txn.GetRaw(keys::VirtualOpHistory(at->block, at->number));
      if (numbers) continue;
      if (!numbers.error().IsNotFound()) return Fail(numbers.error());
      std::optional<VirtualOpData> record = decodeRecord<VirtualOpData>(op.value);
      if (!record) continue;
      if (Status s = addPlaced(txn, virtualOpRef(*at), placementsOf(txn.placer(), *record),
                               keys::VirtualOpHistory(at->block, at->number));
          !s) {
        return s;
      }
      ++indexed;
    }
    return Ok();
  }

  // Moves each post record of a store that joined author and permlink with
  // a bare ':' to its key of this layout, through the record writes, so
  // that its index entries and the count follow it. Every old key is
  // removed before any new one is written, so no move lands on a record
  // not yet moved. `moved` counts the records moved.
  static Status movePostKeys(Txn& txn, uint64_t& moved) {
    Result<std::vector<KeyValue>> posts =
        txn.ScanRange(keys::kPostPrefix, "", Direction::kForward, kNoLimit);
    if (!posts) return Fail(posts.error());
    std::vector<std::pair<std::string, const std::string*>> moves;
    for (const KeyValue& post : *posts) {
      std::optional<std::string> to = splitPostKey(post.key, post.value);
      if (!to || *to == post.key) continue;
      if (Status s = txn.eraseEntry(post.key); !s) return s;
      moves.emplace_back(std::move(*to), &post.value);
    }
    for (const auto& [key, value] : moves) {
      if (Status s = txn.writeEntry(key, *value); !s) return s;
    }
    moved = moves.size();
    return Ok();
  }

  // Drops every index entry and derives them anew from the records.
  static Status rebuild(Txn& txn, uint64_t& records, uint64_t& unreadable);
};

// One kind of record that has index entries or a count.
struct IndexedKind {
  std::string_view prefix;   // the keys of its records
  std::string_view counter;  // the key of its count of readable records; empty: none
  EntriesFn entries;         // the entries of one record
  // How a write changes the entries (see IndexWriter::reindexEntries).
  Status (*reindex)(Txn& txn, const IndexedKind& kind, std::string_view key,
                    const std::optional<std::string>& old, std::optional<std::string_view> now);
  // The order in which a build indexes the records: by the text this gives
  // (nullopt for a record that cannot be read), then by key; null: by key.
  // Records do not say in which order they were stored: histories are
  // numbered afresh in block order, so transactions are indexed in that
  // order.
  std::optional<std::string> (*build_order)(std::string_view text);
};

namespace {

std::optional<std::string> blockOrder(std::string_view text) {
  std::optional<TransactionData> tx = decodeRecord<TransactionData>(text);
  if (!tx) return std::nullopt;
  std::string order;
  keys::AppendBE32(order, tx->block_num);
  keys::AppendBE32(order, tx->transaction_num);
  return order;
}

// A block's virtual operations come after its transactions (then in key
// order, which is theirs), as the chain does them at the block's end.
std::optional<std::string> virtualOpOrder(std::string_view text) {
  std::optional<VirtualOpData> op = decodeRecord<VirtualOpData>(text);
  if (!op) return std::nullopt;
  std::string order;
  keys::AppendBE32(order, op->block);
  keys::AppendBE32(order, UINT32_MAX);
  return order;
}

// Every kind of record with index entries or a count. Writing, erasing and
// building the indexes all go through this table, and DerivedIndexEntries
// recomputes from it what they must have written.
constexpr IndexedKind kIndexedKinds[] = {
    {keys::kAccountPrefix, keys::kAccountCount, accountEntries, IndexWriter::reindexEntries,
     nullptr},
    {keys::kPostPrefix, keys::kPostCount, postEntries, IndexWriter::reindexEntries, nullptr},
    {keys::kTransactionPrefix, "", transactionEntries, IndexWriter::reindexTransaction, blockOrder},
    {keys::kFollowPrefix, "", followEntries, IndexWriter::reindexEntries, nullptr},
    {keys::kReblogPrefix, "", reblogEntries, IndexWriter::reindexEntries, nullptr},
    {keys::kVirtualOpPrefix, "", virtualOpEntries, IndexWriter::reindexVirtualOp, virtualOpOrder},
};

// The kind of the record under `key`, or null for a key of no such kind.
const IndexedKind* kindOf(std::string_view key) {
  for (const IndexedKind& kind : kIndexedKinds) {
    if (key.starts_with(kind.prefix)) return &kind;
  }
  return nullptr;
}

}  // namespace

Status IndexWriter::reindexEntries(Txn& txn, const IndexedKind& kind, std::string_view key,
                                   const std::optional<std::string>& old,
                                   std::optional<std::string_view> now) {
  const EntryContext ctx{txn, txn.placer()};
  std::optional<IndexEntries> before;
  std::optional<IndexEntries> after;
  if (old) {
    Result<std::optional<IndexEntries>> e = kind.entries(ctx, key, *old);
    if (!e) return Fail(e.error());
    before = std::move(*e);
  }
  if (now) {
    Result<std::optional<IndexEntries>> e = kind.entries(ctx, key, *now);
    if (!e) return Fail(e.error());
    after = std::move(*e);
  }
  if (before) {
    for (const IndexEntry& entry : *before) {
      const bool kept =
          after && std::any_of(after->begin(), after->end(),
                               [&](const IndexEntry& e) { return e.first == entry.first; });
      if (!kept) {
        if (Status s = txn.erase(entry.first); !s) return s;
      }
    }
  }
  if (after) {
    for (const auto& [k, v] : *after) {
      if (Status s = txn.put(k, v); !s) return s;
    }
  }
  if (kind.counter.empty()) return Ok();
  return bumpCount(txn, kind.counter, (after ? 1 : 0) - (before ? 1 : 0));
}

Status IndexWriter::rebuild(Txn& txn, uint64_t& records, uint64_t& unreadable) {
  std::vector<std::string> stale;
  Status s = txn.Scan(keys::kIndexPrefix, "", Direction::kForward, kNoLimit,
                      [&](std::string_view k, std::string_view) {
                        stale.emplace_back(k);
                        return true;
                      });
  if (!s) return s;
  for (const std::string& k : stale) {
    if (Status e = txn.erase(k); !e) return e;
  }
  // Kinds without a build order are indexed kind by kind in key order; the
  // records of the kinds with one (transactions and virtual operations) all
  // together in that order, so that histories are numbered as the chain did
  // the operations.
  struct Ordered {
    std::string at;
    const IndexedKind* kind;
    const KeyValue* record;
  };
  std::vector<std::vector<KeyValue>> held;
  held.reserve(std::size(kIndexedKinds));
  std::vector<Ordered> ordered;
  for (const IndexedKind& kind : kIndexedKinds) {
    // Counts start from zero; each record read moves them as a write would.
    if (!kind.counter.empty()) {
      if (Status p = txn.put(kind.counter, countText(0)); !p) return p;
    }
    Result<std::vector<KeyValue>> all =
        txn.ScanRange(kind.prefix, "", Direction::kForward, kNoLimit);
    if (!all) return Fail(all.error());
    records += all->size();
    held.push_back(std::move(*all));
    for (const KeyValue& record : held.back()) {
      if (kind.build_order) {
        std::optional<std::string> at = kind.build_order(record.value);
        if (!at) {
          ++unreadable;
          continue;
        }
        ordered.push_back(Ordered{std::move(*at), &kind, &record});
        continue;
      }
      Result<std::optional<IndexEntries>> e =
          kind.entries(EntryContext{txn, txn.placer()}, record.key, record.value);
      if (!e) return Fail(e.error());
      if (!*e) {
        ++unreadable;
        continue;
      }
      if (Status w = kind.reindex(txn, kind, record.key, std::nullopt, record.value); !w) {
        return w;
      }
    }
  }
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const Ordered& a, const Ordered& b) { return a.at < b.at; });
  for (const Ordered& o : ordered) {
    if (Status w = o.kind->reindex(txn, *o.kind, o.record->key, std::nullopt, o.record->value);
        !w) {
      return w;
    }
  }
  return txn.put(keys::kIndexVersion, kIndexLayoutVersion);
}

Result<std::vector<std::pair<std::string, std::string>>> DerivedIndexEntries(
    const Reader& store, const HistoryPlacer& place) {
  std::map<std::string, std::string> out;
  const EntryContext ctx{store, place};
  for (const IndexedKind& kind : kIndexedKinds) {
    uint64_t count = 0;
    Status inner = Ok();
    Status s = store.Scan(kind.prefix, "", Direction::kForward, kNoLimit,
                          [&](std::string_view k, std::string_view v) {
                            Result<std::optional<IndexEntries>> e = kind.entries(ctx, k, v);
                            if (!e) {
                              inner = Fail(e.error());
                              return false;
                            }
                            if (!*e) return true;
                            ++count;
                            for (auto& [ek, ev] : **e)
                              out.insert_or_assign(std::move(ek), std::move(ev));
                            return true;
                          });
    if (!s) return Fail(s.error());
    if (!inner) return Fail(inner.error());
    if (!kind.counter.empty()) out.insert_or_assign(std::string(kind.counter), countText(count));
  }
  out.insert_or_assign(std::string(keys::kIndexVersion), std::string(kIndexLayoutVersion));
  return std::vector<std::pair<std::string, std::string>>(out.begin(), out.end());
}

Status Txn::countAccounts(int delta) {
  return IndexWriter::bumpCount(*this, keys::kAccountCount, delta);
}

// A new transaction is indexed from the decoded `tx`, sparing a parse of `text`; one already
// stored goes through writeEntry, which derives the entries to drop from the old text. `text` must
// be the encoding of `tx`, because nothing here compares them and a later removal reads the names
// from the text.
Status Txn::writeTransaction(std::string_view key, std::string_view text,
                             const TransactionData& tx) {
  Result<std::string> old = GetRaw(key);
  if (old) return writeEntry(key, text);
  if (!old.error().IsNotFound()) return Fail(old.error());
  if (Status s =
          IndexWriter::addTransaction(*this, key.substr(keys::kTransactionPrefix.size()), tx);
      !s) {
    return s;
  }
  return put(key, text);
}

Status Txn::SaveTransaction(const PreparedTransaction& prepared, uint32_t block_num) {
  TransactionData named = prepared.record_;
  named.block_num = block_num;
  if (!prepared.split_) {
    if (Status s = SaveTransaction(named); !s) return s;
    return appendHeldVirtualOps(&named);
  }
  const std::string& id = prepared.record_.transaction_id;
  const std::string key = keys::Transaction(id);
  std::string text = prepared.text_before_;
  text.append(std::to_string(block_num)).append(prepared.text_after_);
  Result<std::string> old = GetRaw(key);
  if (old) {
    if (Status s = writeEntry(key, text); !s) return s;
    return appendHeldVirtualOps(&named);
  }
  if (!old.error().IsNotFound()) return Fail(old.error());
  if (Status s = IndexWriter::addTransaction(*this, id, block_num, prepared.record_.transaction_num,
                                             prepared.placements_);
      !s) {
    return s;
  }
  if (Status s = put(key, text); !s) return s;
  return appendHeldVirtualOps(&named);
}

Status Txn::writeEntry(std::string_view key, std::string_view value) {
  if (Status d = writeDeferredBefore(key); !d) return d;
  forgetCopyOf(key);
  const IndexedKind* kind = kindOf(key);
  if (!kind) return put(key, value);
  Result<std::string> old_raw = GetRaw(key);
  if (!old_raw && !old_raw.error().IsNotFound()) return Fail(old_raw.error());
  std::optional<std::string> old;
  if (old_raw) old = std::move(*old_raw);
  if (Status s = kind->reindex(*this, *kind, key, old, value); !s) return s;
  return put(key, value);
}

Status Txn::eraseEntry(std::string_view key) {
  if (Status d = writeDeferredBefore(key); !d) return d;
  forgetCopyOf(key);
  Result<std::string> old = GetRaw(key);
  if (!old) return old.error().IsNotFound() ? Ok() : Fail(old.error());
  if (const IndexedKind* kind = kindOf(key)) {
    if (Status s = kind->reindex(*this, *kind, key, *old, std::nullopt); !s) return s;
  }
  return erase(key);
}

Status UpgradeLayoutIn(Txn& txn, LayoutUpgrade& done) {
  Result<std::string> version = txn.GetRaw(keys::kIndexVersion);
  if (version && *version == kIndexLayoutVersion) return Ok();
  if (!version && !version.error().IsNotFound()) return Fail(version.error());
  std::optional<std::string> found;
  if (version) found = std::move(*version);
  // Layout 4 differs from this one in the keys of posts, and it and layout
  // 5 in listing no virtual operation in histories: their entries stay (so
  // histories keep their numbers), follow the posts they move, and the
  // virtual operations are appended.
  const bool rebuild = !(found && (*found == std::to_string(kPreviousLayout) ||
                                   *found == std::to_string(kLayoutWithoutVirtualOps)));
  if (joinsPostKeys(found)) {
    if (Status s = IndexWriter::movePostKeys(txn, done.moved); !s) return s;
  }
  if (rebuild) return IndexWriter::rebuild(txn, done.records, done.unreadable);
  if (Status s = IndexWriter::indexVirtualOps(txn, done.virtual_ops); !s) return s;
  return IndexWriter::putVersion(txn);
}

void LogLayoutUpgrade(const LayoutUpgrade& done) {
  if (done.moved > 0) log::Info("Moved {} posts to the store's current keys", done.moved);
  if (done.virtual_ops > 0) {
    log::Info("Listed {} virtual operations in account histories", done.virtual_ops);
  }
  if (done.records > 0) {
    log::Info("Built the store's indexes over {} records ({} unreadable, left out)", done.records,
              done.unreadable);
  }
}

Status State::ensureIndexes() {
  Result<std::string> version = GetRaw(keys::kIndexVersion);
  if (version && *version == kIndexLayoutVersion) return Ok();
  if (!version && !version.error().IsNotFound()) return Fail(version.error());
  LayoutUpgrade done;
  if (Status built = Update([&](Txn& txn) { return UpgradeLayoutIn(txn, done); }); !built) {
    return built;
  }
  LogLayoutUpgrade(done);
  return Ok();
}

}  // namespace quillfin::state
