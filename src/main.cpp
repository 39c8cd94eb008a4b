// The entry: command line, start-up banner and key listing, block producer,
// serving (the root handler of gateway/ behind the HTTP server), and an
// orderly stop on SIGINT/SIGTERM.
#include <algorithm>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <csignal>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <vector>

#include "base/cpus.h"
#include "base/memory.h"
#include "base/timetext.h"
#include "chain/history_placement.h"
#include "cli/flags.h"
#include "gateway/root_handler.h"
#include "http/server.h"
#include "log/log.h"
#include "producer/block_producer.h"
#include "rpc/endpoint.h"
#include "rpc/known_methods.h"
#include "state/genesis.h"
#include "state/head.h"
#include "state/snapshots.h"
#include "state/state.h"
#include "state/state_file.h"

namespace {

using namespace quillfin;

constexpr char kSeparator[] = "=====================================================";

void printLine(const std::string& line) {
  std::fputs(line.c_str(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void printSeededAccounts(const state::State& st) {
  printLine("\U0001F511 Seeded Accounts & Rotating Key Pairs:");
  for (std::string_view name : st.SeededNames()) {
    Result<state::AccountData> account = st.GetAccount(name);
    if (!account) continue;
    printLine("  \U0001F464 @" + account->name);
    printLine("     \U0001F511 Active  - Pub: " +
              state::RoleKey(*account, state::AuthorityRole::kActive));
    printLine("                - WIF: " + account->active_private_key);
    printLine("     \U0001F511 Posting - Pub: " +
              state::RoleKey(*account, state::AuthorityRole::kPosting));
    printLine("                - WIF: " + account->posting_private_key);
  }
}

// Runs `c` until it is stopped. Connections and the producer catch their own
// failures; anything that still escapes a completion is logged and the
// thread carries on with the next one.
void runUntilStopped(boost::asio::io_context& c) {
  for (;;) {
    try {
      c.run();
      return;
    } catch (const std::exception& e) {
      log::Error("io thread: uncaught exception: {}", e.what());
    } catch (...) {
      log::Error("io thread: uncaught exception");
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  ConfigureAllocator();
  // The catalogue is built when the program loads, before anything else.
  (void)rpc::catalogue();

  std::vector<std::string> args(argv + 1, argv + argc);
  cli::ParseOutcome parsed = cli::ParseCommandLine(argv[0], args);
  if (parsed.kind != cli::ParseOutcome::Kind::kRun) {
    std::fputs(parsed.diagnostics.c_str(), stderr);
    return parsed.exit_status;
  }
  const cli::Options& options = parsed.options;
  log::Init();

  printLine(kSeparator);
  printLine("     \U0001F6F8 QUILLFIN - HIVE MOCK BLOCKCHAIN SERVER \U0001F6F8");
  printLine(kSeparator);

  state::SeedOptions seeding;
  seeding.keys_seed = options.keys_seed;
  if (!options.genesis.empty()) {
    Result<state::Genesis> genesis = state::ReadGenesisFile(options.genesis);
    if (!genesis) {
      log::Fatal("Fatal: {}", genesis.error().message());
      return 1;
    }
    seeding.genesis = std::move(*genesis);
  }
  Result<std::unique_ptr<state::State>> opened =
      state::State::NewState(options.db, options.reset, chain::PlaceInHistories, nullptr, seeding);
  if (!opened) {
    log::Fatal("Fatal: failed to initialize state manager: {}", opened.error().message());
    return 1;
  }
  std::unique_ptr<state::State> st = std::move(*opened);
  // A store made earlier goes on from the wall clock when that is later.
  if (Status resumed = state::ResumeClock(*st, NowUnix()); !resumed) {
    log::Fatal("Fatal: failed to set the chain's clock: {}", resumed.error().message());
    return 1;
  }
  if (!options.db.empty()) {
    log::Info("State Manager: Persistent Mode (Directory: {})", options.db);
    if (options.reset) log::Info("State Manager: Wiped and reset database directory");
  } else {
    log::Info("State Manager: Ephemeral Mode (In-Memory)");
  }
  if (options.debug) {
    log::SetLevel(log::Level::kDebug);
    log::Info("Logging: Debug Mode Enabled (Verbose RPC logs)");
  }

  if (!options.load_state.empty()) {
    Result<std::vector<state::KeyValue>> entries = state::ReadStateFile(options.load_state);
    Status loaded = Ok();
    if (!entries) {
      loaded = Fail(entries.error());
    } else {
      loaded = st->snapshots().Replace(*entries);
    }
    if (!loaded) {
      log::Fatal("Fatal: failed to load the state file: {}", loaded.error().message());
      std::ignore = st->Close();
      return 1;
    }
    // The loaded chain is the start that test_api.reset returns to.
    st->snapshots().MarkStart();
    log::Info("State Manager: Loaded {} entries from {}", entries->size(), options.load_state);
  }

  printSeededAccounts(*st);
  printLine(kSeparator);

  // One io_context per CPU this process may use (its affinity mask and its
  // cgroup's quota), each run by one thread; the first also runs the block
  // producer and the signal handling.
  unsigned n = UsableCpus();
  log::Debug("Server: {} io threads", n);
  log::Debug("Server: open file limit {}", http::RaiseOpenFileLimit());
  std::vector<std::unique_ptr<boost::asio::io_context>> contexts;
  std::vector<boost::asio::io_context*> pool;
  for (unsigned i = 0; i < n; ++i) {
    contexts.push_back(std::make_unique<boost::asio::io_context>(1));
    pool.push_back(contexts.back().get());
  }
  boost::asio::io_context& ioc = *pool.front();
  producer::BlockProducer producer(ioc, *st, std::chrono::seconds(options.block_time));
  producer.Start();
  if (options.block_time > 0) {
    log::Info("Block Generator: Active (producing mock blocks every {}s)", options.block_time);
  } else {
    log::Info("Block Generator: On demand (test_api.mine, debug generation)");
  }
  if (options.instant_blocks) {
    log::Info("Block Generator: Instant (a block for each accepted transaction)");
  }

  rpc::RPCHandler handler(*st, options.strict);
  handler.testControls().instant_blocks = options.instant_blocks;
  handler.testControls().keys_seed = options.keys_seed;
  handler.initRoutes();

  // Broadcasts are answered once the store has written them, without
  // keeping an io thread waiting meanwhile.
  http::Server server(
      pool, http::DeferringHandler(gateway::RootHandler(handler, *st, {options.db, options.port})));

  log::Info("Server: Listening on http://localhost:{}", options.port);
  printLine(kSeparator);

  if (Status listening = server.Listen(options.port); !listening) {
    log::Fatal("Fatal: HTTP server error: {}", listening.error().message());
    std::ignore = st->Close();
    return 1;
  }

  // Whatever big work freed (a long listing, a burst of broadcasts) goes
  // back to the system within a few seconds, not only after large requests.
  boost::asio::steady_timer trim_timer(ioc);
  std::function<void()> trim_soon = [&] {
    trim_timer.expires_after(std::chrono::seconds(10));
    trim_timer.async_wait([&](const boost::system::error_code& ec) {
      if (ec) return;
      ReturnFreeMemory();
      trim_soon();
    });
  };
  trim_soon();

  int stop_signal = 0;
  boost::asio::signal_set signals(ioc, SIGINT, SIGTERM);
  signals.async_wait([&](const boost::system::error_code& ec, int signo) {
    if (ec) return;
    stop_signal = signo;
    for (boost::asio::io_context* c : pool) c->stop();
  });

  std::vector<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>>
      keep_running;
  for (boost::asio::io_context* c : pool) keep_running.push_back(boost::asio::make_work_guard(*c));
  std::vector<std::thread> threads;
  threads.reserve(n - 1);
  for (unsigned i = 1; i < n; ++i) threads.emplace_back([c = pool[i]] { runUntilStopped(*c); });
  runUntilStopped(ioc);
  for (std::thread& t : threads) t.join();

  // Committed data of a directory store must be found at the next start.
  std::ignore = st->Close();
  if (stop_signal != 0) {
    // End the way the signal itself would have, so the exit status is the
    // platform's.
    std::signal(stop_signal, SIG_DFL);
    std::raise(stop_signal);
  }
  return 0;
}
