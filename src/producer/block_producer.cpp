#include "producer/block_producer.h"

#include "chain/timed_effects.h"
#include "log/log.h"

namespace quillfin::producer {

BlockProducer::BlockProducer(boost::asio::io_context& ioc, state::State& state,
                             std::chrono::seconds interval)
    : timer_(ioc), state_(state), interval_(interval) {}

void BlockProducer::Start() {
  if (interval_.count() <= 0) return;
  next_ = std::chrono::steady_clock::now() + interval_;
  schedule();
}

void BlockProducer::schedule() {
  timer_.expires_at(next_);
  timer_.async_wait([this](const boost::system::error_code& ec) {
    if (ec) return;
    Produce();
    // Keep the grid; ticks missed while a step ran late are dropped.
    auto now = std::chrono::steady_clock::now();
    next_ += interval_;
    while (next_ <= now) next_ += interval_;
    schedule();
  });
}

void BlockProducer::Produce() {
  Result<uint32_t> head = chain::AdvanceChain(state_, 1);
  if (!head) {
    if (!failing_) log::Error("block production failed: {}", head.error().message());
    failing_ = true;
    return;
  }
  if (failing_) log::Info("block production resumed");
  failing_ = false;
}

}  // namespace quillfin::producer
