// State: the one object through which the program reaches its key-value
// store (RocksDB, in memory or in a directory).
//
// Key layout (plain concatenation, no escaping):
//   "acc:" + name                 -> AccountData JSON
//   "post:" + author + ":" + link -> PostData JSON
//   "tx:" + transaction id        -> TransactionData JSON
//   "key:" + public key text      -> the account name's bytes (not JSON)
//   "props"                       -> DynamicProperties JSON
//
// Every get and list runs on one consistent snapshot and returns independent
// copies. A missing key fails with Error::NotFound() ("Key not found").
// Every single save is its own atomic write.
//
// Read-modify-write sequences go through Update(): the function given to it
// reads through a Txn that sees its own writes, and everything it writes is
// committed together when it succeeds and discarded when it fails. Updates
// (and single saves) are serialized against each other, so no update is ever
// lost; reads never wait for them.
//
// Thread safety: all operations may be called from any number of threads.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "state/records.h"

namespace rocksdb {
class DB;
class Env;
struct WriteOptions;
}  // namespace rocksdb

namespace quillfin::state {

// The typed read operations, shared by the State and by a Txn.
class Reader {
 public:
  virtual ~Reader() = default;

  [[nodiscard]] Result<AccountData> GetAccount(std::string_view name) const;
  // All accounts, by name ascending.
  [[nodiscard]] Result<std::vector<AccountData>> ListAccounts() const;
  // One name per key that has an entry, in the order of `keys` (repeats kept).
  [[nodiscard]] Result<std::vector<std::string>> GetKeyReferences(
      const std::vector<std::string>& keys) const;
  [[nodiscard]] Result<PostData> GetContent(std::string_view author, std::string_view permlink) const;
  // All posts, newest `created` first; ties by author, then permlink, descending.
  [[nodiscard]] Result<std::vector<PostData>> ListContent() const;
  // The chain head; empty vesting texts read as their defaults.
  [[nodiscard]] Result<DynamicProperties> GetDynamicProperties() const;
  [[nodiscard]] Result<TransactionData> GetTransaction(std::string_view id) const;
  // All transactions by block_num, then transaction_num, ascending.
  [[nodiscard]] Result<std::vector<TransactionData>> ListTransactions() const;

  // Raw access: the value under `key`, or NotFound.
  [[nodiscard]] virtual Result<std::string> GetRaw(std::string_view key) const = 0;
  // Every value whose key starts with `prefix`, in key order.
  [[nodiscard]] virtual Result<std::vector<std::string>> ScanRaw(std::string_view prefix) const = 0;
};

// The typed write operations, shared by the State and by a Txn.
class Writer : public Reader {
 public:
  [[nodiscard]] Status SaveAccount(const AccountData& account);
  [[nodiscard]] Status SaveContent(const PostData& post);
  [[nodiscard]] Status SaveTransaction(const TransactionData& tx);
  [[nodiscard]] Status SaveDynamicProperties(const DynamicProperties& props);
  [[nodiscard]] Status RegisterKey(std::string_view public_key, std::string_view account);

  [[nodiscard]] virtual Status PutRaw(std::string_view key, std::string_view value) = 0;
};

// A read-write transaction inside State::Update.
class Txn : public Writer {
 public:
  ~Txn() override;
  [[nodiscard]] Result<std::string> GetRaw(std::string_view key) const override;
  [[nodiscard]] Result<std::vector<std::string>> ScanRaw(std::string_view prefix) const override;
  [[nodiscard]] Status PutRaw(std::string_view key, std::string_view value) override;

 private:
  friend class State;
  struct Impl;
  explicit Txn(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

class State : public Writer {
 public:
  // Opens the store: in memory when `path` is empty, else the directory at
  // `path` (created with mode 0700 when missing). With `reset` and a path,
  // the directory is wiped first, but only when it is empty or a store of
  // ours. Then seeds what is missing (the chain head, alice and bob).
  // Fails with "failed to reset database path: ...", "failed to open
  // database: ..." or "failed to seed defaults: ...".
  [[nodiscard]] static Result<std::unique_ptr<State>> NewState(const std::string& path, bool reset);

  ~State() override;
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  // Closes the store; further operations fail. Safe to call twice.
  [[nodiscard]] Status Close();

  // Runs `fn` as one atomic read-modify-write transaction (see the header
  // comment). Returns fn's error (nothing written) or the commit's error.
  [[nodiscard]] Status Update(const std::function<Status(Txn&)>& fn);

  [[nodiscard]] Result<std::string> GetRaw(std::string_view key) const override;
  [[nodiscard]] Result<std::vector<std::string>> ScanRaw(std::string_view prefix) const override;
  [[nodiscard]] Status PutRaw(std::string_view key, std::string_view value) override;

 private:
  State() = default;
  Status seedDefaults();
  rocksdb::WriteOptions writeOptions() const;

  std::unique_ptr<rocksdb::Env> mem_env_;
  std::unique_ptr<rocksdb::DB> db_;
  std::mutex write_mu_;  // serializes updates and single saves
};

// The 40-character id of block `n`: n as 8 lower-case hex digits followed by
// the first 16 bytes of SHA-256("quillfin-block-<n>") in hex.
std::string BlockID(uint32_t n);

// Seeded defaults shared with the handlers.
inline constexpr uint32_t kSeedHeadBlock = 100000000;

}  // namespace quillfin::state
