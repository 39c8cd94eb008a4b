// Recurrent transfers: the first execution in the block of the operation,
// the next ones a recurrence apart, failures counted and the transfer
// removed after its last execution or ten failures in a row, updates and
// removals, pair ids, and the refusals in the chain's texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chain/recurrent_transfer_mutators.h"
#include "money_harness.h"
#include "state/money_requests.h"

namespace quillfin::chain {
namespace {

constexpr uint32_t kDay = 28800;  // blocks

std::string recurrent(const char* amount, int recurrence, int executions, int pair_id = -1,
                      const char* memo = "rent") {
  std::string ext = pair_id < 0 ? "[]"
                                : R"([{"type":"recurrent_transfer_pair_id","value":{"pair_id":)" +
                                      std::to_string(pair_id) + "}}]";
  return R"(["recurrent_transfer",{"from":"alice","to":"bob","amount":")" + std::string(amount) +
         R"(","memo":")" + memo + R"(","recurrence":)" + std::to_string(recurrence) +
         R"(,"executions":)" + std::to_string(executions) + R"(,"extensions":)" + ext + "}]";
}

class RecurrentTransfersTest : public quillfin::testing::MoneyTest {
 protected:
  std::string Hbd(const std::string& name) {
    Result<state::AccountData> a = h_.st().GetAccount(name);
    return a ? a->hbd_balance.Text() : "<none>";
  }

  std::vector<state::RecurrentTransferData> Of(const std::string& from) {
    Result<std::vector<state::RecurrentTransferData>> all =
        state::RecurrentTransfersOf(h_.st(), from);
    EXPECT_TRUE(all.has_value());
    return all ? *all : std::vector<state::RecurrentTransferData>{};
  }
};

TEST_F(RecurrentTransfersTest, ExecutesAtOnceThenEveryRecurrenceUntilDone) {
  const uint32_t head = h_.Head().head_block_number;
  Take(recurrent("10.000 HBD", 24, 3));
  ASSERT_EQ(Of("alice").size(), 1u);
  EXPECT_NE(h_.Call("database_api.find_accounts", R"({"accounts":["alice"]})")
                .find(R"("open_recurrent_transfers":1,)"),
            std::string::npos);
  EXPECT_EQ(Of("alice")[0].trigger_date, "2027-01-01T00:00:00");
  Advance(1);  // the block of the operation
  EXPECT_EQ(Hbd("alice"), "90.000 HBD");
  EXPECT_EQ(Hbd("bob"), "60.000 HBD");
  auto fill = [](int remaining) {
    return std::vector<std::string>{
        R"(["fill_recurrent_transfer",{"from":"alice","to":"bob","amount":"10.000 HBD",)"
        R"("memo":"rent","remaining_executions":)" +
        std::to_string(remaining) + "}]"};
  };
  EXPECT_EQ(VirtualOps(head + 1), fill(2));
  EXPECT_EQ(h_.Call("condenser_api.find_recurrent_transfers", R"(["alice"])"),
            R"([{"id":0,"trigger_date":"2027-01-02T00:00:00","from":"alice","to":"bob",)"
            R"("amount":"10.000 HBD","memo":"rent","recurrence":24,"consecutive_failures":0,)"
            R"("remaining_executions":2,"pair_id":0}])");
  Advance(2 * kDay + 10);
  EXPECT_EQ(VirtualOps(head + kDay), fill(1));
  EXPECT_EQ(VirtualOps(head + 2 * kDay), fill(0));
  EXPECT_EQ(Hbd("bob"), "80.000 HBD");
  EXPECT_TRUE(Of("alice").empty());
  EXPECT_EQ(h_.st().GetAccount("alice")->open_recurrent_transfers, std::nullopt);
  Advance(kDay);
  EXPECT_EQ(Hbd("bob"), "80.000 HBD");
}

// A transfer alice cannot pay fails, spending an execution each time; ten
// failures in a row remove it, and a payment between them starts the count
// again.
TEST_F(RecurrentTransfersTest, FailuresAreCountedAndTheTenthInARowRemovesIt) {
  const uint32_t head = h_.Head().head_block_number;
  Take(recurrent("150.000 HBD", 24, 30));
  Advance(1);
  EXPECT_EQ(VirtualOps(head + 1),
            std::vector<std::string>{
                R"(["failed_recurrent_transfer",{"from":"alice","to":"bob","amount":"150.000 HBD",)"
                R"("memo":"rent","consecutive_failures":1,"remaining_executions":29,)"
                R"("deleted":false}])"});
  Advance(3 * kDay);
  EXPECT_EQ(Of("alice")[0].consecutive_failures, 4u);
  // Enough HBD for one payment: the count starts again.
  Take(R"(["transfer",{"from":"bob","to":"alice","amount":"50.000 HBD","memo":""}])");
  Advance(kDay);
  EXPECT_EQ(Hbd("alice"), "0.000 HBD");
  EXPECT_EQ(Of("alice")[0].consecutive_failures, 0u);
  EXPECT_EQ(Of("alice")[0].remaining_executions, 25u);
  Advance(9 * kDay);
  EXPECT_EQ(Of("alice")[0].consecutive_failures, 9u);
  Advance(kDay);
  EXPECT_TRUE(Of("alice").empty());
  EXPECT_EQ(h_.st().GetAccount("alice")->open_recurrent_transfers, std::nullopt);
  const std::vector<std::string> last = VirtualOps(head + 14 * kDay);
  ASSERT_EQ(last.size(), 1u);
  EXPECT_NE(last[0].find(R"("consecutive_failures":10,"remaining_executions":15,"deleted":true)"),
            std::string::npos)
      << last[0];
}

// An update keeps the schedule unless the recurrence changes, which moves
// the next execution a new recurrence from now; amount 0 removes it. Pair
// ids keep two transfers to one recipient apart.
TEST_F(RecurrentTransfersTest, UpdatesRemovalsAndPairIds) {
  Take(recurrent("1.000 HBD", 24, 5));
  Take(recurrent("2.000 HBD", 48, 5, 1));
  Advance(1);
  EXPECT_EQ(Hbd("bob"), "53.000 HBD");
  ASSERT_EQ(Of("alice").size(), 2u);
  Take(recurrent("3.000 HBD", 24, 10, -1, "more"));
  std::vector<state::RecurrentTransferData> now = Of("alice");
  EXPECT_EQ(now[0].amount, "3.000 HBD");
  EXPECT_EQ(now[0].remaining_executions, 10u);
  EXPECT_EQ(now[0].trigger_date, "2027-01-02T00:00:00");
  Take(recurrent("3.000 HBD", 72, 10, 1));
  EXPECT_EQ(Of("alice")[1].trigger_date, "2027-01-04T00:00:03");
  Take(recurrent("0.000 HBD", 24, 2, 1));
  now = Of("alice");
  ASSERT_EQ(now.size(), 1u);
  EXPECT_EQ(now[0].pair_id, 0u);
  EXPECT_EQ(h_.st().GetAccount("alice")->open_recurrent_transfers, 1u);
  EXPECT_NE(h_.Call("database_api.find_recurrent_transfers", R"({"from":"alice"})")
                .find(R"("amount":{"amount":"3000","precision":3,"nai":"@@000000013"})"),
            std::string::npos);
}

TEST_F(RecurrentTransfersTest, RefusalsInTheChainsTexts) {
  Take(recurrent("1.000 HBD", 24, 5));
  auto body = [](const char* to, const char* amount, uint16_t recurrence, uint16_t executions,
                 uint8_t pair) {
    crypto::RecurrentTransferBody op{"alice", to, {amount}, "", recurrence, executions, {}};
    if (pair > 0) {
      op.extensions.push_back({0, crypto::RecurrentTransferPairId{pair}});
    }
    return op;
  };
  struct Case {
    const char* what;
    crypto::RecurrentTransferBody op;
    const char* refusal;
  };
  const Case cases[] = {
      {"a recipient that does not exist", body("nobody", "1.000 HBD", 24, 2, 0),
       "Account nobody doesn't exist"},
      {"more than the balance for the first transfer", body("bob", "100.001 HBD", 24, 2, 0),
       "Account does not have enough tokens for the first transfer, has 100.000 HBD needs "
       "100.001 HBD"},
      {"a new one of 0", body("bob", "0.000 HBD", 24, 2, 3),
       "Cannot create a recurrent transfer with 0 amount"},
      {"longer than two years", body("bob", "1.000 HIVE", 24, 732, 4),
       "Cannot set a transfer that would last for longer than 730 days"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Status s = validateRecurrentTransfer(h_.st(), c.op);
    ASSERT_FALSE(s.has_value());
    EXPECT_EQ(s.error().message(), c.refusal);
  }
  EXPECT_TRUE(
      validateRecurrentTransfer(h_.st(), body("bob", "1.000 HIVE", 24, 731, 4)).has_value());
  EXPECT_TRUE(validateRecurrentTransfer(h_.st(), body("bob", "0.000 HBD", 24, 2, 0)).has_value());
  // 255 open transfers are the most one account may have; the next is
  // refused, a change of an open one is not.
  for (int pair = 1; pair < 255; ++pair) {
    Take(recurrent("0.001 HIVE", 24, 2, pair));
  }
  ASSERT_EQ(Of("alice").size(), kMaxOpenRecurrentTransfers);
  Status full = validateRecurrentTransfer(h_.st(), body("initminer", "1.000 HIVE", 24, 2, 0));
  ASSERT_FALSE(full.has_value());
  EXPECT_EQ(full.error().message(), "Account can't have more than 255 recurrent transfers");
  EXPECT_TRUE(validateRecurrentTransfer(h_.st(), body("bob", "2.000 HBD", 24, 2, 7)).has_value());
}

}  // namespace
}  // namespace quillfin::chain
