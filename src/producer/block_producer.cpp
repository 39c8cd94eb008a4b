#include "producer/block_producer.h"

#include "base/timetext.h"
#include "log/log.h"

namespace quillfin::producer {

BlockProducer::BlockProducer(boost::asio::io_context& ioc, state::State& state)
    : timer_(ioc), state_(state) {}

void BlockProducer::Start() {
  next_ = std::chrono::steady_clock::now() + kBlockInterval;
  schedule();
}

void BlockProducer::schedule() {
  timer_.expires_at(next_);
  timer_.async_wait([this](const boost::system::error_code& ec) {
    if (ec) return;
    Produce();
    // Keep the 3 s grid; ticks missed while a step ran late are dropped.
    auto now = std::chrono::steady_clock::now();
    next_ += kBlockInterval;
    while (next_ <= now) next_ += kBlockInterval;
    schedule();
  });
}

void BlockProducer::Produce() {
  Status s = TryStep(state_);
  if (!s) {
    if (!failing_) log::Error("block production failed: {}", s.error().message());
    failing_ = true;
    return;
  }
  if (failing_) log::Info("block production resumed");
  failing_ = false;
}

void BlockProducer::Step(state::State& state) { std::ignore = TryStep(state); }

Status BlockProducer::TryStep(state::State& state) {
  return state.Update([](state::Txn& txn) -> Status {
    Result<state::DynamicProperties> props = txn.GetDynamicProperties();
    if (!props) return Fail(props.error());
    uint32_t head = props->head_block_number + 1;
    props->head_block_number = head;
    props->last_irreversible_block_num = head - 10;
    props->time = NowTimeText();
    props->head_block_id = state::BlockID(head);
    return txn.SaveDynamicProperties(*props);
  });
}

}  // namespace quillfin::producer
