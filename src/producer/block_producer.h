// The block producer: moves the mock chain head forward by one block every
// interval (state::kBlockInterval, 3 seconds, unless the node was started
// with another) while the server runs; an interval of 0 produces nothing.
//
// Runs on the server's io_context (an Asio steady timer). The first step runs
// one interval after Start(); when a step runs late, missed ticks are dropped
// rather than queued. Each step is chain::AdvanceChain by one block (the head
// and what falls due in the block), so it never undoes a concurrent head move
// (debug generation, another step).
//
// Thread safety: Start() once. Produce() is what the timer runs; a caller
// of its own (a test) must not run it while the io_context runs.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>

#include "state/head.h"
#include "state/state.h"

namespace quillfin::producer {

class BlockProducer {
 public:
  BlockProducer(boost::asio::io_context& ioc, state::State& state,
                std::chrono::seconds interval = state::kBlockInterval);

  void Start();

  // One step (chain::AdvanceChain by one block) as the timer runs it: a
  // store failure skips the step and is logged at error level once
  // per streak of failing steps ("block production failed: <cause>"), and
  // the first step that works again is logged at info level.
  void Produce();

 private:
  void schedule();

  boost::asio::steady_timer timer_;
  state::State& state_;
  const std::chrono::seconds interval_;
  std::chrono::steady_clock::time_point next_;
  bool failing_ = false;  // the last step failed
};

}  // namespace quillfin::producer
