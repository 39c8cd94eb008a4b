// Index maintenance: the entries derived from records, written beside them
// by Txn::writeEntry, and the one-pass build for stores that have none.
#include "state/indexes.h"

#include <algorithm>
#include <charconv>
#include <memory>
#include <set>
#include <tuple>

#include "json/parse.h"
#include "log/log.h"
#include "state/keys.h"
#include "state/state.h"

namespace quillfin::state {
namespace {

template <class T>
std::optional<T> decodeRecord(std::string_view text) {
  Result<json::Document> doc = json::Parse(text);
  if (!doc) return std::nullopt;
  T record;
  if (!json::ReadInto(doc->root(), record)) return std::nullopt;
  return record;
}

void collectTexts(const json::Value& v, std::vector<std::string>& out) {
  switch (v.kind()) {
    case json::Kind::kString:
      if (!v.as_string().empty() && v.as_string().size() <= kMaxHistoryName &&
          std::find(out.begin(), out.end(), v.as_string()) == out.end()) {
        out.push_back(v.as_string());
      }
      return;
    case json::Kind::kArray:
      for (const json::Value& item : v.items()) collectTexts(item, out);
      return;
    case json::Kind::kObject:
      for (const json::Member& m : v.members()) collectTexts(m.second, out);
      return;
    default:
      return;
  }
}

const json::Value* operationBody(const json::Value& op) {
  if (op.is_array() && op.items().size() >= 2 && op.items()[0].is_string()) return &op.items()[1];
  if (op.is_object()) {
    const json::Value* type = op.Find("type");
    const json::Value* value = op.Find("value");
    if (type && type->is_string() && value) return value;
  }
  return &op;
}

// The layout before this one, the last that kept posts under "post:" +
// author + ":" + permlink.
constexpr int kPreviousLayout = 4;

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
  return out;
}

std::string OperationName(const json::Value& op) {
  if (op.is_array() && !op.items().empty() && op.items()[0].is_string()) {
    return op.items()[0].as_string();
  }
  if (op.is_object()) {
    const json::Value* type = op.Find("type");
    if (type && type->is_string()) {
      std::string name = type->as_string();
      constexpr std::string_view kSuffix = "_operation";
      if (name.size() > kSuffix.size() && name.ends_with(kSuffix)) {
        name.resize(name.size() - kSuffix.size());
      }
      return name;
    }
  }
  return {};
}

bool CanBeAccountName(std::string_view text) {
  if (text.size() < 3 || text.size() > kMaxHistoryName) return false;
  return std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
  });
}

std::vector<std::string> HistoryTexts(const json::Value& op) {
  std::vector<std::string> texts;
  collectTexts(*operationBody(op), texts);
  return texts;
}

std::vector<std::string> HistoryNames(const json::Value& op) {
  std::vector<std::string> names = HistoryTexts(op);
  std::erase_if(names, [](const std::string& text) { return !CanBeAccountName(text); });
  return names;
}

std::vector<HistoryPlacement> HistoryPlacements(
    const std::optional<std::vector<json::Value>>& operations) {
  std::vector<HistoryPlacement> out;
  if (!operations) return out;
  out.reserve(operations->size());
  for (size_t i = 0; i < operations->size(); ++i) {
    const json::Value& op = (*operations)[i];
    out.push_back(HistoryPlacement{static_cast<uint32_t>(i), OperationName(op), HistoryTexts(op)});
  }
  return out;
}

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

// The index bookkeeping of record writes, with access to the batch.
struct IndexWriter {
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
    std::string value;
    keys::AppendBE64(value, delta > 0 ? count + 1 : (count == 0 ? 0 : count - 1));
    return txn.put(counter, value);
  }

  // The index entry of a follow or reblog record, when the text decodes.
  static std::optional<std::string> relationEntry(std::string_view key, std::string_view text) {
    if (key.starts_with(keys::kFollowPrefix)) {
      std::optional<FollowData> f = decodeRecord<FollowData>(text);
      if (!f) return std::nullopt;
      return keys::FollowerEntry(f->following, f->follower);
    }
    std::optional<ReblogData> r = decodeRecord<ReblogData>(text);
    if (!r) return std::nullopt;
    return keys::RebloggedByEntry(r->author, r->permlink, r->account);
  }

  static Status reindexRelation(Txn& txn, std::string_view key,
                                const std::optional<std::string>& old,
                                std::optional<std::string_view> value) {
    std::optional<std::string> before = old ? relationEntry(key, *old) : std::nullopt;
    std::optional<std::string> after = value ? relationEntry(key, *value) : std::nullopt;
    if (before && before != after) {
      if (Status s = txn.erase(*before); !s) return s;
    }
    if (after) return txn.put(*after, key);
    return Ok();
  }

  // The highest entry of `account`'s history; nullopt for a history with
  // no entry. Known to the transaction, or else read and then known.
  using Highest = HistoryTail;
  static Result<std::optional<Highest>> highestEntry(Txn& txn, std::string_view account) {
    if (const std::shared_ptr<const HistoryTail>* known = txn.knownTail(account)) {
      if (!*known) return std::nullopt;
      return **known;
    }
    Result<std::optional<Highest>> highest = txn.readHistoryTail(account);
    if (!highest) return Fail(highest.error());
    txn.rememberTail(account, *highest ? std::make_shared<const HistoryTail>(**highest) : nullptr);
    return highest;
  }

  // Whether the history of `text` lists an operation stored now (see
  // HistoryPlacement).
  static Result<bool> listsUnder(Txn& txn, std::string_view text) {
    if (CanBeAccountName(text)) return true;
    return txn.accountStored(text);
  }

  // Whether the history entry under `key` lists operation `op_in_trx` of
  // transaction `id`.
  static Result<bool> listsOperation(Txn& txn, const std::string& key, std::string_view id,
                                     uint32_t op_in_trx) {
    Result<std::string> value = txn.GetRaw(key);
    if (!value) {
      if (value.error().IsNotFound()) return false;
      return Fail(value.error());
    }
    std::optional<HistoryRef> ref = DecodeHistoryRef(*value);
    return ref && ref->transaction_id == id && ref->op_in_trx == op_in_trx;
  }

  // The block entry, then one history entry per account an operation
  // names, each appended to the account's history under its next number;
  // the numbers handed out are kept under the transaction's id (in the
  // order of its operations and their HistoryTexts, which the record gives
  // again), so that a later move finds them without walking any history.
  static Status addTransaction(Txn& txn, std::string_view id, const TransactionData& tx) {
    return addTransaction(txn, id, tx.block_num, tx.transaction_num,
                          HistoryPlacements(tx.operations));
  }

  static Status addTransaction(Txn& txn, std::string_view id, uint32_t block, uint32_t position,
                               const std::vector<HistoryPlacement>& placements) {
    if (Status s = txn.put(keys::BlockEntry(block, position, id), ""); !s) return s;
    std::string placed;
    for (const HistoryPlacement& p : placements) {
      const std::string value =
          EncodeHistoryRef(HistoryRef{block, position, p.op_in_trx, p.op_name, std::string(id)});
      for (const std::string& name : p.texts) {
        Result<bool> listed = listsUnder(txn, name);
        if (!listed) return Fail(listed.error());
        if (!*listed) continue;
        Result<std::optional<Highest>> highest = highestEntry(txn, name);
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
    return txn.put(keys::TransactionHistory(id), placed);
  }

  // Drops the block entry and the transaction's history entries. Numbers
  // are never handed out twice and no other entry is renumbered: an entry
  // that holds its history's highest number is emptied instead of removed.
  // `tx` is the record as it was stored. The kept numbers follow the
  // operations' HistoryTexts, skipping the texts it was not listed under: a
  // text that cannot be an account name was listed only when its entry at
  // the next kept number is this operation's (whether an account of that
  // name was stored then, or the store was written before texts were told
  // apart).
  static Status removeTransaction(Txn& txn, std::string_view id, const TransactionData& tx) {
    if (Status s = txn.erase(keys::BlockEntry(tx.block_num, tx.transaction_num, id)); !s) return s;
    const std::string placed_key = keys::TransactionHistory(id);
    Result<std::string> placed = txn.GetRaw(placed_key);
    if (!placed) return placed.error().IsNotFound() ? Ok() : Fail(placed.error());
    std::string_view seqs = *placed;
    if (!tx.operations) return txn.erase(placed_key);
    for (size_t i = 0; i < tx.operations->size(); ++i) {
      for (const std::string& name : HistoryTexts((*tx.operations)[i])) {
        if (seqs.size() < 8) return txn.erase(placed_key);
        const uint64_t seq = keys::ReadBE64(seqs);
        const std::string key = keys::HistoryEntry(name, seq);
        if (!CanBeAccountName(name)) {
          Result<bool> listed = listsOperation(txn, key, id, static_cast<uint32_t>(i));
          if (!listed) return Fail(listed.error());
          if (!*listed) continue;
        }
        seqs.remove_prefix(8);
        Result<std::optional<Highest>> highest = highestEntry(txn, name);
        if (!highest) return Fail(highest.error());
        Status s = *highest && (*highest)->seq == seq ? txn.put(key, "") : txn.erase(key);
        if (!s) return s;
      }
    }
    return txn.erase(placed_key);
  }

  static Status reindexPost(Txn& txn, std::string_view key, const std::optional<std::string>& old,
                            std::string_view value) {
    std::vector<std::pair<std::string, std::string>> before, after;
    int delta = 0;
    if (old) {
      if (std::optional<PostData> post = decodeRecord<PostData>(*old)) {
        before = PostIndexEntries(*post, key);
        --delta;
      }
    }
    if (std::optional<PostData> post = decodeRecord<PostData>(value)) {
      after = PostIndexEntries(*post, key);
      ++delta;
    }
    for (const auto& entry : before) {
      bool kept = std::any_of(after.begin(), after.end(),
                              [&](const auto& e) { return e.first == entry.first; });
      if (!kept) {
        if (Status s = txn.erase(entry.first); !s) return s;
      }
    }
    for (const auto& [k, v] : after) {
      if (Status s = txn.put(k, v); !s) return s;
    }
    return bumpCount(txn, keys::kPostCount, delta);
  }

  static Status reindexTransaction(Txn& txn, std::string_view key,
                                   const std::optional<std::string>& old, std::string_view value) {
    const std::string_view id = key.substr(keys::kTransactionPrefix.size());
    std::optional<TransactionData> before =
        old ? decodeRecord<TransactionData>(*old) : std::nullopt;
    std::optional<TransactionData> after = decodeRecord<TransactionData>(value);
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
  static Status rebuild(Txn& txn, uint64_t& records, uint64_t& unreadable) {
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

    // The counters count readable records; `records` counts them all.
    uint64_t accounts = 0;
    uint64_t account_records = 0;
    s = txn.Scan(keys::kAccountPrefix, "", Direction::kForward, kNoLimit,
                 [&](std::string_view, std::string_view v) {
                   ++account_records;
                   if (decodeRecord<AccountData>(v)) {
                     ++accounts;
                   } else {
                     ++unreadable;
                   }
                   return true;
                 });
    if (!s) return s;

    uint64_t posts = 0;
    uint64_t post_records = 0;
    Status inner = Ok();
    s = txn.Scan(keys::kPostPrefix, "", Direction::kForward, kNoLimit,
                 [&](std::string_view k, std::string_view v) {
                   ++post_records;
                   std::optional<PostData> post = decodeRecord<PostData>(v);
                   if (!post) {
                     ++unreadable;
                     return true;
                   }
                   ++posts;
                   for (const auto& [ik, iv] : PostIndexEntries(*post, k)) {
                     inner = txn.put(ik, iv);
                     if (!inner) return false;
                   }
                   return true;
                 });
    if (!s) return s;
    if (!inner) return inner;

    // Records do not say in which order they were stored: histories are
    // numbered afresh in block order, so transactions are indexed in that
    // order.
    std::vector<std::tuple<uint32_t, uint32_t, std::string>> places;
    uint64_t transactions = 0;
    s = txn.Scan(keys::kTransactionPrefix, "", Direction::kForward, kNoLimit,
                 [&](std::string_view k, std::string_view v) {
                   ++transactions;
                   std::optional<TransactionData> tx = decodeRecord<TransactionData>(v);
                   if (!tx) {
                     ++unreadable;
                     return true;
                   }
                   places.emplace_back(tx->block_num, tx->transaction_num,
                                       std::string(k.substr(keys::kTransactionPrefix.size())));
                   return true;
                 });
    if (!s) return s;
    std::sort(places.begin(), places.end());
    for (const auto& [block, position, id] : places) {
      Result<TransactionData> tx = txn.GetTransaction(id);
      if (!tx) return Fail(tx.error());
      if (Status a = addTransaction(txn, id, *tx); !a) return a;
    }

    for (std::string_view prefix : {keys::kFollowPrefix, keys::kReblogPrefix}) {
      s = txn.Scan(prefix, "", Direction::kForward, kNoLimit,
                   [&](std::string_view k, std::string_view v) {
                     if (std::optional<std::string> entry = relationEntry(k, v)) {
                       inner = txn.put(*entry, k);
                       if (!inner) return false;
                     }
                     return true;
                   });
      if (!s) return s;
      if (!inner) return inner;
    }

    std::string count;
    keys::AppendBE64(count, accounts);
    if (Status p = txn.put(keys::kAccountCount, count); !p) return p;
    count.clear();
    keys::AppendBE64(count, posts);
    if (Status p = txn.put(keys::kPostCount, count); !p) return p;
    records = account_records + post_records + transactions;
    return txn.put(keys::kIndexVersion, kIndexLayoutVersion);
  }
};

namespace {

// Whether the record under `key` has index entries or counts, so that its
// old value must be read before it is written.
bool hasDerivedEntries(std::string_view key) {
  return key.starts_with(keys::kAccountPrefix) || key.starts_with(keys::kPostPrefix) ||
         key.starts_with(keys::kTransactionPrefix) || key.starts_with(keys::kFollowPrefix) ||
         key.starts_with(keys::kReblogPrefix);
}

}  // namespace

Status Txn::countAccounts(int delta) {
  return IndexWriter::bumpCount(*this, keys::kAccountCount, delta);
}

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
  if (!prepared.split_) {
    TransactionData tx = prepared.record_;
    tx.block_num = block_num;
    return SaveTransaction(tx);
  }
  const std::string& id = prepared.record_.transaction_id;
  const std::string key = keys::Transaction(id);
  std::string text = prepared.text_before_;
  text.append(std::to_string(block_num)).append(prepared.text_after_);
  Result<std::string> old = GetRaw(key);
  if (old) return writeEntry(key, text);
  if (!old.error().IsNotFound()) return Fail(old.error());
  if (Status s = IndexWriter::addTransaction(*this, id, block_num, prepared.record_.transaction_num,
                                             prepared.placements_);
      !s) {
    return s;
  }
  return put(key, text);
}

Status Txn::writeEntry(std::string_view key, std::string_view value) {
  if (Status d = writeDeferredBefore(key); !d) return d;
  forgetCopyOf(key);
  if (!hasDerivedEntries(key)) return put(key, value);
  Result<std::string> old_raw = GetRaw(key);
  if (!old_raw && !old_raw.error().IsNotFound()) return Fail(old_raw.error());
  std::optional<std::string> old;
  if (old_raw) old = std::move(*old_raw);

  if (key.starts_with(keys::kAccountPrefix)) {
    const int delta = (decodeRecord<AccountData>(value) ? 1 : 0) -
                      (old && decodeRecord<AccountData>(*old) ? 1 : 0);
    if (Status s = IndexWriter::bumpCount(*this, keys::kAccountCount, delta); !s) return s;
  } else if (key.starts_with(keys::kPostPrefix)) {
    if (Status s = IndexWriter::reindexPost(*this, key, old, value); !s) return s;
  } else if (key.starts_with(keys::kTransactionPrefix)) {
    if (Status s = IndexWriter::reindexTransaction(*this, key, old, value); !s) return s;
  } else if (key.starts_with(keys::kFollowPrefix) || key.starts_with(keys::kReblogPrefix)) {
    if (Status s = IndexWriter::reindexRelation(*this, key, old, value); !s) return s;
  }
  return put(key, value);
}

Status Txn::eraseEntry(std::string_view key) {
  if (Status d = writeDeferredBefore(key); !d) return d;
  forgetCopyOf(key);
  Result<std::string> old = GetRaw(key);
  if (!old) return old.error().IsNotFound() ? Ok() : Fail(old.error());
  // An empty value decodes as no record: every entry of the old one goes.
  if (key.starts_with(keys::kAccountPrefix)) {
    const int delta = decodeRecord<AccountData>(*old) ? -1 : 0;
    if (Status s = IndexWriter::bumpCount(*this, keys::kAccountCount, delta); !s) return s;
  } else if (key.starts_with(keys::kPostPrefix)) {
    if (Status s = IndexWriter::reindexPost(*this, key, *old, ""); !s) return s;
  } else if (key.starts_with(keys::kTransactionPrefix)) {
    if (Status s = IndexWriter::reindexTransaction(*this, key, *old, ""); !s) return s;
  } else if (key.starts_with(keys::kFollowPrefix) || key.starts_with(keys::kReblogPrefix)) {
    if (Status s = IndexWriter::reindexRelation(*this, key, *old, std::nullopt); !s) return s;
  }
  return erase(key);
}

Status State::ensureIndexes() {
  Result<std::string> version = GetRaw(keys::kIndexVersion);
  if (version && *version == kIndexLayoutVersion) return Ok();
  if (!version && !version.error().IsNotFound()) return Fail(version.error());
  std::optional<std::string> found;
  if (version) found = std::move(*version);
  // Layout 4 differs from this one only in the keys of posts: its entries
  // stay (so histories keep their numbers) and follow the posts they move.
  const bool rebuild = !(found && *found == std::to_string(kPreviousLayout));
  uint64_t moved = 0;
  uint64_t records = 0;
  uint64_t unreadable = 0;
  Status built = Update([&](Txn& txn) -> Status {
    if (joinsPostKeys(found)) {
      if (Status s = IndexWriter::movePostKeys(txn, moved); !s) return s;
    }
    if (rebuild) return IndexWriter::rebuild(txn, records, unreadable);
    return txn.put(keys::kIndexVersion, kIndexLayoutVersion);
  });
  if (!built) return built;
  if (moved > 0) log::Info("Moved {} posts to the store's current keys", moved);
  if (records > 0) {
    log::Info("Built the store's indexes over {} records ({} unreadable, left out)", records,
              unreadable);
  }
  return Ok();
}

}  // namespace quillfin::state
