// A directory store on a disk that fills up and then has space again: writes
// fail with a plain answer, the producer says so once, and everything
// acknowledged survives, before and after space returns.
#include <gtest/gtest.h>
#include <rocksdb/file_system.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "chain/history_placement.h"
#include "producer/block_producer.h"
#include "rpc/endpoint.h"
#include "rpc_harness.h"

namespace quillfin {
namespace {

namespace fs = std::filesystem;
using rocksdb::IOStatus;

// A file system whose disk can be made full: while it is, no file can be
// created and nothing can be appended to an open file.
class FillableDisk : public rocksdb::FileSystemWrapper {
 public:
  FillableDisk() : FileSystemWrapper(rocksdb::FileSystem::Default()) {}
  const char* Name() const override { return "FillableDisk"; }

  std::atomic<bool> full{false};
  // The next append fails with an I/O error (once).
  std::atomic<bool> fail_next_append{false};

  // While held, an append waits until Release() (and then fails when the
  // disk is full); WaitUntilHeld() waits until an append is waiting.
  void Hold() {
    std::lock_guard<std::mutex> lock(mu_);
    held_ = true;
  }
  void WaitUntilHeld() {
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait(lock, [&] { return waiting_ > 0; });
  }
  void Release() {
    std::lock_guard<std::mutex> lock(mu_);
    held_ = false;
    cv_.notify_all();
  }

  IOStatus NewWritableFile(const std::string& name, const rocksdb::FileOptions& options,
                           std::unique_ptr<rocksdb::FSWritableFile>* result,
                           rocksdb::IODebugContext* dbg) override {
    if (full) return noSpace(name);
    return wrap(target()->NewWritableFile(name, options, result, dbg), result);
  }
  // What RocksDB looks at before it resumes by itself.
  IOStatus GetFreeSpace(const std::string& path, const rocksdb::IOOptions& options, uint64_t* free,
                        rocksdb::IODebugContext* dbg) override {
    if (full) {
      *free = 0;
      return IOStatus::OK();
    }
    return target()->GetFreeSpace(path, options, free, dbg);
  }
  IOStatus ReopenWritableFile(const std::string& name, const rocksdb::FileOptions& options,
                              std::unique_ptr<rocksdb::FSWritableFile>* result,
                              rocksdb::IODebugContext* dbg) override {
    if (full) return noSpace(name);
    return wrap(target()->ReopenWritableFile(name, options, result, dbg), result);
  }

 private:
  void waitWhileHeld() {
    std::unique_lock<std::mutex> lock(mu_);
    if (!held_) return;
    ++waiting_;
    cv_.notify_all();
    cv_.wait(lock, [&] { return !held_; });
    --waiting_;
  }

  std::mutex mu_;
  std::condition_variable cv_;
  bool held_ = false;
  int waiting_ = 0;

  class File;
  IOStatus wrap(IOStatus opened, std::unique_ptr<rocksdb::FSWritableFile>* file);
  static IOStatus noSpace(const std::string& name) {
    return IOStatus::NoSpace("While appending to file: " + name, "No space left on device");
  }

  class File : public rocksdb::FSWritableFileOwnerWrapper {
   public:
    File(std::unique_ptr<rocksdb::FSWritableFile>&& file, FillableDisk* disk)
        : FSWritableFileOwnerWrapper(std::move(file)), disk_(disk) {}
    IOStatus Append(const rocksdb::Slice& data, const rocksdb::IOOptions& options,
                    rocksdb::IODebugContext* dbg) override {
      disk_->waitWhileHeld();
      if (disk_->full) return noSpace("file");
      if (disk_->fail_next_append.exchange(false)) return IOStatus::IOError("injected", "file");
      return target()->Append(data, options, dbg);
    }
    IOStatus Append(const rocksdb::Slice& data, const rocksdb::IOOptions& options,
                    const rocksdb::DataVerificationInfo& info,
                    rocksdb::IODebugContext* dbg) override {
      disk_->waitWhileHeld();
      if (disk_->full) return noSpace("file");
      if (disk_->fail_next_append.exchange(false)) return IOStatus::IOError("injected", "file");
      return target()->Append(data, options, info, dbg);
    }

   private:
    FillableDisk* disk_;
  };
};

IOStatus FillableDisk::wrap(IOStatus opened, std::unique_ptr<rocksdb::FSWritableFile>* file) {
  if (opened.ok()) *file = std::make_unique<File>(std::move(*file), this);
  return opened;
}

// A directory store of its own on a FillableDisk, removed with it.
class StoreOnDisk {
 public:
  explicit StoreOnDisk(const std::string& name)
      : dir_(fs::temp_directory_path() /
             ("quillfin-diskfull-" + name + "-" + std::to_string(::getpid()))) {
    fs::remove_all(dir_);
    Result<std::unique_ptr<state::State>> opened =
        state::State::NewState(dir_.string(), false, chain::PlaceInHistories, disk);
    EXPECT_TRUE(opened.has_value()) << (opened ? "" : opened.error().message());
    if (opened) st = std::move(*opened);
  }
  ~StoreOnDisk() {
    st.reset();
    fs::remove_all(dir_);
  }
  // Closes the store and opens its directory again, as a restart would.
  void Reopen() {
    st.reset();
    Result<std::unique_ptr<state::State>> opened =
        state::State::NewState(dir_.string(), false, chain::PlaceInHistories, disk);
    EXPECT_TRUE(opened.has_value()) << (opened ? "" : opened.error().message());
    if (opened) st = std::move(*opened);
  }
  StoreOnDisk(const StoreOnDisk&) = delete;
  StoreOnDisk& operator=(const StoreOnDisk&) = delete;

  const std::shared_ptr<FillableDisk> disk = std::make_shared<FillableDisk>();
  std::unique_ptr<state::State> st;  // null when it did not open

 private:
  fs::path dir_;
};

std::string transfer(const std::string& memo) {
  return R"([{"ref_block_num":1,"ref_block_prefix":2,"expiration":"2024-01-01T00:00:00",)"
         R"("operations":[["transfer",{"from":"alice","to":"bob","amount":"1.000 HIVE","memo":")" +
         memo + R"("}]]}])";
}

TEST(DiskFull, WritesFailPlainlyAndResumeWhenSpaceReturns) {
  const fs::path dir =
      fs::temp_directory_path() / ("quillfin-diskfull-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  auto disk = std::make_shared<FillableDisk>();
  std::vector<std::string> acknowledged;
  {
    Result<std::unique_ptr<state::State>> st =
        state::State::NewState(dir.string(), false, chain::PlaceInHistories, disk);
    ASSERT_TRUE(st.has_value()) << st.error().message();
    rpc::RPCHandler handler(**st, false);
    handler.initRoutes();
    boost::asio::io_context ioc;
    producer::BlockProducer producer(ioc, **st);
    auto broadcast = [&](const std::string& memo) {
      rpc::RpcResult r =
          handler.route("condenser_api.broadcast_transaction", *json::ParseValue(transfer(memo)));
      if (r) acknowledged.push_back(r->Find("id")->as_string());
      return r;
    };

    ASSERT_TRUE(broadcast("before").has_value());
    producer.Produce();
    const uint32_t head = (*st)->GetDynamicProperties()->head_block_number;

    disk->full = true;
    ::testing::internal::CaptureStderr();
    for (int i = 0; i < 3; ++i) {
      rpc::RpcResult r = broadcast("while full " + std::to_string(i));
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error().code, rpc::kInternalError);
      EXPECT_EQ(r.error().message,
                "failed to save transaction: store write failed: no space left on device");
      EXPECT_TRUE(r.error().logged);
      // Through the endpoint too: answered, not warned of again.
      const std::string answer = handler.ServeJSONRPC(
          R"({"jsonrpc":"2.0","method":"condenser_api.broadcast_transaction","params":)" +
          transfer("served while full " + std::to_string(i)) + R"(,"id":1})");
      EXPECT_NE(answer.find(R"("code":-32603,"message":"failed to save transaction: )"),
                std::string::npos)
          << answer;
      const std::string generated = handler.ServeJSONRPC(
          R"({"jsonrpc":"2.0","method":"debug_node_api.debug_generate_blocks",)"
          R"("params":[1],"id":2})");
      EXPECT_NE(generated.find(R"("code":-32603,"message":"store write failed: )"),
                std::string::npos)
          << generated;
      producer.Produce();
    }
    std::string err = ::testing::internal::GetCapturedStderr();
    // Reads still work; the head stood still; the failure was said once.
    EXPECT_EQ((*st)->GetDynamicProperties()->head_block_number, head);
    EXPECT_EQ((*st)->GetAccount("alice")->balance.Text(), "499.000 HIVE");
    auto count = [&](const std::string& what) {
      size_t n = 0;
      for (size_t at = err.find(what); at != std::string::npos; at = err.find(what, at + 1)) ++n;
      return n;
    };
    EXPECT_EQ(count("ERRO block production failed: store write failed: no space left on device"),
              1u)
        << err;
    EXPECT_EQ(count("ERRO store writes are failing: "), 1u) << err;
    // Each failed call's answer says it; the log says it once for the streak.
    EXPECT_EQ(count("RPC Error"), 0u) << err;
    // A full disk is one RocksDB resumes from: no word of opening it again.
    EXPECT_EQ(count("cannot resume"), 0u) << err;

    // RocksDB looks for room every 5 seconds: poll with a deadline.
    disk->full = false;
    ::testing::internal::CaptureStderr();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    rpc::RpcResult after = broadcast("after");
    while (!after && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      after = broadcast("after");
    }
    ASSERT_TRUE(after.has_value())
        << after.error().message << ::testing::internal::GetCapturedStderr();
    producer.Produce();
    producer.Produce();
    err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ((*st)->GetDynamicProperties()->head_block_number, head + 2);
    EXPECT_EQ(count("INFO store writes work again"), 1u) << err;
    EXPECT_EQ(count("INFO block production resumed"), 1u) << err;
    EXPECT_EQ(count("ERRO"), 0u) << err;
  }
  // Everything acknowledged is in the store when it is opened again, and
  // nothing that was refused.
  {
    Result<std::unique_ptr<state::State>> st =
        state::State::NewState(dir.string(), false, chain::PlaceInHistories);
    ASSERT_TRUE(st.has_value()) << st.error().message();
    ASSERT_EQ(acknowledged.size(), 2u);
    for (const std::string& id : acknowledged) EXPECT_TRUE((*st)->GetTransaction(id)) << id;
    EXPECT_EQ((*st)->GetAccount("alice")->balance.Text(), "498.000 HIVE");
  }
  fs::remove_all(dir);
}

// An update runs while the one before it is still being written, reading
// through its writes. When that write then fails, the update fails with it
// (what it read was never stored), and the next one sees neither.
TEST(DiskFull, AnUpdateOnTopOfAFailedWriteFailsWithIt) {
  StoreOnDisk store("stack");
  ASSERT_TRUE(store.st);
  const std::shared_ptr<FillableDisk>& disk = store.disk;
  {
    state::State& st = *store.st;
    ::testing::internal::CaptureStderr();
    disk->fail_next_append = true;
    disk->Hold();
    Status first = Ok();
    std::thread writer(
        [&] { first = st.Update([](state::Txn& txn) { return txn.PutRaw("test:a", "1"); }); });
    disk->WaitUntilHeld();  // the first update's batch is being written
    std::string seen;
    std::atomic<bool> read{false};
    std::thread second([&] {
      Status s = st.Update([&](state::Txn& txn) -> Status {
        Result<std::string> a = txn.GetRaw("test:a");
        seen = a ? *a : a.error().message();
        read = true;
        return txn.PutRaw("test:b", seen + "+1");
      });
      EXPECT_FALSE(s.has_value());
      if (!s) {
        EXPECT_EQ(s.error().message(), "store write failed: IO error");
      }
    });
    // Once the second update has read through the unwritten batch, the
    // first write fails.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!read && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    disk->Release();
    writer.join();
    second.join();
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(seen, "1");
    ASSERT_FALSE(first.has_value());
    EXPECT_EQ(first.error().message(), "store write failed: IO error");
    EXPECT_TRUE(st.GetRaw("test:a").error().IsNotFound());
    EXPECT_TRUE(st.GetRaw("test:b").error().IsNotFound());
    std::string third;
    std::ignore = st.Update([&](state::Txn& txn) -> Status {
      Result<std::string> a = txn.GetRaw("test:a");
      third = a ? *a : a.error().message();
      return Ok();
    });
    EXPECT_EQ(third, "Key not found");
  }
}

// While one write is held on the disk, later updates still run (each in a
// group of its own, reading through every batch not written yet), and their
// callers are answered only once their own group is written. When the held
// write fails, every group that ran on top of it fails with it and nothing
// of them is stored; when it succeeds, they are all written, in order, each
// on top of the one before. More updates are queued than the groups that
// may wait to be written, so some of them wait for the writer first.
TEST(DiskFull, UpdatesRunOnTopOfAHeldWriteAndShareItsFate) {
  for (const bool fails : {true, false}) {
    SCOPED_TRACE(fails ? "the held write fails" : "the held write succeeds");
    StoreOnDisk store(fails ? "chain-fails" : "chain-succeeds");
    ASSERT_TRUE(store.st);
    state::State& st = *store.st;
    const std::shared_ptr<FillableDisk>& disk = store.disk;
    ASSERT_TRUE(st.PutRaw("test:n", "0"));
    ::testing::internal::CaptureStderr();
    disk->fail_next_append = fails;
    disk->Hold();
    // Each update reads the counter and writes one more.
    constexpr int kUpdates = 10;
    constexpr int kWaitedFor = 3;  // updates seen to run before the write is let go
    std::vector<std::string> seen(kUpdates);
    std::vector<Status> results(kUpdates, Ok());
    std::vector<std::atomic<bool>> ran(kUpdates);
    std::atomic<int> answered_early{0};
    std::atomic<bool> released{false};
    std::vector<std::thread> callers;
    for (int i = 0; i < kUpdates; ++i) {
      callers.emplace_back([&, i] {
        results[i] = st.Update([&, i](state::Txn& txn) -> Status {
          Result<std::string> n = txn.GetRaw("test:n");
          seen[i] = n ? *n : n.error().message();
          ran[i] = true;
          if (!n) return Fail(n.error());
          return txn.PutRaw("test:n", std::to_string(std::stoi(*n) + 1));
        });
        if (!released) ++answered_early;
      });
      if (i == 0) disk->WaitUntilHeld();  // the first update's batch is being written
      if (i < kWaitedFor) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!ran[i] && std::chrono::steady_clock::now() < deadline) {
          std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        EXPECT_TRUE(ran[i]) << "update " << i << " did not run while the write was held";
      }
    }
    released = true;
    disk->Release();
    for (std::thread& t : callers) t.join();
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(answered_early, 0) << "a caller was answered before its group was written";
    for (int i = 0; i < kWaitedFor; ++i) EXPECT_EQ(seen[i], std::to_string(i));
    if (fails) {
      // The updates that ran on top of the failed write fail with it. Those
      // that ran after it failed read the store, which (this kind of
      // failure being one RocksDB does not resume from) refuses them too.
      int written = 0;
      for (int i = 0; i < kUpdates; ++i) {
        if (results[i]) {
          EXPECT_GE(i, kWaitedFor);
          ++written;
          continue;
        }
        EXPECT_EQ(results[i].error().message(), "store write failed: IO error");
      }
      EXPECT_EQ(*st.GetRaw("test:n"), std::to_string(written));
    } else {
      // Every update saw a different count: none was lost.
      std::vector<int> counts;
      for (int i = 0; i < kUpdates; ++i) {
        EXPECT_TRUE(results[i].has_value()) << results[i].error().message();
        counts.push_back(std::stoi(seen[i]));
      }
      std::sort(counts.begin(), counts.end());
      for (int i = 0; i < kUpdates; ++i) EXPECT_EQ(counts[i], i);
      EXPECT_EQ(*st.GetRaw("test:n"), std::to_string(kUpdates));
      ASSERT_TRUE(st.Update([](state::Txn& txn) -> Status {
        return txn.PutRaw("test:n", std::to_string(std::stoi(*txn.GetRaw("test:n")) + 1));
      }));
      EXPECT_EQ(*st.GetRaw("test:n"), std::to_string(kUpdates + 1));
    }
  }
}

// A failed append to the write-ahead log is one that RocksDB does not
// resume from: every later write fails plainly, reads go on, the log says
// once that the store must be opened again, and opened again it holds what
// was stored before the failure and takes writes.
TEST(DiskFull, AWriteAheadLogFailureKeepsWritesFailingUntilReopened) {
  StoreOnDisk store("wal");
  ASSERT_TRUE(store.st);
  ASSERT_TRUE(store.st->PutRaw("test:kept", "1"));
  ::testing::internal::CaptureStderr();
  store.disk->fail_next_append = true;
  for (int i = 0; i < 3; ++i) {
    Status s = store.st->Update([](state::Txn& txn) { return txn.PutRaw("test:lost", "1"); });
    ASSERT_FALSE(s.has_value());
    EXPECT_EQ(s.error().message(), "store write failed: IO error");
  }
  EXPECT_EQ(*store.st->GetRaw("test:kept"), "1");
  const std::string log = ::testing::internal::GetCapturedStderr();
  const std::string refused = "store cannot resume writing after: ";
  EXPECT_NE(log.find(refused), std::string::npos) << log;
  EXPECT_EQ(log.find(refused), log.rfind(refused)) << "logged once: " << log;

  store.Reopen();
  ASSERT_TRUE(store.st);
  EXPECT_EQ(*store.st->GetRaw("test:kept"), "1");
  EXPECT_TRUE(store.st->GetRaw("test:lost").error().IsNotFound());
  EXPECT_TRUE(store.st->PutRaw("test:after", "2"));
  EXPECT_EQ(*store.st->GetRaw("test:after"), "2");
}

// The head and account texts kept in memory beside the store: while a
// write of a new head and account is held on the disk, readers (of the
// State and of the answers) see them as they were; when that write fails,
// they never see the new ones; when it succeeds, its writer sees them as
// soon as it is answered, and readers move to them and never back.
TEST(DiskFull, ConcurrentHeadReadersNeverSeeAHeadThatWasNotWritten) {
  StoreOnDisk store("head");
  ASSERT_TRUE(store.st);
  const std::shared_ptr<FillableDisk>& disk = store.disk;
  {
    state::State& st = *store.st;
    rpc::RPCHandler handler(st, false);
    handler.initRoutes();
    auto keptHead = [&]() -> int64_t {
      Result<std::shared_ptr<const std::string>> text = st.HeadText();
      if (!text) return -1;
      Result<state::DynamicProperties> props = state::Reader::DecodeDynamicProperties(**text);
      return props ? static_cast<int64_t>(props->head_block_number) : -1;
    };
    auto answeredHead = [&](const char* method) -> int64_t {
      rpc::RpcResult r = handler.route(method, json::Value::Array());
      if (!r) return -1;
      Result<json::Value> v = json::ParseValue(r->as_string());
      const json::Value* n = v ? v->Find("head_block_number") : nullptr;
      return n && n->as_uint64() ? static_cast<int64_t>(*n->as_uint64()) : -1;
    };
    auto keptAccount = [&]() -> int64_t {
      Result<std::shared_ptr<const std::string>> text = st.AccountText("alice");
      if (!text) return -1;
      Result<state::AccountData> a = state::Reader::DecodeAccount("alice", **text);
      return a ? a->to_withdraw.value_or(-1) : -1;
    };
    auto answeredAccount = [&]() -> int64_t {
      rpc::RpcResult r =
          handler.route("condenser_api.get_accounts", *json::ParseValue(R"([["alice"]])"));
      if (!r) return -1;
      Result<json::Value> v = json::ParseValue(json::Write(*r).value_or(""));
      if (!v || !v->is_array() || v->items().empty()) return -1;
      const json::Value* power = v->items()[0].Find("to_withdraw");
      return power && power->is_number() ? static_cast<int64_t>(power->as_double()) : -1;
    };
    // The head and alice's to_withdraw both become n.
    auto saveHead = [&](uint32_t n) {
      return st.Update([n](state::Txn& txn) -> Status {
        state::DynamicProperties props = *txn.GetDynamicProperties();
        props.head_block_number = n;
        if (Status s = txn.SaveDynamicProperties(props); !s) return s;
        state::AccountData alice = *txn.GetAccount("alice");
        alice.to_withdraw = n;
        return txn.SaveAccount(alice);
      });
    };
    ASSERT_TRUE(saveHead(5));
    ASSERT_EQ(keptAccount(), 5);  // alice's text is kept from here on

    struct Case {
      uint32_t from;
      uint32_t to;
      bool fails;
    };
    for (const Case& c : {Case{5, 6, false}, Case{6, 7, true}}) {
      SCOPED_TRACE(::testing::Message() << c.from << " to " << c.to);
      ::testing::internal::CaptureStderr();
      disk->fail_next_append = c.fails;
      disk->Hold();
      Status result = Ok();
      std::vector<int64_t> when_answered;
      std::thread writer([&] {
        result = saveHead(c.to);
        when_answered = {keptHead(), answeredHead("condenser_api.get_dynamic_global_properties"),
                         keptAccount(), answeredAccount()};
      });
      disk->WaitUntilHeld();  // the new head is in a batch being written
      std::atomic<bool> released{false};
      std::atomic<bool> stop{false};
      std::atomic<int> wrong{0};
      std::vector<std::thread> readers;
      for (const char* method : {"condenser_api.get_dynamic_global_properties",
                                 "database_api.get_dynamic_global_properties"}) {
        readers.emplace_back([&, method] {
          int64_t seen = c.from;
          while (!stop) {
            const std::vector<int64_t> read = {keptHead(), answeredHead(method), keptAccount(),
                                               answeredAccount()};
            // A new value read was written after the disk was let go, and
            // so after this was set.
            const bool after = released;
            for (int64_t n : read) {
              const bool allowed = n == c.from || (after && !c.fails && n == c.to);
              if (!allowed || n < seen) ++wrong;
              seen = std::max(seen, n);
            }
          }
        });
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      released = true;
      disk->Release();
      writer.join();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      stop = true;
      for (std::thread& t : readers) t.join();
      ::testing::internal::GetCapturedStderr();
      EXPECT_EQ(wrong.load(), 0);
      EXPECT_EQ(result.has_value(), !c.fails);
      if (c.fails && !result) {
        EXPECT_EQ(result.error().message(), "store write failed: IO error");
      }
      const int64_t now = c.fails ? c.from : c.to;
      EXPECT_EQ(when_answered, std::vector<int64_t>(4, now));
      EXPECT_EQ(keptHead(), now);
      EXPECT_EQ(keptAccount(), now);
      EXPECT_EQ(answeredHead("database_api.get_dynamic_global_properties"), now);
    }
  }
}

}  // namespace
}  // namespace quillfin
