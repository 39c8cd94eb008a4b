#include "state/engine.h"

#include <pthread.h>
#include <rocksdb/db.h>
#include <rocksdb/utilities/write_batch_with_index.h>

#include <optional>
#include <string>
#include <utility>

#include "log/log.h"
#include "state/rocks.h"
#include "state/txn_impl.h"

namespace quillfin::state {
namespace {

// The batch's last write of each key, in key order, into `sorted`; false
// (and `sorted` is not to be used) when it holds a kind of write other than
// puts and deletes. Written in key order, each key lands in the write
// buffer next to the one before it instead of being searched for from the
// top, and keys written more than once in a group are written once. The
// batch's index lists every write of a key, oldest first (see GroupBatch),
// so the last of each run of equal keys is the one that counts.
bool sortedWrites(rocksdb::WriteBatchWithIndex& batch, rocksdb::WriteBatch& sorted) {
  std::unique_ptr<rocksdb::WBWIIterator> it(batch.NewIterator());
  std::optional<rocksdb::WriteEntry> pending;
  auto add = [&](const rocksdb::WriteEntry& e) {
    if (e.type == rocksdb::kPutRecord) return sorted.Put(e.key, e.value).ok();
    if (e.type == rocksdb::kDeleteRecord) return sorted.Delete(e.key).ok();
    return false;
  };
  for (it->SeekToFirst(); it->Valid(); it->Next()) {
    const rocksdb::WriteEntry e = it->Entry();
    if (pending && pending->key != e.key && !add(*pending)) return false;
    pending = e;
  }
  if (pending && !add(*pending)) return false;
  return it->status().ok();
}

// A failed write as answered to clients: what went wrong, without the file
// names RocksDB puts in its messages.
Error writeError(const rocksdb::Status& s) {
  if (s.IsNoSpace()) return Error::WriteFailed("store write failed: no space left on device");
  std::string text = s.ToString();
  return Error::WriteFailed("store write failed: " + text.substr(0, text.find(':')));
}

// Waits under `lock` until `queue` holds something or `stop` is set,
// with `idle` set meanwhile (so that whoever queues notifies only a waiting
// thread), then takes everything queued into `out` (empty before). False
// once `stop` is set and nothing is left: what was queued before is still
// taken.
template <class T>
bool takeQueued(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                std::vector<T>& queue, bool& idle, const bool& stop, std::vector<T>& out) {
  if (queue.empty()) {
    if (stop) return false;
    idle = true;
    cv.wait(lock, [&] { return !queue.empty() || stop; });
    idle = false;
    if (queue.empty()) return false;
  }
  out.swap(queue);
  return true;
}

}  // namespace

Engine::Engine(rocksdb::DB* db, bool in_memory, const HistoryPlacer& place, WrittenHook written)
    : db_(db),
      in_memory_(in_memory),
      place_(place),
      written_(std::move(written)),
      copies_(std::make_unique<TypedCopies>()),
      runner_([this] { runGroups(); }),
      writer_([this] { writeGroups(); }),
      answerer_([this] { answerGroups(); }) {}

Engine::~Engine() { Close(); }

void Engine::Close() {
  std::lock_guard<std::mutex> closing(close_mu_);
  {
    // Updates queued before this are still run and written; later ones fail.
    std::lock_guard<std::mutex> queued(queue_mu_);
    closing_ = true;
    queue_cv_.notify_all();
  }
  if (runner_.joinable()) runner_.join();
  if (writer_.joinable()) writer_.join();
  if (answerer_.joinable()) answerer_.join();
}

Status Engine::Update(const std::function<Status(Txn&)>& fn) {
  struct waiter {
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
    Status result = Ok();
  };
  waiter w;
  UpdateLater([&fn](Txn& txn) { return fn(txn); },
              [&w](const Status& result) {
                // Under the lock: the waiter cannot return (and take `w`
                // with it) before this is done with it.
                std::lock_guard<std::mutex> lock(w.mu);
                w.result = result;
                w.done = true;
                w.cv.notify_one();
              });
  std::unique_lock<std::mutex> lock(w.mu);
  w.cv.wait(lock, [&] { return w.done; });
  return w.result;
}

void Engine::UpdateLater(std::function<Status(Txn&)> fn, std::function<void(const Status&)> done) {
  auto update = std::make_unique<pendingUpdate>();
  update->fn = std::move(fn);
  update->done = std::move(done);
  std::unique_lock<std::mutex> lock(queue_mu_);
  if (closing_) {
    lock.unlock();
    update->done(Fail("database is closed"));
    return;
  }
  queue_.push_back(std::move(update));
  if (runner_idle_) queue_cv_.notify_one();
}

void Engine::runGroups() {
  // Named, so that profilers and thread listings tell the store's threads apart.
  pthread_setname_np(pthread_self(), "store-runner");
  std::unique_lock<std::mutex> lock(queue_mu_);
  for (;;) {
    std::vector<std::unique_ptr<pendingUpdate>> group;
    if (!takeQueued(lock, queue_cv_, queue_, runner_idle_, closing_, group)) break;
    lock.unlock();
    appliedGroup applied = applyGroup(std::move(group));
    {
      std::lock_guard<std::mutex> written(written_mu_);
      if (applied.batch) unwritten_.push_back({applied.number, applied.batch});
      to_write_.push_back(std::move(applied));
      written_cv_.notify_all();
    }
    lock.lock();
  }
  std::lock_guard<std::mutex> written(written_mu_);
  runner_done_ = true;
  written_cv_.notify_all();
}

void Engine::writeGroups() {
  pthread_setname_np(pthread_self(), "store-writer");
  for (;;) {
    std::optional<appliedGroup> next;
    {
      std::unique_lock<std::mutex> written(written_mu_);
      written_cv_.wait(written, [&] { return !to_write_.empty() || runner_done_; });
      if (to_write_.empty()) {
        std::lock_guard<std::mutex> answers(answer_mu_);
        writer_done_ = true;
        answer_cv_.notify_one();
        return;
      }
      next = std::move(to_write_.front());
      to_write_.pop_front();
    }
    writeGroup(*next);
    std::lock_guard<std::mutex> answers(answer_mu_);
    for (std::unique_ptr<pendingUpdate>& p : next->group) to_answer_.push_back(std::move(p));
    if (answerer_idle_) answer_cv_.notify_one();
  }
}

void Engine::answerGroups() {
  pthread_setname_np(pthread_self(), "store-answers");
  std::vector<std::unique_ptr<pendingUpdate>> answering;
  std::unique_lock<std::mutex> lock(answer_mu_);
  while (takeQueued(lock, answer_cv_, to_answer_, answerer_idle_, writer_done_, answering)) {
    lock.unlock();
    for (const std::unique_ptr<pendingUpdate>& p : answering) {
      try {
        p->done(p->result);
      } catch (...) {
        // A caller's answer that throws (out of memory) must not keep the
        // others from theirs.
      }
    }
    // The updates (and what their fns hold) go outside the lock.
    answering.clear();
    lock.lock();
  }
}

Engine::appliedGroup Engine::applyGroup(std::vector<std::unique_ptr<pendingUpdate>> updates) {
  std::lock_guard<std::mutex> lock(write_mu_);
  appliedGroup applied;
  applied.number = ++groups_run_;
  applied.group = std::move(updates);
  const std::vector<std::unique_ptr<pendingUpdate>>& group = applied.group;
  // The groups not written yet are read through their batches.
  std::vector<std::shared_ptr<GroupBatch>> below;
  {
    std::unique_lock<std::mutex> written(written_mu_);
    written_cv_.wait(written,
                     [&] { return applied.number - 1 - groups_written_ <= kUnwrittenGroups; });
    for (const unwrittenBatch& u : unwritten_) below.push_back(u.batch);
    if (!unwritten_.empty()) applied.reads_from = unwritten_.front().number;
    if (copies_stale_) {
      copies_->Clear();
      copies_stale_ = false;
    }
  }
  auto failAll = [&](const auto& which, const Status& s) {
    for (const auto& p : which) p->result = s;
  };
  Txn txn(std::make_unique<Txn::Impl>(db_, copies_.get(), place_, std::move(below)));
  Txn::Impl& impl = *txn.impl_;
  std::vector<pendingUpdate*> succeeded;
  for (const std::unique_ptr<pendingUpdate>& p : group) {
    impl.SetSavePoint();
    Status s = Fail("update failed: exception");
    try {
      s = p->fn(txn);
      // Virtual operations no stored transaction claimed are the update's
      // own.
      if (s) s = txn.appendHeldVirtualOps(nullptr);
    } catch (...) {
      // Only a fault of ours throws here (out of memory); the other updates
      // of the group must still get their answer.
    }
    if (s) {
      rocksdb::Status popped = impl.PopSavePoint();
      if (popped.ok()) {
        succeeded.push_back(p.get());
        continue;
      }
      s = Fail(storeError(popped));
    }
    txn.dropHeldVirtualOps();
    rocksdb::Status rolled = impl.RollbackToSavePoint();
    p->result = s;
    if (!rolled.ok()) {
      // The batch can no longer be trusted: nothing of the group is written.
      for (const std::unique_ptr<pendingUpdate>& q : group) {
        if (q->result) q->result = Fail(storeError(rolled));
      }
      succeeded.clear();
      break;
    }
  }
  if (!succeeded.empty()) {
    if (Status deferred = txn.writeDeferredAccounts(); !deferred) {
      // Only a fault of the record writer gets here: nothing of the group
      // is written rather than a record that does not read back.
      log::Error("group of updates not written: {}", deferred.error().message());
      failAll(succeeded, deferred);
      succeeded.clear();
    }
  }
  if (succeeded.empty()) return applied;
  // From here on the group's copies are what the next group starts from,
  // and its batch is what the next groups read through until it is written.
  impl.Publish();
  applied.succeeded = std::move(succeeded);
  applied.batch = impl.batch;
  return applied;
}

void Engine::writeGroup(appliedGroup& applied) {
  Status result = Ok();
  if (applied.batch) {
    if (applied.reads_from != 0 && applied.reads_from <= last_failed_) {
      // It read through the batch of a group that was not written (every
      // group from reads_from on was unwritten when it ran).
      result = last_failure_;
    } else {
      rocksdb::WriteBatch sorted;
      result =
          commit(sortedWrites(*applied.batch, sorted) ? &sorted : applied.batch->GetWriteBatch());
      // Before the group's callers are answered, and only once it is stored.
      if (result) written_(*applied.batch);
    }
    if (!result) {
      last_failed_ = applied.number;
      last_failure_ = result;
    }
    for (pendingUpdate* p : applied.succeeded) p->result = result;
  }
  std::lock_guard<std::mutex> written(written_mu_);
  groups_written_ = applied.number;
  if (applied.batch) {
    // Groups are written in the order they ran: this one is the oldest
    // unwritten.
    if (!unwritten_.empty() && unwritten_.front().number == applied.number) unwritten_.pop_front();
    // The group's copies were published before its write: they now hold
    // records the store does not.
    if (!result) copies_stale_ = true;
  }
  written_cv_.notify_all();
}

Status Engine::commit(rocksdb::WriteBatch* batch) {
  rocksdb::WriteOptions options;
  // An in-memory store is gone at exit anyway: a write-ahead log would only
  // cost time.
  options.disableWAL = in_memory_;
  // After a failed write RocksDB refuses every write until it resumes. From
  // a full disk it resumes by itself once there is room again (its own
  // recovery is then in progress and Resume() is busy); other errors need
  // asking, which is cheap when there is nothing to resume from.
  if (writes_failing_) {
    // Busy or out of space: its own recovery from a full disk is under way
    // or waits for room.
    rocksdb::Status resumed = db_->Resume();
    if (!resumed.ok() && !resumed.IsBusy() && !resumed.IsNoSpace() && !resume_refused_) {
      resume_refused_ = true;
      log::Error(
          "store cannot resume writing after: {}; writes fail until it is opened again "
          "(restart the node; what was stored before is kept)",
          resumed.ToString());
    }
  }
  rocksdb::Status ws = db_->Write(options, batch);
  if (!ws.ok()) {
    if (!writes_failing_) log::Error("store writes are failing: {}", ws.ToString());
    writes_failing_ = true;
    return Fail(writeError(ws));
  }
  if (writes_failing_) log::Info("store writes work again");
  writes_failing_ = false;
  resume_refused_ = false;
  return Ok();
}

}  // namespace quillfin::state
