// The store's group-commit engine: the queue of updates, the runner thread
// that runs them in groups on one Txn, the writer thread that writes each
// group's batch, and the answering thread that hands the results back.
//
// It is the State's private machinery (state.h says what an update promises:
// see State::Update and State::UpdateLater); nothing outside src/state
// includes this header. The engine knows RocksDB and Txns, not records: what
// a written batch means to the State's readers (the head text, the kept
// account texts) is the `written` hook's business.
//
// Groups: each group is every update queued while the one before ran, run
// in arrival order on one Txn, each from a save point (a failing fn's writes
// are rolled back, and the fns after it do not see them). The writer writes
// what succeeded in one batch while the runner goes on with the next groups
// (at most kUnwrittenGroups ahead of the writer), which read through the
// batches not written yet; groups are written in the order they ran. A
// caller is answered only once its group is written or has failed; when a
// write fails, every group that ran on top of it fails the same way.
//
// Thread safety: Update, UpdateLater and Close may be called from any
// thread; the hook runs on the writer thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "base/result.h"
#include "state/state.h"

namespace rocksdb {
class DB;
class WriteBatch;
class WriteBatchWithIndex;
}  // namespace rocksdb

namespace quillfin::state {

class GroupBatch;
struct TypedCopies;

class Engine {
 public:
  // Called on the writer thread with each batch once the store holds it,
  // before any caller of its group is answered.
  using WrittenHook = std::function<void(rocksdb::WriteBatchWithIndex& batch)>;

  // Starts the threads over the open `db`, which must outlive the engine,
  // as `place` must (every Txn places transactions with it); `in_memory`
  // stores are written without a write-ahead log.
  Engine(rocksdb::DB* db, bool in_memory, const HistoryPlacer& place, WrittenHook written);
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // State::Update and State::UpdateLater (see state.h).
  [[nodiscard]] Status Update(const std::function<Status(Txn&)>& fn);
  void UpdateLater(std::function<Status(Txn&)> fn, std::function<void(const Status&)> done);

  // Takes no more updates, runs and writes those queued, answers them and
  // stops the threads; later updates fail with "database is closed". Safe
  // to call twice.
  void Close();

 private:
  // One update waiting for its group to be committed.
  struct pendingUpdate {
    std::function<Status(Txn&)> fn;
    std::function<void(const Status&)> done;
    Status result = Ok();
  };
  // A group whose fns have run, waiting for (or in) its write.
  struct appliedGroup {
    uint64_t number = 0;  // groups are numbered from 1 in the order they run
    // The oldest group whose unwritten batch this one read through (0: it
    // read the store alone); every group from it on was unwritten then.
    uint64_t reads_from = 0;
    std::vector<std::unique_ptr<pendingUpdate>> group;  // every update of the group
    std::vector<pendingUpdate*> succeeded;              // the ones whose writes are in `batch`
    std::shared_ptr<GroupBatch> batch;                  // null: nothing to write
  };
  // Runs the group's fns under write_mu_, on top of the batches of the
  // groups not written yet (first waiting until at most kUnwrittenGroups
  // are), and publishes its typed copies; sets the result of each fn that
  // failed.
  appliedGroup applyGroup(std::vector<std::unique_ptr<pendingUpdate>> updates);
  // The runner thread: runs the queued updates group after group.
  void runGroups();
  // The writer thread: writes each group the runner hands it, then hands
  // the group's callers to the answering thread.
  void writeGroups();
  // The answering thread: calls each written update's `done`, in the order
  // the groups were written, so that the writer goes on writing meanwhile.
  void answerGroups();
  // Writes an applied group's batch and sets the results of its fns; a
  // group that read through a batch that was not written fails with that
  // write's error, writing nothing.
  void writeGroup(appliedGroup& applied);
  // Writes the batch (see State::Update on failures). Called by one group
  // at a time, in the order the groups ran.
  Status commit(rocksdb::WriteBatch* batch);

  rocksdb::DB* const db_;
  const bool in_memory_;
  const HistoryPlacer& place_;
  const WrittenHook written_;
  std::mutex write_mu_;      // serializes running the updates' fns
  uint64_t groups_run_ = 0;  // guarded by write_mu_
  // Typed copies of the records of every group run (see Txn); guarded by
  // write_mu_.
  std::unique_ptr<TypedCopies> copies_;
  bool writes_failing_ = false;  // the last write failed; only touched by commit()
  bool resume_refused_ = false;  // RocksDB refused to resume (logged); only touched by commit()
  // The writes of groups that have run: guarded by written_mu_.
  std::mutex written_mu_;
  std::condition_variable written_cv_;  // a group ran, or finished its write
  uint64_t groups_written_ = 0;         // every group up to this number is written (or failed)
  // How many groups may be waiting to be written when the runner starts one.
  // Every read of a group goes through each of their batches, so the chain
  // is kept short; the runner waits for the writer beyond it.
  static constexpr uint64_t kUnwrittenGroups = 4;
  struct unwrittenBatch {
    uint64_t number = 0;
    std::shared_ptr<GroupBatch> batch;
  };
  // The batches of the groups run and not yet written, oldest first, which
  // the next group reads through (and nothing writes any more).
  std::deque<unwrittenBatch> unwritten_;
  // A write failed after its group's copies were published: the copies
  // hold records that were never stored.
  bool copies_stale_ = false;
  // The groups the runner has handed to the writer, in the order they ran;
  // guarded by written_mu_.
  std::deque<appliedGroup> to_write_;
  // The last group whose write failed (or that failed with the one it read
  // through), and its error; only touched by the writer thread.
  uint64_t last_failed_ = 0;
  Status last_failure_ = Ok();
  bool runner_done_ = false;  // the runner has stopped; guarded by written_mu_
  // The updates waiting for the next group; guarded by queue_mu_.
  std::mutex queue_mu_;
  std::condition_variable queue_cv_;  // an update is queued, or the store closes
  std::vector<std::unique_ptr<pendingUpdate>> queue_;
  bool runner_idle_ = false;  // the runner waits for updates
  bool closing_ = false;      // no update is taken any more
  // The updates whose groups are written (or failed), waiting for their
  // answers, in order; guarded by answer_mu_.
  std::mutex answer_mu_;
  std::condition_variable answer_cv_;  // updates to answer, or the writer stops
  std::vector<std::unique_ptr<pendingUpdate>> to_answer_;
  bool answerer_idle_ = false;  // the answering thread waits for updates
  bool writer_done_ = false;    // the writer has stopped
  std::mutex close_mu_;         // one Close at a time
  // Last: they start once everything above exists.
  std::thread runner_;
  std::thread writer_;
  std::thread answerer_;
};

}  // namespace quillfin::state
