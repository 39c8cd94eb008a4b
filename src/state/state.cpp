#include "state/state.h"

#include <rocksdb/db.h>
#include <rocksdb/env.h>
#include <rocksdb/utilities/write_batch_with_index.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <tuple>

#include "json/parse.h"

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

Error storeError(const rocksdb::Status& s) {
  if (s.IsNotFound()) return Error::NotFound();
  return Error(s.ToString());
}

rocksdb::Slice slice(std::string_view s) { return rocksdb::Slice(s.data(), s.size()); }

template <class T>
Result<T> decode(const std::string& text) {
  Result<json::Document> doc = json::Parse(text);
  if (!doc) return Fail(doc.error());
  T record;
  Status s = json::ReadInto(doc->root(), record);
  if (!s) return Fail(s.error());
  return record;
}

template <class T>
Result<std::vector<T>> decodeAll(const Result<std::vector<std::string>>& values) {
  if (!values) return Fail(values.error());
  std::vector<T> out;
  out.reserve(values->size());
  for (const std::string& v : *values) {
    Result<T> record = decode<T>(v);
    if (!record) return Fail(record.error());
    out.push_back(std::move(*record));
  }
  return out;
}

template <class T>
Result<std::string> encode(const T& record) {
  return json::Encode(record);
}

Status resetDirectory(const std::string& path) {
  std::error_code ec;
  fs::file_status st = fs::symlink_status(path, ec);
  if (ec || !fs::exists(st)) return Ok();
  if (!fs::is_directory(st)) {
    return Fail("failed to reset database path: " + path + " is not a directory");
  }
  bool empty = fs::is_empty(path, ec);
  if (ec) return Fail("failed to reset database path: " + ec.message());
  if (!empty && !fs::exists(fs::path(path) / kMarkerFile, ec)) {
    return Fail("failed to reset database path: refusing to wipe " + path +
                ": the directory is not empty and is not a quillfin store");
  }
  fs::remove_all(path, ec);
  if (ec) return Fail("failed to reset database path: " + ec.message());
  return Ok();
}

}  // namespace

// ---- Reader -----------------------------------------------------------------

Result<AccountData> Reader::GetAccount(std::string_view name) const {
  Result<std::string> raw = GetRaw(std::string("acc:").append(name));
  if (!raw) return Fail(raw.error());
  return decode<AccountData>(*raw);
}

Result<std::vector<AccountData>> Reader::ListAccounts() const {
  Result<std::vector<AccountData>> accounts = decodeAll<AccountData>(ScanRaw("acc:"));
  if (!accounts) return accounts;
  std::stable_sort(accounts->begin(), accounts->end(),
                   [](const AccountData& a, const AccountData& b) { return a.name < b.name; });
  return accounts;
}

Result<std::vector<std::string>> Reader::GetKeyReferences(const std::vector<std::string>& keys) const {
  std::vector<std::string> names;
  for (const std::string& key : keys) {
    Result<std::string> raw = GetRaw("key:" + key);
    if (!raw) {
      if (raw.error().IsNotFound()) continue;
      return Fail(raw.error());
    }
    names.push_back(std::move(*raw));
  }
  return names;
}

Result<PostData> Reader::GetContent(std::string_view author, std::string_view permlink) const {
  std::string key = "post:";
  key.append(author).append(":").append(permlink);
  Result<std::string> raw = GetRaw(key);
  if (!raw) return Fail(raw.error());
  return decode<PostData>(*raw);
}

Result<std::vector<PostData>> Reader::ListContent() const {
  Result<std::vector<PostData>> posts = decodeAll<PostData>(ScanRaw("post:"));
  if (!posts) return posts;
  std::stable_sort(posts->begin(), posts->end(), [](const PostData& a, const PostData& b) {
    return std::tie(a.created, a.author, a.permlink) > std::tie(b.created, b.author, b.permlink);
  });
  return posts;
}

Result<DynamicProperties> Reader::GetDynamicProperties() const {
  Result<std::string> raw = GetRaw("props");
  if (!raw) return Fail(raw.error());
  Result<DynamicProperties> props = decode<DynamicProperties>(*raw);
  if (!props) return props;
  if (props->total_vesting_fund_hive.empty()) props->total_vesting_fund_hive = kDefaultVestingFundHive;
  if (props->total_vesting_shares.empty()) props->total_vesting_shares = kDefaultVestingShares;
  return props;
}

Result<TransactionData> Reader::GetTransaction(std::string_view id) const {
  Result<std::string> raw = GetRaw(std::string("tx:").append(id));
  if (!raw) return Fail(raw.error());
  return decode<TransactionData>(*raw);
}

Result<std::vector<TransactionData>> Reader::ListTransactions() const {
  Result<std::vector<TransactionData>> txs = decodeAll<TransactionData>(ScanRaw("tx:"));
  if (!txs) return txs;
  std::stable_sort(txs->begin(), txs->end(), [](const TransactionData& a, const TransactionData& b) {
    return std::tie(a.block_num, a.transaction_num) < std::tie(b.block_num, b.transaction_num);
  });
  return txs;
}

// ---- Writer -----------------------------------------------------------------

Status Writer::SaveAccount(const AccountData& account) {
  Result<std::string> text = encode(account);
  if (!text) return Fail(text.error());
  return PutRaw("acc:" + account.name, *text);
}

Status Writer::SaveContent(const PostData& post) {
  Result<std::string> text = encode(post);
  if (!text) return Fail(text.error());
  return PutRaw("post:" + post.author + ":" + post.permlink, *text);
}

Status Writer::SaveTransaction(const TransactionData& tx) {
  Result<std::string> text = encode(tx);
  if (!text) return Fail(text.error());
  return PutRaw("tx:" + tx.transaction_id, *text);
}

Status Writer::SaveDynamicProperties(const DynamicProperties& props) {
  Result<std::string> text = encode(props);
  if (!text) return Fail(text.error());
  return PutRaw("props", *text);
}

Status Writer::RegisterKey(std::string_view public_key, std::string_view account) {
  return PutRaw(std::string("key:").append(public_key), account);
}

// ---- Txn --------------------------------------------------------------------

struct Txn::Impl {
  rocksdb::DB* db;
  rocksdb::WriteBatchWithIndex batch{rocksdb::BytewiseComparator(), 0, /*overwrite_key=*/true};
};

Txn::Txn(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Txn::~Txn() = default;

Result<std::string> Txn::GetRaw(std::string_view key) const {
  std::string value;
  rocksdb::Status s =
      impl_->batch.GetFromBatchAndDB(impl_->db, rocksdb::ReadOptions(), slice(key), &value);
  if (!s.ok()) return Fail(storeError(s));
  return value;
}

Result<std::vector<std::string>> Txn::ScanRaw(std::string_view prefix) const {
  std::vector<std::string> values;
  std::unique_ptr<rocksdb::Iterator> it(
      impl_->batch.NewIteratorWithBase(impl_->db->NewIterator(rocksdb::ReadOptions())));
  for (it->Seek(slice(prefix)); it->Valid() && it->key().starts_with(slice(prefix)); it->Next()) {
    values.push_back(it->value().ToString());
  }
  if (!it->status().ok()) return Fail(storeError(it->status()));
  return values;
}

Status Txn::PutRaw(std::string_view key, std::string_view value) {
  rocksdb::Status s = impl_->batch.Put(slice(key), slice(value));
  if (!s.ok()) return Fail(storeError(s));
  return Ok();
}

// ---- State ------------------------------------------------------------------

Result<std::unique_ptr<State>> State::NewState(const std::string& path, bool reset) {
  if (!path.empty() && reset) {
    Status s = resetDirectory(path);
    if (!s) return Fail(s.error());
  }

  std::unique_ptr<State> st(new State());
  rocksdb::Options options;
  options.create_if_missing = true;
  options.info_log = std::make_shared<SilentLogger>();
  std::string db_path = path;
  bool mark_as_ours = false;
  if (path.empty()) {
    st->mem_env_.reset(rocksdb::NewMemEnv(rocksdb::Env::Default()));
    options.env = st->mem_env_.get();
    db_path = kMemoryPath;
  } else {
    std::error_code ec;
    bool existed = fs::exists(path, ec);
    if (!existed) {
      fs::create_directories(path, ec);
      if (ec) return Fail("failed to open database: " + ec.message());
    }
    // The directory holds test private keys: keep it to its owner.
    ::chmod(path.c_str(), 0700);
    mark_as_ours = !existed || fs::is_empty(path, ec) || fs::exists(fs::path(path) / kMarkerFile, ec);
  }

  rocksdb::DB* db = nullptr;
  rocksdb::Status s = rocksdb::DB::Open(options, db_path, &db);
  if (!s.ok()) return Fail("failed to open database: " + s.ToString());
  st->db_.reset(db);

  if (mark_as_ours) {
    std::ofstream marker(fs::path(path) / kMarkerFile);
    marker << "This directory is a quillfin store; quillfin -reset may wipe it.\n";
  }

  Status seeded = st->seedDefaults();
  if (!seeded) {
    std::ignore = st->Close();
    return Fail(seeded.error().Wrap("failed to seed defaults"));
  }
  return st;
}

State::~State() { std::ignore = Close(); }

Status State::Close() {
  std::lock_guard<std::mutex> lock(write_mu_);
  if (!db_) return Ok();
  rocksdb::Status s = db_->Close();
  db_.reset();
  if (!s.ok()) return Fail(storeError(s));
  return Ok();
}

rocksdb::WriteOptions State::writeOptions() const {
  rocksdb::WriteOptions wo;
  // An in-memory store is gone at exit anyway: a write-ahead log would only
  // cost time.
  wo.disableWAL = mem_env_ != nullptr;
  return wo;
}

Status State::Update(const std::function<Status(Txn&)>& fn) {
  std::lock_guard<std::mutex> lock(write_mu_);
  if (!db_) return Fail("database is closed");
  auto impl = std::make_unique<Txn::Impl>();
  impl->db = db_.get();
  Txn txn(std::move(impl));
  Status s = fn(txn);
  if (!s) return s;
  rocksdb::Status ws = db_->Write(writeOptions(), txn.impl_->batch.GetWriteBatch());
  if (!ws.ok()) return Fail(storeError(ws));
  return Ok();
}

Result<std::string> State::GetRaw(std::string_view key) const {
  if (!db_) return Fail("database is closed");
  std::string value;
  rocksdb::Status s = db_->Get(rocksdb::ReadOptions(), slice(key), &value);
  if (!s.ok()) return Fail(storeError(s));
  return value;
}

Result<std::vector<std::string>> State::ScanRaw(std::string_view prefix) const {
  if (!db_) return Fail("database is closed");
  std::vector<std::string> values;
  std::unique_ptr<rocksdb::Iterator> it(db_->NewIterator(rocksdb::ReadOptions()));
  for (it->Seek(slice(prefix)); it->Valid() && it->key().starts_with(slice(prefix)); it->Next()) {
    values.push_back(it->value().ToString());
  }
  if (!it->status().ok()) return Fail(storeError(it->status()));
  return values;
}

Status State::PutRaw(std::string_view key, std::string_view value) {
  std::lock_guard<std::mutex> lock(write_mu_);
  if (!db_) return Fail("database is closed");
  rocksdb::Status s = db_->Put(writeOptions(), slice(key), slice(value));
  if (!s.ok()) return Fail(storeError(s));
  return Ok();
}

}  // namespace quillfin::state
