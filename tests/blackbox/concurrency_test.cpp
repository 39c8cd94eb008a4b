// The real server under clients that call at once: every answer arrives whole,
// writes are neither lost nor doubled, and the process ends cleanly. Under
// ThreadSanitizer (`make tsan`) the server stops at its first race report, so
// this test also shows that its io threads, the block producer and the store
// share their data safely.
//
// The calls are unsigned: the server runs permissive, as by default.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "server_fixture.h"

namespace quillfin::testing {
namespace {

std::string transfer(const std::string& from, const std::string& to, const std::string& memo) {
  return R"([{"ref_block_num":1,"ref_block_prefix":2,"expiration":"2030-01-01T00:00:00",)"
         R"("operations":[["transfer",{"from":")" +
         from + R"(","to":")" + to + R"(","amount":"1.000 HIVE","memo":")" + memo +
         R"("}]],"extensions":[],"signatures":[]}])";
}

std::string balance(const Server& s, const std::string& name) {
  json::Value answer = s.Call("condenser_api.get_accounts", R"([[")" + name + R"("]])");
  const json::Value* result = answer.Find("result");
  if (result == nullptr || result->items().size() != 1) return "<no account>";
  return result->items()[0].Find("balance")->as_string();
}

TEST(ConcurrentClients, MixedCallsLoseNothing) {
  constexpr int kClients = 8;
  constexpr int kRounds = 15;
  Server s;
  ASSERT_TRUE(s.running());
  const std::string alice_before = balance(s, "alice");
  const std::string bob_before = balance(s, "bob");
  ASSERT_EQ(alice_before, "500.000 HIVE");
  ASSERT_EQ(bob_before, "250.000 HIVE");

  // Even clients send alice to bob, odd ones bob to alice, one HIVE each, so
  // both balances end where they started; between transfers every client
  // reads accounts and the head and moves the head by one block.
  std::atomic<int> accepted{0};
  std::atomic<int> bad{0};
  std::vector<std::string> first_bad(kClients);
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back([&, c] {
      const bool even = c % 2 == 0;
      auto check = [&](const std::string& method, const std::string& answer) {
        if (!answer.starts_with("<")) return true;
        if (first_bad[c].empty()) first_bad[c] = method + ": " + answer;
        ++bad;
        return false;
      };
      for (int r = 0; r < kRounds; ++r) {
        const std::string memo = "c" + std::to_string(c) + "r" + std::to_string(r);
        std::string receipt =
            s.Result("condenser_api.broadcast_transaction",
                     transfer(even ? "alice" : "bob", even ? "bob" : "alice", memo));
        if (check("broadcast", receipt)) ++accepted;
        check("get_accounts", s.Result("condenser_api.get_accounts", R"([["alice","bob"]])"));
        check("get_dynamic_global_properties",
              s.Result("condenser_api.get_dynamic_global_properties", "[]"));
        check("debug_generate_blocks", s.Result("debug_node_api.debug_generate_blocks", "[1]"));
        check("get_block", s.Result("block_api.get_block", "[100000001]"));
      }
    });
  }
  for (std::thread& t : clients) t.join();

  for (const std::string& b : first_bad) EXPECT_TRUE(b.empty()) << b;
  EXPECT_EQ(bad, 0);
  EXPECT_EQ(accepted, kClients * kRounds);
  EXPECT_EQ(balance(s, "alice"), alice_before);
  EXPECT_EQ(balance(s, "bob"), bob_before);
  // Each generation moved the head by one block; the producer may have added
  // some of its own meanwhile.
  json::Value props = s.Call("condenser_api.get_dynamic_global_properties", "[]");
  ASSERT_NE(props.Find("result"), nullptr);
  EXPECT_GE(props.Find("result")->Find("head_block_number")->as_uint64().value_or(0),
            100000000u + kClients * kRounds);

  // Still running, and it ends by the signal as always (a sanitizer that
  // found a fault would have ended it with an exit status of its own).
  int status = s.Stop(SIGTERM);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "wait status " << status;
}

}  // namespace
}  // namespace quillfin::testing
