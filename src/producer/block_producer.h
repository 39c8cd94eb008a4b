// The block producer: moves the mock chain head forward by one block every
// 3 seconds (state::kBlockInterval) while the server runs.
//
// Runs on the server's io_context (an Asio steady timer). The first step runs
// 3 seconds after Start(); when a step runs late, missed ticks are dropped
// rather than queued. Each step is state::AdvanceHead by one block, so it
// never undoes a concurrent head move (debug generation, another step).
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
  BlockProducer(boost::asio::io_context& ioc, state::State& state);

  void Start();

  // One step (state::AdvanceHead by one block) as the timer runs it: a
  // store failure skips the step and is logged at error level once
  // per streak of failing steps ("block production failed: <cause>"), and
  // the first step that works again is logged at info level.
  void Produce();

 private:
  void schedule();

  boost::asio::steady_timer timer_;
  state::State& state_;
  std::chrono::steady_clock::time_point next_;
  bool failing_ = false;  // the last step failed
};

}  // namespace quillfin::producer
