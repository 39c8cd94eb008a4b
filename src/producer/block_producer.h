// The block producer: moves the mock chain head forward by one block every
// 3 seconds while the server runs.
//
// Runs on the server's io_context (an Asio steady timer). The first step runs
// 3 seconds after Start(); when a step runs late, missed ticks are dropped
// rather than queued. Each step is one atomic State update, so it never undoes
// a concurrent head move (debug generation, another step).
//
// Thread safety: Start() once; Step() may be called from any thread.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>

#include "state/state.h"

namespace quillfin::producer {

inline constexpr std::chrono::seconds kBlockInterval{3};

class BlockProducer {
 public:
  BlockProducer(boost::asio::io_context& ioc, state::State& state);

  void Start();

  // One step: head + 1, last irreversible = new head - 10, time now, id
  // BlockID(new head). A store failure skips the step silently.
  static void Step(state::State& state);
  // The same, returning the store failure that skipped the step.
  [[nodiscard]] static Status TryStep(state::State& state);

  // One step as the timer runs it: a failure is logged at error level once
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
