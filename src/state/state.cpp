#include "state/state.h"

#include <rocksdb/db.h>
#include <rocksdb/env.h>
#include <rocksdb/file_system.h>
#include <rocksdb/filter_policy.h>
#include <rocksdb/slice_transform.h>
#include <rocksdb/table.h>
#include <rocksdb/utilities/write_batch_with_index.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <tuple>
#include <unordered_set>

#include "json/parse.h"
#include "json/write.h"
#include "log/log.h"
#include "state/engine.h"
#include "state/indexes.h"
#include "state/kept_texts.h"
#include "state/keys.h"
#include "state/record_cache.h"
#include "state/record_codec.h"
#include "state/rocks.h"
#include "state/snapshots.h"
#include "state/txn_impl.h"

namespace quillfin::state {
namespace {

namespace fs = std::filesystem;

constexpr char kMarkerFile[] = ".quillfin-store";
constexpr char kMemoryPath[] = "/quillfin-memory";

// Keeps RocksDB from writing log files or console output of its own.
class SilentLogger : public rocksdb::Logger {
 public:
  using rocksdb::Logger::Logv;
  void Logv(const char*, va_list) override {}
};

// The part of a history entry's key that names its account (the history
// prefix and the name), given to RocksDB so that its Bloom filters also
// answer "does this account have any history entry?". Appending to a
// history the store has never seen (an account's first operation) then
// skips every table and the write buffer instead of seeking in each. Keys
// of other kinds are outside its domain.
class HistoryPrefixTransform : public rocksdb::SliceTransform {
 public:
  const char* Name() const override { return "quillfin.HistoryPrefix.1"; }
  rocksdb::Slice Transform(const rocksdb::Slice& key) const override {
    return rocksdb::Slice(key.data(), prefixLength(key));
  }
  bool InDomain(const rocksdb::Slice& key) const override { return prefixLength(key) != 0; }

 private:
  // The length of kHistoryIndex and the name's OrderedText at the front of
  // `key`, or 0 when the key does not start with them.
  static size_t prefixLength(const rocksdb::Slice& key) {
    const std::string_view k(key.data(), key.size());
    if (!k.starts_with(keys::kHistoryIndex)) return 0;
    std::optional<size_t> name = keys::OrderedTextSize(k.substr(keys::kHistoryIndex.size()));
    return name ? keys::kHistoryIndex.size() + *name : 0;
  }
};

// Options of every ordinary scan: in key order across the whole store,
// whatever the prefix filters say.
rocksdb::ReadOptions scanOptions() {
  rocksdb::ReadOptions ro;
  ro.total_order_seek = true;
  return ro;
}

// Whether the directory at `path` may hold our store: it is empty, it holds
// our marker file, or it is a RocksDB store with our chain head record (a
// store written before the marker existed). The store is only looked at
// read-only, so a foreign one is left as it was.
Result<bool> emptyOrOurStore(const std::string& path) {
  std::error_code ec;
  bool empty = fs::is_empty(path, ec);
  if (ec) return Fail(path + ": " + ec.message());
  if (empty || fs::exists(fs::path(path) / kMarkerFile, ec)) return true;
  if (!fs::is_regular_file(fs::path(path) / "CURRENT", ec)) return false;
  rocksdb::Options options;
  options.info_log = std::make_shared<SilentLogger>();
  rocksdb::DB* raw = nullptr;
  if (!rocksdb::DB::OpenForReadOnly(options, path, &raw).ok()) return false;
  std::unique_ptr<rocksdb::DB> db(raw);
  std::string value;
  return db->Get(rocksdb::ReadOptions(), slice(keys::kProps), &value).ok();
}

// A directory store holds the test accounts' private keys (in its tables
// and its write-ahead log): its directory and files are its owner's alone,
// whatever the umask. Files made from here on are (NewState sets the
// process's umask to 077 first: every file it writes is the store's); an
// existing directory or file that others could read is tightened, with a
// warning.
Status keepToOwner(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return Fail(path + ": " + std::strerror(errno));
  const mode_t mode = st.st_mode & 07777;
  if ((mode & 077) != 0) {
    if (::chmod(path.c_str(), 0700) != 0) return Fail(path + ": " + std::strerror(errno));
    log::Warn("Store: {} was open to other users (mode {:04o}); now 0700, as it holds private keys",
              path, mode);
  }
  size_t tightened = 0;
  std::error_code ec;
  for (const fs::directory_entry& entry : fs::directory_iterator(path, ec)) {
    struct stat file {};
    if (::lstat(entry.path().c_str(), &file) != 0 || !S_ISREG(file.st_mode)) continue;
    if ((file.st_mode & 077) == 0) continue;
    if (::chmod(entry.path().c_str(), file.st_mode & 0700) != 0) {
      return Fail(entry.path().string() + ": " + std::strerror(errno));
    }
    ++tightened;
  }
  if (ec) return Fail(path + ": " + ec.message());
  if (tightened > 0) {
    log::Warn("Store: {} files of {} were open to other users; now their owner's only", tightened,
              path);
  }
  return Ok();
}

Status resetDirectory(const std::string& path) {
  std::error_code ec;
  fs::file_status st = fs::symlink_status(path, ec);
  if (ec || !fs::exists(st)) return Ok();
  if (!fs::is_directory(st)) {
    return Fail("failed to reset database path: " + path + " is not a directory");
  }
  Result<bool> ours = emptyOrOurStore(path);
  if (!ours) return Fail(ours.error().Wrap("failed to reset database path"));
  if (!*ours) {
    return Fail("failed to reset database path: refusing to wipe " + path +
                ": the directory is not empty and is not a quillfin store");
  }
  fs::remove_all(path, ec);
  if (ec) return Fail("failed to reset database path: " + ec.message());
  return Ok();
}

// The ranged walk of Reader::Scan over any RocksDB iterator.
Status scanIterator(rocksdb::Iterator& it, std::string_view prefix, std::string_view start,
                    Direction direction, size_t limit, const ScanVisitor& visit) {
  if (limit == 0) return Ok();
  const rocksdb::Slice pre = slice(prefix);
  if (direction == Direction::kForward) {
    it.Seek(slice(start.empty() || start < prefix ? prefix : start));
    for (size_t n = 0; it.Valid() && it.key().starts_with(pre) && n < limit; it.Next()) {
      ++n;
      if (!visit(view(it.key()), view(it.value()))) break;
    }
  } else {
    std::optional<std::string> end = keys::PrefixEnd(prefix);
    const bool from_end = start.empty() || (!start.starts_with(prefix) && start > prefix);
    if (!start.empty() && start < prefix) return Ok();
    if (from_end) {
      if (end) {
        it.SeekForPrev(slice(*end));
        if (it.Valid() && it.key() == slice(*end)) it.Prev();
      } else {
        it.SeekToLast();
      }
    } else {
      it.SeekForPrev(slice(start));
    }
    for (size_t n = 0; it.Valid() && it.key().starts_with(pre) && n < limit; it.Prev()) {
      ++n;
      if (!visit(view(it.key()), view(it.value()))) break;
    }
  }
  if (!it.status().ok()) return Fail(storeError(it.status()));
  return Ok();
}

// A reader lent out by Pin() of a reader that is consistent by itself.
class BorrowedReader : public Reader {
 public:
  explicit BorrowedReader(const Reader& base) : base_(base) {}
  Result<std::string> GetRaw(std::string_view key) const override { return base_.GetRaw(key); }
  Status Scan(std::string_view prefix, std::string_view start, Direction direction, size_t limit,
              const ScanVisitor& visit) const override {
    return base_.Scan(prefix, start, direction, limit, visit);
  }

 protected:
  std::unique_ptr<const Reader> Pin() const override {
    return std::make_unique<BorrowedReader>(base_);
  }

 private:
  const Reader& base_;
};

// Reads of one RocksDB snapshot, released when the reader goes.
class SnapshotReader : public Reader {
 public:
  explicit SnapshotReader(rocksdb::DB* db) : db_(db), snapshot_(db->GetSnapshot()) {}
  ~SnapshotReader() override { db_->ReleaseSnapshot(snapshot_); }
  SnapshotReader(const SnapshotReader&) = delete;
  SnapshotReader& operator=(const SnapshotReader&) = delete;

  Result<std::string> GetRaw(std::string_view key) const override {
    std::string value;
    rocksdb::Status s = db_->Get(options(), slice(key), &value);
    if (!s.ok()) return Fail(storeError(s));
    return value;
  }
  Status Scan(std::string_view prefix, std::string_view start, Direction direction, size_t limit,
              const ScanVisitor& visit) const override {
    std::unique_ptr<rocksdb::Iterator> it(db_->NewIterator(options()));
    return scanIterator(*it, prefix, start, direction, limit, visit);
  }

 protected:
  std::unique_ptr<const Reader> Pin() const override {
    return std::make_unique<BorrowedReader>(*this);
  }

 private:
  rocksdb::ReadOptions options() const {
    rocksdb::ReadOptions ro = scanOptions();
    ro.snapshot = snapshot_;
    return ro;
  }
  rocksdb::DB* db_;
  const rocksdb::Snapshot* snapshot_;
};

// Post index walks: the records behind the entries under `prefix`, newest
// first, starting after `after` when given; undecodable records (and
// entries whose record is gone) are skipped.
Status visitPosts(const Reader& r, const std::string& prefix,
                  const std::optional<PostCursor>& after,
                  const std::function<bool(PostData&)>& visit) {
  std::string start;
  if (after) {
    start = prefix + keys::PostOrder(after->created, after->author, after->permlink);
  }
  Status inner = Ok();
  bool skip_first = after.has_value();
  Status s = r.Scan(prefix, start, Direction::kBackward, kNoLimit,
                    [&](std::string_view key, std::string_view record_key) {
                      if (skip_first) {
                        skip_first = false;
                        if (key == start) return true;
                      }
                      Result<std::string> raw = r.GetRaw(record_key);
                      if (!raw) {
                        if (raw.error().IsNotFound()) return true;
                        inner = Fail(raw.error());
                        return false;
                      }
                      Result<PostData> post = decode<PostData>(record_key, *raw);
                      if (!post) return true;
                      return visit(*post);
                    });
  if (!s) return s;
  return inner;
}

Result<std::vector<PostData>> collectPosts(const Reader& r, const std::string& prefix, size_t limit,
                                           const std::optional<PostCursor>& after = std::nullopt) {
  std::vector<PostData> out;
  if (limit == 0) return out;
  Status s = visitPosts(r, prefix, after, [&](PostData& post) {
    out.push_back(std::move(post));
    return out.size() < limit;
  });
  if (!s) return Fail(s.error());
  return out;
}

// The chain head as read: empty vesting and supply texts read as their defaults.
DynamicProperties withVestingDefaults(DynamicProperties props) {
  if (props.total_vesting_fund_hive.empty())
    props.total_vesting_fund_hive = kDefaultVestingFundHive;
  if (props.total_vesting_shares.empty()) props.total_vesting_shares = kDefaultVestingShares;
  if (props.current_supply.empty()) props.current_supply = kDefaultCurrentSupply;
  if (props.current_hbd_supply.empty()) props.current_hbd_supply = kDefaultHbdSupply;
  return props;
}

Result<uint64_t> readCount(const Reader& r, std::string_view key) {
  Result<std::string> raw = r.GetRaw(key);
  if (!raw) {
    if (raw.error().IsNotFound()) return uint64_t{0};
    return Fail(raw.error());
  }
  return keys::ReadBE64(*raw);
}

}  // namespace

// ---- Reader -----------------------------------------------------------------

Result<AccountData> Reader::GetAccount(std::string_view name) const {
  Result<std::string> text = GetAccountText(name);
  if (!text) return Fail(text.error());
  return DecodeAccount(name, *text);
}

Result<std::string> Reader::GetAccountText(std::string_view name) const {
  return GetRaw(keys::Account(name));
}

Result<AccountData> Reader::DecodeAccount(std::string_view name, std::string_view text) {
  return decode<AccountData>(keys::Account(name), text);
}

Result<std::vector<std::string>> Reader::GetKeyReferences(
    const std::vector<std::string>& keys) const {
  std::unique_ptr<const Reader> r = Pin();
  std::vector<std::string> names;
  for (const std::string& key : keys) {
    Result<std::string> raw = r->GetRaw(keys::PublicKey(key));
    if (!raw) {
      if (raw.error().IsNotFound()) continue;
      return Fail(raw.error());
    }
    names.push_back(std::move(*raw));
  }
  return names;
}

Result<PostData> Reader::GetContent(std::string_view author, std::string_view permlink) const {
  const std::string key = keys::Post(author, permlink);
  Result<std::string> raw = GetRaw(key);
  if (!raw) return Fail(raw.error());
  return decode<PostData>(key, *raw);
}

Result<DynamicProperties> Reader::GetDynamicProperties() const {
  Result<std::string> text = GetDynamicPropertiesText();
  if (!text) return Fail(text.error());
  return DecodeDynamicProperties(*text);
}

Result<std::string> Reader::GetDynamicPropertiesText() const { return GetRaw(keys::kProps); }

Result<DynamicProperties> Reader::DecodeDynamicProperties(std::string_view text) {
  Result<DynamicProperties> props = decode<DynamicProperties>(keys::kProps, text);
  if (!props) return props;
  return withVestingDefaults(std::move(*props));
}

Result<TransactionData> Reader::GetTransaction(std::string_view id) const {
  const std::string key = keys::Transaction(id);
  Result<std::string> raw = GetRaw(key);
  if (!raw) return Fail(raw.error());
  return decode<TransactionData>(key, *raw);
}

Result<uint64_t> Reader::CountAccounts() const { return readCount(*this, keys::kAccountCount); }

Result<uint64_t> Reader::CountPosts() const { return readCount(*this, keys::kPostCount); }

Result<uint64_t> Reader::CountAuthors() const {
  std::unique_ptr<const Reader> r = Pin();
  uint64_t authors = 0;
  std::string start(keys::kAuthorIndex);
  // One seek per author: after finding an author's first entry, jump past
  // every entry of that author.
  for (;;) {
    std::optional<std::string> author;
    Status s = r->Scan(keys::kAuthorIndex, start, Direction::kForward, 1,
                       [&](std::string_view key, std::string_view) {
                         std::string_view rest = key.substr(keys::kAuthorIndex.size());
                         author = keys::TakeOrderedText(rest);
                         return false;
                       });
    if (!s) return Fail(s.error());
    if (!author) return authors;
    ++authors;
    std::optional<std::string> next = keys::PrefixEnd(keys::AuthorPrefix(*author));
    if (!next) return authors;
    start = *next;
  }
}

Result<std::vector<std::string>> Reader::AccountNamesFrom(std::string_view lower_bound,
                                                          size_t limit) const {
  Result<std::vector<AccountData>> accounts = AccountsFrom(lower_bound, limit);
  if (!accounts) return Fail(accounts.error());
  std::vector<std::string> names;
  names.reserve(accounts->size());
  for (AccountData& account : *accounts) names.push_back(std::move(account.name));
  return names;
}

Result<std::vector<AccountData>> Reader::AccountsFrom(std::string_view lower_bound,
                                                      size_t limit) const {
  std::vector<AccountData> accounts;
  if (limit == 0) return accounts;
  Status s = Scan(keys::kAccountPrefix, keys::Account(lower_bound), Direction::kForward, kNoLimit,
                  [&](std::string_view key, std::string_view value) {
                    Result<AccountData> account = decode<AccountData>(key, value);
                    if (account) accounts.push_back(std::move(*account));
                    return accounts.size() < limit;
                  });
  if (!s) return Fail(s.error());
  return accounts;
}

Result<std::vector<TransactionData>> Reader::BlockTransactions(uint32_t first,
                                                               uint32_t last) const {
  std::vector<TransactionData> txs;
  if (last < first) return txs;
  std::unique_ptr<const Reader> r = Pin();
  Status inner = Ok();
  Status s = r->Scan(keys::kBlockIndex, keys::BlockStart(first), Direction::kForward, kNoLimit,
                     [&](std::string_view key, std::string_view) {
                       uint32_t block = 0;
                       uint32_t position = 0;
                       std::optional<std::string> id = keys::ParseBlockEntry(key, block, position);
                       if (!id) return true;
                       if (block > last) return false;
                       Result<std::string> raw = r->GetRaw(keys::Transaction(*id));
                       if (!raw) {
                         if (raw.error().IsNotFound()) return true;
                         inner = Fail(raw.error());
                         return false;
                       }
                       Result<TransactionData> tx =
                           decode<TransactionData>(keys::Transaction(*id), *raw);
                       if (tx) txs.push_back(std::move(*tx));
                       return true;
                     });
  if (!s) return Fail(s.error());
  if (!inner) return Fail(inner.error());
  return txs;
}

Result<uint64_t> Reader::HistoryLength(std::string_view account) const {
  uint64_t length = 0;
  Status s = Scan(keys::HistoryPrefix(account), "", Direction::kBackward, 1,
                  [&](std::string_view key, std::string_view) {
                    length = keys::HistorySequence(key) + 1;
                    return false;
                  });
  if (!s) return Fail(s.error());
  return length;
}

Result<std::vector<HistoryEntry>> Reader::AccountHistory(std::string_view account, uint64_t start,
                                                         size_t limit,
                                                         const OperationFilter& keep) const {
  std::vector<HistoryEntry> entries;
  if (limit == 0 || account.empty()) return entries;
  std::unique_ptr<const Reader> r = Pin();
  const std::string prefix = keys::HistoryPrefix(account);
  const std::string from = keys::HistoryEntry(account, start);
  std::map<std::string, std::shared_ptr<const TransactionData>> loaded;
  Status inner = Ok();
  Status s =
      r->Scan(prefix, from, Direction::kBackward, kNoLimit,
              [&](std::string_view key, std::string_view value) {
                std::optional<HistoryRef> ref = DecodeHistoryRef(value);
                if (!ref) return true;
                if (keep && !keep(ref->op_name)) return true;
                if (ref->is_virtual()) {
                  const std::string op_key = keys::VirtualOp(ref->block, ref->position);
                  Result<std::string> raw = r->GetRaw(op_key);
                  if (!raw) {
                    if (raw.error().IsNotFound()) return true;
                    inner = Fail(raw.error());
                    return false;
                  }
                  Result<VirtualOpData> op = decode<VirtualOpData>(op_key, *raw);
                  if (!op) return true;
                  HistoryEntry e{keys::HistorySequence(key),
                                 0,
                                 std::move(ref->op_name),
                                 nullptr,
                                 std::make_shared<const VirtualOpData>(std::move(*op)),
                                 ref->position};
                  entries.push_back(std::move(e));
                  return entries.size() < limit;
                }
                auto found = loaded.find(ref->transaction_id);
                if (found == loaded.end()) {
                  Result<std::string> raw = r->GetRaw(keys::Transaction(ref->transaction_id));
                  std::shared_ptr<const TransactionData> tx;
                  if (raw) {
                    Result<TransactionData> decoded =
                        decode<TransactionData>(keys::Transaction(ref->transaction_id), *raw);
                    if (decoded) tx = std::make_shared<TransactionData>(std::move(*decoded));
                  } else if (!raw.error().IsNotFound()) {
                    inner = Fail(raw.error());
                    return false;
                  }
                  found = loaded.emplace(ref->transaction_id, std::move(tx)).first;
                }
                const std::shared_ptr<const TransactionData>& tx = found->second;
                if (!tx || !tx->operations || ref->op_in_trx >= tx->operations->size()) {
                  return true;
                }
                entries.push_back(HistoryEntry{keys::HistorySequence(key), ref->op_in_trx,
                                               std::move(ref->op_name), tx, nullptr, 0});
                return entries.size() < limit;
              });
  if (!s) return Fail(s.error());
  if (!inner) return Fail(inner.error());
  std::reverse(entries.begin(), entries.end());
  return entries;
}

Result<std::vector<PostData>> Reader::NewestPosts(size_t limit,
                                                  const std::optional<PostCursor>& after) const {
  std::unique_ptr<const Reader> r = Pin();
  return collectPosts(*r, std::string(keys::kNewestPosts), limit, after);
}

Result<std::vector<PostData>> Reader::RepliesOf(std::string_view parent_author,
                                                std::string_view parent_permlink,
                                                size_t limit) const {
  std::unique_ptr<const Reader> r = Pin();
  return collectPosts(*r, keys::RepliesPrefix(parent_author, parent_permlink), limit);
}

Result<std::vector<PostData>> Reader::PostsByAuthor(std::string_view author, size_t limit,
                                                    AuthorPosts which) const {
  std::unique_ptr<const Reader> r = Pin();
  switch (which) {
    case AuthorPosts::kTopLevel:
      return collectPosts(*r, keys::AuthorTopLevelPrefix(author), limit);
    case AuthorPosts::kReplies:
      return collectPosts(*r, keys::AuthorRepliesPrefix(author), limit);
    case AuthorPosts::kAll:
      break;
  }
  return collectPosts(*r, keys::AuthorPrefix(author), limit);
}

Result<std::vector<PostData>> Reader::PostsInCategory(std::string_view category,
                                                      size_t limit) const {
  std::unique_ptr<const Reader> r = Pin();
  return collectPosts(*r, keys::CategoryPrefix(category), limit);
}

Result<std::vector<PostData>> Reader::PostsTagged(std::string_view tag, size_t limit) const {
  std::unique_ptr<const Reader> r = Pin();
  return collectPosts(*r, keys::TagPrefix(tag), limit);
}

Status Reader::VisitNewestPosts(const std::function<bool(PostData&)>& visit) const {
  std::unique_ptr<const Reader> r = Pin();
  return visitPosts(*r, std::string(keys::kNewestPosts), std::nullopt, visit);
}

Result<std::vector<AccountData>> Reader::ListAccounts() const {
  return decodeAll<AccountData>(ScanRange(keys::kAccountPrefix, "", Direction::kForward, kNoLimit));
}

Result<std::vector<PostData>> Reader::ListContent() const {
  Result<std::vector<PostData>> posts =
      decodeAll<PostData>(ScanRange(keys::kPostPrefix, "", Direction::kForward, kNoLimit));
  if (!posts) return posts;
  std::stable_sort(posts->begin(), posts->end(), [](const PostData& a, const PostData& b) {
    return std::tie(a.created, a.author, a.permlink) > std::tie(b.created, b.author, b.permlink);
  });
  return posts;
}

Result<std::vector<TransactionData>> Reader::ListTransactions() const {
  Result<std::vector<TransactionData>> txs = decodeAll<TransactionData>(
      ScanRange(keys::kTransactionPrefix, "", Direction::kForward, kNoLimit));
  if (!txs) return txs;
  std::stable_sort(
      txs->begin(), txs->end(), [](const TransactionData& a, const TransactionData& b) {
        return std::tie(a.block_num, a.transaction_num) < std::tie(b.block_num, b.transaction_num);
      });
  return txs;
}

Result<std::vector<KeyValue>> Reader::ScanRange(std::string_view prefix, std::string_view start,
                                                Direction direction, size_t limit) const {
  std::vector<KeyValue> out;
  Status s = Scan(prefix, start, direction, limit, [&](std::string_view k, std::string_view v) {
    out.push_back(KeyValue{std::string(k), std::string(v)});
    return true;
  });
  if (!s) return Fail(s.error());
  return out;
}

Result<std::vector<std::string>> Reader::ScanRaw(std::string_view prefix) const {
  std::vector<std::string> values;
  Status s =
      Scan(prefix, "", Direction::kForward, kNoLimit, [&](std::string_view, std::string_view v) {
        values.emplace_back(v);
        return true;
      });
  if (!s) return Fail(s.error());
  return values;
}

// ---- Writer -----------------------------------------------------------------

Status Writer::SaveAccount(const AccountData& account) {
  Result<std::string> text = encode(account);
  if (!text) return Fail(text.error());
  return PutRaw(keys::Account(account.name), *text);
}

Status Writer::SaveAccount(AccountData&& account) {
  return SaveAccount(static_cast<const AccountData&>(account));
}

Status Writer::SaveContent(const PostData& post) {
  Result<std::string> text = encode(post);
  if (!text) return Fail(text.error());
  return PutRaw(keys::Post(post.author, post.permlink), *text);
}

Status Writer::SaveTransaction(const TransactionData& tx) {
  Result<std::string> text = encode(tx);
  if (!text) return Fail(text.error());
  return PutRaw(keys::Transaction(tx.transaction_id), *text);
}

Status Writer::SaveDynamicProperties(const DynamicProperties& props) {
  Result<std::string> text = encode(props);
  if (!text) return Fail(text.error());
  return PutRaw(keys::kProps, *text);
}

Status Writer::RegisterKey(std::string_view public_key, std::string_view account) {
  return PutRaw(keys::PublicKey(public_key), account);
}

Status Writer::PutRaw(std::string_view key, std::string_view value) {
  return Apply([&](Txn& txn) { return txn.writeEntry(key, value); });
}

Status Writer::DeleteRaw(std::string_view key) {
  return Apply([&](Txn& txn) { return txn.eraseEntry(key); });
}

// ---- PreparedTransaction ----------------------------------------------------

Result<PreparedTransaction> State::PrepareTransaction(TransactionData tx) const {
  return PreparedTransaction::Prepare(std::move(tx), place_);
}

Result<PreparedTransaction> PreparedTransaction::Prepare(TransactionData tx,
                                                         const HistoryPlacer& place) {
  TransactionData unplaced = std::move(tx);
  unplaced.block_num = 0;
  // A broadcast's record reads back as it is: its operations and extensions
  // keep their source text (written as that text, and decoded back into the
  // tree of that text, which they hold), and its text fields need no repair.
  // Its text is then only parsed, and the record it decodes into is itself;
  // any other record is decoded back in full.
  auto keepsText = [](const std::optional<std::vector<json::Value>>& values) {
    return !values || std::all_of(values->begin(), values->end(),
                                  [](const json::Value& v) { return v.kept_text() != nullptr; });
  };
  const bool as_is = keepsText(unplaced.operations) && keepsText(unplaced.extensions) &&
                     json::IsValidUtf8(unplaced.transaction_id) &&
                     json::IsValidUtf8(unplaced.expiration) &&
                     (!unplaced.signatures ||
                      std::all_of(unplaced.signatures->begin(), unplaced.signatures->end(),
                                  [](const std::string& s) { return json::IsValidUtf8(s); }));
  std::optional<Encoded<TransactionData>> encoded;
  if (as_is) {
    Result<std::string> text = json::Encode(unplaced);
    if (!text) return Fail(text.error());
    if (json::IsValidUtf8(*text)) {
      if (Status s = json::Validate(*text); !s) {
        return Fail(s.error().Wrap("record does not read back"));
      }
      encoded = Encoded<TransactionData>{std::move(*text), std::move(unplaced)};
    }
  }
  if (!encoded) {
    Result<Encoded<TransactionData>> checked = encodeChecked(unplaced);
    if (!checked) return Fail(checked.error());
    encoded = std::move(*checked);
  }
  PreparedTransaction out;
  // The record's text opens with its id and then its block number.
  std::string head = R"({"transaction_id":)";
  json::AppendQuoted(head, encoded->record.transaction_id);
  head.append(R"(,"block_num":)");
  const std::string& text = encoded->text;
  if (text.size() > head.size() && text.starts_with(head) && text[head.size()] == '0') {
    out.split_ = true;
    out.text_after_ = text.substr(head.size() + 1);
    out.text_before_ = std::move(head);
  }
  if (encoded->record.operations && place) out.placements_ = place(*encoded->record.operations);
  out.record_ = std::move(encoded->record);
  return out;
}

// ---- Txn --------------------------------------------------------------------

// How many account texts the State keeps for its readers (see AccountText).
constexpr size_t kKeptAccountTexts = 1024;

Txn::Txn(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Txn::~Txn() = default;

Result<std::string> Txn::GetRaw(std::string_view key) const {
  if (rocksdb::Status d = impl_->WriteDeferredBefore(key); !d.ok()) return Fail(storeError(d));
  std::string value;
  rocksdb::Status s = impl_->Get(key, &value);
  if (!s.ok()) return Fail(storeError(s));
  return value;
}

Status Txn::Scan(std::string_view prefix, std::string_view start, Direction direction, size_t limit,
                 const ScanVisitor& visit) const {
  if (rocksdb::Status d = impl_->WriteDeferredBeforeScan(prefix); !d.ok()) {
    return Fail(storeError(d));
  }
  std::unique_ptr<rocksdb::Iterator> it(impl_->NewIterator(scanOptions()));
  return scanIterator(*it, prefix, start, direction, limit, visit);
}

Result<std::optional<HistoryTail>> Txn::readHistoryTail(std::string_view account) const {
  // The highest key of the account's history is the last one at or before
  // its entry numbered 2^64 - 1; the iterator stays within the account's
  // prefix, which lets the Bloom filters skip every table without it.
  const std::string prefix = keys::HistoryPrefix(account);
  rocksdb::ReadOptions ro;
  ro.prefix_same_as_start = true;
  // When this transaction has written nothing of the history, the store's
  // own entries answer (with those of the groups being written), through
  // one iterator kept for the whole transaction: the store may be written
  // meanwhile only by the groups below, which the iterator reads through
  // their batches.
  std::unique_ptr<rocksdb::WBWIIterator> written(impl_->batch->NewIterator());
  written->Seek(slice(prefix));
  const bool wrote_some = written->Valid() && written->Entry().key.starts_with(slice(prefix));
  std::unique_ptr<rocksdb::Iterator> merged;
  rocksdb::Iterator* it = nullptr;
  if (wrote_some) {
    merged.reset(impl_->NewIterator(ro));
    it = merged.get();
  } else {
    if (!impl_->history_base) impl_->history_base.reset(impl_->NewIteratorBelow(ro));
    it = impl_->history_base.get();
  }
  std::string last = prefix;
  keys::AppendBE64(last, std::numeric_limits<uint64_t>::max());
  it->SeekForPrev(slice(last));
  std::optional<HistoryTail> tail;
  if (it->Valid() && it->key().starts_with(slice(prefix))) {
    tail = HistoryTail{keys::HistorySequence(view(it->key())), it->value().empty()};
  }
  if (!it->status().ok()) return Fail(storeError(it->status()));
  return tail;
}

std::unique_ptr<const Reader> Txn::Pin() const { return std::make_unique<BorrowedReader>(*this); }

Result<AccountData> Txn::GetAccount(std::string_view name) const {
  const std::string key = keys::Account(name);
  if (const KnownRecord<AccountData>* known = impl_->accounts.Find(key)) {
    if (!*known) return Fail(Error::NotFound());
    return **known;
  }
  Result<AccountData> account = Reader::GetAccount(name);
  if (account) {
    impl_->accounts.Remember(key, std::make_shared<const AccountData>(*account));
  } else if (account.error().IsNotFound()) {
    impl_->accounts.Remember(key, nullptr);
  }
  return account;
}

Result<DynamicProperties> Txn::GetDynamicProperties() const {
  if (const KnownRecord<DynamicProperties>* known = impl_->head.Find(keys::kProps)) {
    if (!*known) return Fail(Error::NotFound());
    return withVestingDefaults(**known);
  }
  Result<std::string> raw = GetRaw(keys::kProps);
  if (!raw) {
    if (raw.error().IsNotFound()) impl_->head.Remember(keys::kProps, nullptr);
    return Fail(raw.error());
  }
  Result<DynamicProperties> props = decode<DynamicProperties>(keys::kProps, *raw);
  if (!props) return props;
  impl_->head.Remember(keys::kProps, std::make_shared<const DynamicProperties>(*props));
  return withVestingDefaults(std::move(*props));
}

Status Txn::SaveAccount(const AccountData& account) { return SaveAccount(AccountData(account)); }

Status Txn::SaveAccount(AccountData&& account) {
  const std::string key = keys::Account(account.name);
  const KnownRecord<AccountData>* known = impl_->accounts.Find(key);
  if (known && json::ReadsBackAsWritten(account)) {
    // Its text is known to read back as this record: it is written once,
    // when the group ends (writeDeferredAccounts), however often the
    // group's updates save the account.
    if (Status s = countAccounts(*known ? 0 : 1); !s) return s;
    impl_->accounts.Remember(key, std::make_shared<const AccountData>(std::move(account)));
    impl_->deferred.insert(key);
    return Ok();
  }
  Result<Encoded<AccountData>> encoded = encodeChecked(account);
  if (!encoded) return Fail(encoded.error());
  if (known) {
    // A known record is a readable one: the count moves only for a new one.
    if (Status s = countAccounts(*known ? 0 : 1); !s) return s;
    if (Status s = put(key, encoded->text); !s) return s;
  } else if (Status s = writeEntry(key, encoded->text); !s) {
    return s;
  }
  impl_->accounts.Remember(key, std::make_shared<const AccountData>(std::move(encoded->record)));
  return Ok();
}

Status Txn::writeDeferredBefore(std::string_view key) {
  if (rocksdb::Status d = impl_->WriteDeferredBefore(key); !d.ok()) return Fail(storeError(d));
  return Ok();
}

Status Txn::writeDeferredAccounts() {
  for (const std::string& key : impl_->deferred) {
    if (rocksdb::Status s = impl_->WriteDeferredAccount(key); !s.ok()) return Fail(storeError(s));
  }
  impl_->deferred.clear();
  return Ok();
}

Status Txn::SaveDynamicProperties(const DynamicProperties& props) {
  Result<Encoded<DynamicProperties>> encoded = encodeChecked(props);
  if (!encoded) return Fail(encoded.error());
  if (Status s = writeEntry(keys::kProps, encoded->text); !s) return s;
  impl_->head.Remember(keys::kProps,
                       std::make_shared<const DynamicProperties>(std::move(encoded->record)));
  return Ok();
}

Status Txn::SaveTransaction(const TransactionData& tx) {
  Result<Encoded<TransactionData>> encoded = encodeChecked(tx);
  if (!encoded) return Fail(encoded.error());
  return writeTransaction(keys::Transaction(tx.transaction_id), encoded->text, encoded->record);
}

const std::shared_ptr<const HistoryTail>* Txn::knownTail(std::string_view account) const {
  return impl_->tails.Find(account);
}

Result<bool> Txn::accountStored(std::string_view name) const {
  const std::string key = keys::Account(name);
  // Typed copies cover every account saved in this group (also those whose
  // text is not written yet); what they do not know is read. A miss is
  // remembered apart from the typed copies (for the group, and then among
  // the State's absent accounts): most texts asked about here name no
  // account, and would crowd the accounts out.
  if (const KnownRecord<AccountData>* known = impl_->accounts.Find(key)) return *known != nullptr;
  if (impl_->no_account.contains(key)) return false;
  // Known to the groups before this one to have no record, and not written
  // by this one.
  if (impl_->absent_accounts && impl_->absent_accounts->contains(key) &&
      !impl_->batch->MayHold(key)) {
    return false;
  }
  std::string value;
  rocksdb::Status s = impl_->Get(key, &value);
  if (s.ok()) return true;
  if (!s.IsNotFound()) return Fail(storeError(s));
  impl_->no_account.insert(key);
  return false;
}

const HistoryPlacer& Txn::placer() const { return *impl_->place; }

void Txn::rememberTail(std::string_view account, std::shared_ptr<const HistoryTail> tail) {
  impl_->tails.Remember(account, std::move(tail));
}

void Txn::forgetCopyOf(std::string_view key) {
  if (key.starts_with(keys::kAccountPrefix)) {
    impl_->accounts.Forget(key);
  } else if (key == keys::kProps) {
    impl_->head.Forget(key);
  }
}

void Txn::forgetTailOf(std::string_view key) {
  std::string_view rest = key.substr(keys::kHistoryIndex.size());
  if (std::optional<std::string> account = keys::TakeOrderedText(rest)) {
    impl_->tails.Forget(*account);
  }
}

Status Txn::Apply(const std::function<Status(Txn&)>& fn) { return fn(*this); }

Status Txn::put(std::string_view key, std::string_view value) {
  if (key.starts_with(keys::kHistoryIndex)) forgetTailOf(key);
  if (!impl_->no_account.empty() && key.starts_with(keys::kAccountPrefix)) {
    if (auto found = impl_->no_account.find(key); found != impl_->no_account.end()) {
      impl_->no_account.erase(found);
    }
  }
  rocksdb::Status s = impl_->batch->Write(key, value);
  if (!s.ok()) return Fail(storeError(s));
  return Ok();
}

Status Txn::erase(std::string_view key) {
  if (key.starts_with(keys::kHistoryIndex)) forgetTailOf(key);
  rocksdb::Status s = impl_->batch->Erase(key);
  if (!s.ok()) return Fail(storeError(s));
  return Ok();
}

// ---- State ------------------------------------------------------------------

Result<std::unique_ptr<State>> State::NewState(const std::string& path, bool reset,
                                               HistoryPlacer place) {
  return NewState(path, reset, std::move(place), nullptr);
}

Result<std::unique_ptr<State>> State::NewState(const std::string& path, bool reset,
                                               HistoryPlacer place,
                                               std::shared_ptr<rocksdb::FileSystem> file_system) {
  return NewState(path, reset, std::move(place), std::move(file_system), SeedOptions{});
}

Result<std::unique_ptr<State>> State::NewState(const std::string& path, bool reset,
                                               HistoryPlacer place,
                                               std::shared_ptr<rocksdb::FileSystem> file_system,
                                               const SeedOptions& seeding) {
  if (!path.empty() && reset) {
    Status s = resetDirectory(path);
    if (!s) return Fail(s.error());
  }

  std::unique_ptr<State> st(new State());
  st->place_ = std::move(place);
  rocksdb::Options options;
  options.create_if_missing = true;
  options.info_log = std::make_shared<SilentLogger>();
  // Point reads (every record behind an index entry) check a Bloom filter
  // per table file instead of searching each file's index.
  rocksdb::BlockBasedTableOptions table;
  table.filter_policy.reset(rocksdb::NewBloomFilterPolicy(10));
  options.table_factory.reset(rocksdb::NewBlockBasedTableFactory(table));
  // The same for the write buffer (a transaction id or account read that
  // finds nothing is the common case of a broadcast), and per history for
  // the account part of history keys.
  options.prefix_extractor = std::make_shared<HistoryPrefixTransform>();
  options.memtable_prefix_bloom_size_ratio = 0.02;
  options.memtable_whole_key_filtering = true;
  // An in-memory store's table files are memory already: compressing them
  // would only make every read decompress a block.
  if (path.empty()) options.compression = rocksdb::kNoCompression;
  // An in-memory store holds what it has not flushed twice over (the write
  // buffer, and later the table file it becomes), so a small write buffer
  // keeps resident memory close to the bytes stored.
  if (path.empty()) options.write_buffer_size = 8 << 20;
  std::string db_path = path;
  bool mark_as_ours = false;
  if (path.empty()) {
    st->mem_env_.reset(rocksdb::NewMemEnv(rocksdb::Env::Default()));
    options.env = st->mem_env_.get();
    db_path = kMemoryPath;
  } else {
    std::error_code ec;
    ::umask(077);
    if (!fs::exists(path, ec)) {
      fs::create_directories(path, ec);
      if (ec) return Fail("failed to open database: " + ec.message());
    } else if (!fs::is_directory(path, ec)) {
      return Fail("failed to open database: " + path + " is not a directory");
    }
    Result<bool> ours = emptyOrOurStore(path);
    if (!ours) return Fail(ours.error().Wrap("failed to open database"));
    if (!*ours) {
      return Fail("failed to open database: refusing to use " + path +
                  ": the directory is not empty and is not a quillfin store");
    }
    mark_as_ours = true;
    if (Status kept = keepToOwner(path); !kept) {
      return Fail(kept.error().Wrap("failed to open database"));
    }
    if (file_system) {
      st->fs_env_ = rocksdb::NewCompositeEnv(file_system);
      options.env = st->fs_env_.get();
    }
  }

  rocksdb::DB* db = nullptr;
  rocksdb::Status s = rocksdb::DB::Open(options, db_path, &db);
  if (!s.ok()) return Fail("failed to open database: " + s.ToString());
  st->db_.reset(db);
  st->engine_ = std::make_unique<Engine>(
      db, path.empty(), st->place_,
      [state = st.get()](rocksdb::WriteBatchWithIndex& batch) { state->publishWrites(batch); });
  {
    // The head as the store holds it; the writes from here on publish theirs.
    std::string head;
    rocksdb::Status got = db->Get(rocksdb::ReadOptions(), slice(keys::kProps), &head);
    if (!got.ok() && !got.IsNotFound()) {
      std::ignore = st->Close();
      return Fail("failed to open database: " + got.ToString());
    }
    if (got.ok()) st->head_text_.store(std::make_shared<const std::string>(std::move(head)));
  }

  if (mark_as_ours && !fs::exists(fs::path(path) / kMarkerFile)) {
    std::ofstream marker(fs::path(path) / kMarkerFile);
    marker << "This directory is a quillfin store; quillfin -reset may wipe it.\n";
  }

  if (Status indexed = st->ensureIndexes(); !indexed) {
    std::ignore = st->Close();
    return Fail(indexed.error().Wrap("failed to build indexes"));
  }
  Status seeded = st->seedDefaults(seeding);
  if (!seeded) {
    std::ignore = st->Close();
    return Fail(seeded.error().Wrap("failed to seed defaults"));
  }
  st->snapshots_ = std::make_unique<Snapshots>(*st, db);
  return st;
}

State::State() : kept_accounts_(std::make_unique<KeptTexts>(kKeptAccountTexts)) {}

State::~State() { std::ignore = Close(); }

Status State::Close() {
  std::lock_guard<std::mutex> closing(close_mu_);
  // Updates queued before this are still run and written; later ones fail.
  if (engine_) engine_->Close();
  if (!db_) return Ok();
  if (snapshots_) snapshots_->Close();
  rocksdb::Status s = db_->Close();
  db_.reset();
  if (!s.ok()) return Fail(storeError(s));
  return Ok();
}

Status State::Update(const std::function<Status(Txn&)>& fn) {
  if (!engine_) return Fail("database is closed");
  return engine_->Update(fn);
}

void State::UpdateLater(std::function<Status(Txn&)> fn, std::function<void(const Status&)> done) {
  if (!engine_) {
    done(Fail("database is closed"));
    return;
  }
  engine_->UpdateLater(std::move(fn), std::move(done));
}

void State::publishWrites(rocksdb::WriteBatchWithIndex& batch) {
  // The batch's index lists every write of a key, oldest first (see
  // Txn::Impl): the last of each key is the one that was stored.
  std::unique_ptr<rocksdb::WBWIIterator> it(batch.NewIterator());
  // Accounts: a kept text that is not known to be the new one is dropped.
  std::vector<KeptTexts::Write> accounts;
  const rocksdb::Slice account_prefix = slice(keys::kAccountPrefix);
  for (it->Seek(account_prefix); it->Valid() && it->Entry().key.starts_with(account_prefix);
       it->Next()) {
    const rocksdb::WriteEntry e = it->Entry();
    KeptTexts::Write write{view(e.key), e.type == rocksdb::kPutRecord
                                            ? std::optional<std::string_view>(view(e.value))
                                            : std::nullopt};
    if (!accounts.empty() && accounts.back().key == write.key) {
      accounts.back() = write;
    } else {
      accounts.push_back(write);
    }
  }
  kept_accounts_->Written(accounts);
  if (Snapshots* snapshots = snapshots_.get()) snapshots->Written(batch);

  it->SeekForPrev(slice(keys::kProps));
  if (!it->Valid() || it->Entry().key != slice(keys::kProps)) return;
  const rocksdb::WriteEntry e = it->Entry();
  if (e.type == rocksdb::kPutRecord) {
    head_text_.store(std::make_shared<const std::string>(view(e.value)));
    return;
  }
  // A removal (or any other kind of write): the store, just written, says.
  std::string stored;
  rocksdb::Status got = db_->Get(rocksdb::ReadOptions(), slice(keys::kProps), &stored);
  if (got.ok()) {
    head_text_.store(std::make_shared<const std::string>(std::move(stored)));
  } else if (got.IsNotFound()) {
    head_text_.store(nullptr);
  } else {
    log::Error("chain head not read after a write: {}", got.ToString());
  }
}

Result<std::shared_ptr<const std::string>> State::HeadText() const {
  if (!db_) return Fail("database is closed");
  std::shared_ptr<const std::string> text = head_text_.load();
  if (!text) return Fail(Error::NotFound());
  return text;
}

Result<std::shared_ptr<const std::string>> State::AccountText(std::string_view name) const {
  if (!db_) return Fail("database is closed");
  const std::string key = keys::Account(name);
  if (std::shared_ptr<const std::string> kept = kept_accounts_->Find(key)) return kept;
  const uint64_t mark = kept_accounts_->Mark();
  std::string value;
  rocksdb::Status s = db_->Get(rocksdb::ReadOptions(), slice(key), &value);
  if (!s.ok()) return Fail(storeError(s));
  auto text = std::make_shared<const std::string>(std::move(value));
  kept_accounts_->Keep(key, text, mark);
  return text;
}

Status State::Apply(const std::function<Status(Txn&)>& fn) { return Update(fn); }

Result<std::string> State::GetRaw(std::string_view key) const {
  if (!db_) return Fail("database is closed");
  std::string value;
  rocksdb::Status s = db_->Get(rocksdb::ReadOptions(), slice(key), &value);
  if (!s.ok()) return Fail(storeError(s));
  return value;
}

Status State::Scan(std::string_view prefix, std::string_view start, Direction direction,
                   size_t limit, const ScanVisitor& visit) const {
  if (!db_) return Fail("database is closed");
  std::unique_ptr<rocksdb::Iterator> it(db_->NewIterator(scanOptions()));
  return scanIterator(*it, prefix, start, direction, limit, visit);
}

namespace {

// Pin() of a closed State: every read fails as the State's own would.
class ClosedReader : public Reader {
 public:
  Result<std::string> GetRaw(std::string_view) const override { return Fail("database is closed"); }
  Status Scan(std::string_view, std::string_view, Direction, size_t,
              const ScanVisitor&) const override {
    return Fail("database is closed");
  }

 protected:
  std::unique_ptr<const Reader> Pin() const override { return std::make_unique<ClosedReader>(); }
};

}  // namespace

std::unique_ptr<const Reader> State::Pin() const {
  if (!db_) return std::make_unique<ClosedReader>();
  return std::make_unique<SnapshotReader>(db_.get());
}

Result<uint64_t> State::StoredBytes() const {
  uint64_t bytes = 0;
  Status s =
      Scan("", "", Direction::kForward, kNoLimit, [&](std::string_view k, std::string_view v) {
        bytes += k.size() + v.size();
        return true;
      });
  if (!s) return Fail(s.error());
  return bytes;
}

}  // namespace quillfin::state
