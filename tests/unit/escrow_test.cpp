// Escrow: money held from the transfer on, the fee paid to the agent when
// both approve, everything returned on a rejection or when the ratification
// deadline passes unapproved, disputes and the chain's release rules before
// and after the expiration, and the refusals in the chain's texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chain/escrow_mutators.h"
#include "money_harness.h"
#include "state/money_requests.h"

namespace quillfin::chain {
namespace {

constexpr uint32_t kDay = 28800;  // blocks

// alice holds 10 HBD and 5 HIVE for bob, initminer the agent for a 1 HIVE
// fee; bob and initminer may ratify for a day, the escrow expires in ten.
constexpr char kTransfer[] =
    R"(["escrow_transfer",{"from":"alice","to":"bob","agent":"initminer","escrow_id":3,)"
    R"("hbd_amount":"10.000 HBD","hive_amount":"5.000 HIVE","fee":"1.000 HIVE",)"
    R"("ratification_deadline":"2027-01-02T00:00:00","escrow_expiration":"2027-01-11T00:00:00",)"
    R"("json_meta":""}])";

std::string approve(const std::string& who, bool yes = true) {
  return R"(["escrow_approve",{"from":"alice","to":"bob","agent":"initminer","who":")" + who +
         R"(","escrow_id":3,"approve":)" + (yes ? "true" : "false") + "}]";
}

crypto::EscrowReleaseBody release(const std::string& who, const std::string& receiver,
                                  const char* hbd, const char* hive = "0.000 HIVE") {
  return {"alice", "bob", "initminer", who, receiver, 3, {hbd}, {hive}};
}

class EscrowTest : public quillfin::testing::MoneyTest {
 protected:
  void Release(const crypto::EscrowReleaseBody& op) {
    ASSERT_TRUE(validateEscrowRelease(h_.st(), op).has_value());
    MutationLog log;
    ASSERT_TRUE(mutateEscrowRelease(h_.st(), op, log).has_value());
  }

  std::string Escrow() { return h_.Call("condenser_api.get_escrow", R"(["alice",3])"); }
};

TEST_F(EscrowTest, ApprovedByBothPaysTheAgentAndReleasesByTheRules) {
  const uint32_t head = h_.Head().head_block_number;
  Take(kTransfer);
  EXPECT_EQ(Balances("alice"), "494.000 HIVE 90.000 HBD");
  EXPECT_NE(
      h_.Call("condenser_api.get_accounts", R"([["alice"]])").find(R"("pending_transfers":1,)"),
      std::string::npos);
  EXPECT_EQ(Escrow(),
            R"({"id":0,"escrow_id":3,"from":"alice","to":"bob","agent":"initminer",)"
            R"("ratification_deadline":"2027-01-02T00:00:00","escrow_expiration":)"
            R"("2027-01-11T00:00:00","hbd_balance":"10.000 HBD","hive_balance":"5.000 HIVE",)"
            R"("pending_fee":"1.000 HIVE","to_approved":false,"agent_approved":false,)"
            R"("disputed":false})");
  Take(approve("bob"));
  EXPECT_EQ(Balances("initminer"), "1000.000 HIVE 0.000 HBD");
  Take(approve("initminer"));
  EXPECT_EQ(Balances("initminer"), "1001.000 HIVE 0.000 HBD");
  EXPECT_EQ(VirtualOps(head + 1),
            std::vector<std::string>{
                R"(["escrow_approved",{"from":"alice","to":"bob","agent":"initminer",)"
                R"("escrow_id":3,"fee":"1.000 HIVE"}])"});
  EXPECT_NE(Escrow().find(R"("pending_fee":"0.000 HIVE","to_approved":true,"agent_approved":true)"),
            std::string::npos);

  // Before the expiration each party releases only to the other.
  Release(release("alice", "bob", "4.000 HBD"));
  Release(release("bob", "alice", "1.000 HBD", "1.000 HIVE"));
  EXPECT_EQ(Balances("bob"), "250.000 HIVE 54.000 HBD");
  EXPECT_EQ(Balances("alice"), "495.000 HIVE 91.000 HBD");
  // After it, either to either; the escrow goes once it is empty.
  Advance(10 * kDay + 1);
  Release(release("bob", "bob", "5.000 HBD"));
  EXPECT_NE(Escrow(), "null");
  Release(release("alice", "alice", "0.000 HBD", "4.000 HIVE"));
  EXPECT_EQ(Escrow(), "null");
  EXPECT_EQ(h_.st().GetAccount("alice")->pending_transfers, std::nullopt);
  EXPECT_EQ(Balances("alice"), "499.000 HIVE 91.000 HBD");
  EXPECT_EQ(Balances("bob"), "250.000 HIVE 59.000 HBD");
  // An approved escrow has no deadline to pass: nothing was returned.
  EXPECT_TRUE(VirtualOps(head + kDay).empty());
}

// A rejection by either party, and a deadline that passes before both
// approved, return the amounts and the fee to alice with escrow_rejected.
TEST_F(EscrowTest, RejectedOrUnratifiedEscrowReturnsEverything) {
  const std::string rejected =
      R"(["escrow_rejected",{"from":"alice","to":"bob","agent":"initminer","escrow_id":3,)"
      R"("hbd_amount":"10.000 HBD","hive_amount":"5.000 HIVE","fee":"1.000 HIVE"}])";
  struct Case {
    const char* what;
    std::vector<std::string> ops;
    uint32_t advance;
    uint32_t rejected_in;  // blocks after the head
  };
  const Case cases[] = {
      {"rejected by the agent", {approve("initminer", false)}, 0, 1},
      {"rejected by bob after the agent approved",
       {approve("initminer"), approve("bob", false)},
       0,
       1},
      {"the deadline passes with bob's approval only", {approve("bob")}, kDay, kDay},
      {"the deadline passes with none", {}, kDay, kDay},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Restart();
    const uint32_t head = h_.Head().head_block_number;
    Take(kTransfer);
    for (const std::string& op : c.ops) Take(op);
    if (c.advance > 0) {
      Advance(c.advance - 1);
      EXPECT_NE(Escrow(), "null");
      Advance(1);
    }
    EXPECT_EQ(Escrow(), "null");
    EXPECT_EQ(h_.st().GetAccount("alice")->pending_transfers, std::nullopt);
    EXPECT_EQ(Balances("alice"), "500.000 HIVE 100.000 HBD");
    EXPECT_EQ(Balances("initminer"), "1000.000 HIVE 0.000 HBD");
    EXPECT_EQ(VirtualOps(head + c.rejected_in), std::vector<std::string>{rejected});
  }
}

TEST_F(EscrowTest, DisputedEscrowIsReleasedByTheAgentOnly) {
  Take(kTransfer);
  Take(approve("bob"));
  Take(approve("initminer"));
  Take(
      R"(["escrow_dispute",{"from":"alice","to":"bob","agent":"initminer","who":"bob","escrow_id":3}])");
  EXPECT_NE(Escrow().find(R"("disputed":true)"), std::string::npos);
  Status by_from = validateEscrowRelease(h_.st(), release("alice", "bob", "1.000 HBD"));
  ASSERT_FALSE(by_from.has_value());
  EXPECT_EQ(by_from.error().message(),
            "Only 'agent' (initminer) can release funds in a disputed escrow.");
  Release(release("initminer", "alice", "10.000 HBD"));
  Release(release("initminer", "bob", "0.000 HBD", "5.000 HIVE"));
  EXPECT_EQ(Escrow(), "null");
  EXPECT_EQ(Balances("alice"), "494.000 HIVE 100.000 HBD");
  EXPECT_EQ(Balances("bob"), "255.000 HIVE 50.000 HBD");
}

TEST_F(EscrowTest, RefusalsInTheChainsTexts) {
  Take(kTransfer);
  auto transfer = [](const char* to, const char* agent, uint32_t id, const char* hbd,
                     const char* deadline, const char* expiration) {
    return crypto::EscrowTransferBody{"alice",
                                      "bob" == std::string(to) ? "bob" : to,
                                      {hbd},
                                      {"0.000 HIVE"},
                                      id,
                                      agent,
                                      {"0.001 HBD"},
                                      "",
                                      {deadline},
                                      {expiration}};
  };
  const char* kLater = "2027-01-05T00:00:00";
  struct Case {
    const char* what;
    Status got;
    const char* refusal;
  };
  Take(approve("bob"));
  const Case cases[] = {
      {"an agent that does not exist",
       validateEscrowTransfer(h_.st(), transfer("bob", "nobody", 4, "1.000 HBD", kLater, kLater)),
       "Account nobody doesn't exist"},
      {"a deadline not after the head",
       validateEscrowTransfer(
           h_.st(), transfer("bob", "initminer", 4, "1.000 HBD", "2027-01-01T00:00:00", kLater)),
       "The escrow ratification deadline must be after head block time."},
      {"more HBD than held",
       validateEscrowTransfer(
           h_.st(), transfer("bob", "initminer", 4, "90.000 HBD", "2027-01-02T00:00:00", kLater)),
       "Account alice does not have sufficient funds for balance adjustment. Required: "
       "-90.001 HBD, Available: 90.000 HBD"},
      {"an open escrow_id",
       validateEscrowTransfer(
           h_.st(), transfer("bob", "initminer", 3, "1.000 HBD", "2027-01-02T00:00:00", kLater)),
       "could not insert object, most likely a uniqueness constraint was violated"},
      {"approving an escrow one is not agent of",
       validateEscrowApprove(h_.st(), {"alice", "bob", "bob", "bob", 3, true}),
       "Operation 'agent' (bob) does not match escrow 'agent' (initminer)."},
      {"approving for another recipient",
       validateEscrowApprove(h_.st(), {"alice", "initminer", "initminer", "initminer", 3, true}),
       "Operation 'to' (initminer) does not match escrow 'to' (bob)."},
      {"approving twice",
       validateEscrowApprove(h_.st(), {"alice", "bob", "initminer", "bob", 3, true}),
       "Account 'to' (bob) has already approved the escrow."},
      {"an escrow that does not exist",
       validateEscrowApprove(h_.st(), {"alice", "bob", "initminer", "bob", 9, true}),
       "Escrow 9 of alice does not exist"},
      {"a dispute before both approved",
       validateEscrowDispute(h_.st(), {"alice", "bob", "initminer", "alice", 3}),
       "Escrow for 'alice' is not fully approved."},
      {"a release before both approved",
       validateEscrowRelease(h_.st(), release("alice", "bob", "1.000 HBD")),
       "Escrow for 'alice' is not approved."},
      {"a release of more than held",
       validateEscrowRelease(h_.st(), release("alice", "bob", "10.001 HBD")),
       "Release amount exceeds escrow balance. Amount: 10.001 HBD, Balance: 10.000 HBD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_FALSE(c.got.has_value());
    EXPECT_EQ(c.got.error().message(), c.refusal);
  }

  // 255 open escrows are the most one account may have.
  for (uint32_t id = 100; id < 100 + kMaxOpenEscrows - 1; ++id) {
    state::EscrowData e;
    e.id = id;
    e.escrow_id = id;
    e.from = "alice";
    e.to = "bob";
    e.agent = "initminer";
    e.ratification_deadline = "2027-01-02T00:00:00";
    e.escrow_expiration = kLater;
    e.hbd_balance = 1;
    e.pending_fee = "0.000 HBD";
    ASSERT_TRUE(state::SaveEscrow(h_.st(), e).has_value());
  }
  Status full = validateEscrowTransfer(
      h_.st(), transfer("bob", "initminer", 4, "1.000 HBD", "2027-01-02T00:00:00", kLater));
  ASSERT_FALSE(full.has_value());
  EXPECT_EQ(full.error().message(),
            "Account already has the maximum number of open escrow transfers.");

  Take(approve("initminer"));
  const Case approved[] = {
      {"from releasing to itself before the expiration",
       validateEscrowRelease(h_.st(), release("alice", "alice", "1.000 HBD")),
       "Only 'from' (alice) can release funds to 'to' (bob)."},
      {"to releasing to itself before the expiration",
       validateEscrowRelease(h_.st(), release("bob", "bob", "1.000 HBD")),
       "Only 'to' (bob) can release funds to 'from' (bob)."},
      {"the agent releasing an undisputed escrow",
       validateEscrowRelease(h_.st(), release("initminer", "bob", "1.000 HBD")),
       "Only 'from' (alice) and 'to' (bob) can release funds from a non-disputed escrow"},
      {"approving after both approved",
       validateEscrowApprove(h_.st(), {"alice", "bob", "initminer", "initminer", 3, true}),
       "Account 'agent' (initminer) has already approved the escrow."},
  };
  for (const Case& c : approved) {
    SCOPED_TRACE(c.what);
    ASSERT_FALSE(c.got.has_value());
    EXPECT_EQ(c.got.error().message(), c.refusal);
  }
  Take(
      R"(["escrow_dispute",{"from":"alice","to":"bob","agent":"initminer","who":"alice","escrow_id":3}])");
  Status again = validateEscrowDispute(h_.st(), {"alice", "bob", "initminer", "bob", 3});
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error().message(), "The escrow is already under dispute.");
  Advance(10 * kDay);
  Status late = validateEscrowDispute(h_.st(), {"alice", "bob", "initminer", "bob", 3});
  ASSERT_FALSE(late.has_value());
  EXPECT_EQ(late.error().message(), "Disputing the escrow must happen before expiration.");
}

// A deadline passed before ratification is refused at approval; the list
// by deadline puts unapproved escrows first.
TEST_F(EscrowTest, LateApprovalIsRefusedAndListsOrderByDeadline) {
  Take(kTransfer);
  Take(R"(["escrow_transfer",{"from":"bob","to":"alice","agent":"initminer","escrow_id":1,)"
       R"("hbd_amount":"1.000 HBD","hive_amount":"0.000 HIVE","fee":"0.000 HBD",)"
       R"("ratification_deadline":"2027-01-01T12:00:00","escrow_expiration":"2027-01-11T00:00:00",)"
       R"("json_meta":""}])");
  Take(approve("bob"));
  Take(approve("initminer"));
  const std::string listed =
      h_.Call("database_api.list_escrows",
              R"({"start":[false,"",0],"limit":10,"order":"by_ratification_deadline"})");
  EXPECT_LT(listed.find(R"("from":"bob")"), listed.find(R"("from":"alice")")) << listed;
  const std::string by_from =
      h_.Call("database_api.list_escrows", R"({"start":["b",0],"limit":10,"order":"by_from_id"})");
  EXPECT_EQ(by_from.find(R"("from":"alice")"), std::string::npos);
  EXPECT_NE(by_from.find(R"("hbd_balance":{"amount":"1000","precision":3,"nai":"@@000000013"})"),
            std::string::npos);
  EXPECT_NE(h_.Call("database_api.find_escrows", R"({"from":"alice"})").find(R"("escrow_id":3)"),
            std::string::npos);

  Advance(kDay / 2 - 1);  // bob's deadline is now the head time: still open
  EXPECT_TRUE(
      validateEscrowApprove(h_.st(), {"bob", "alice", "initminer", "alice", 1, true}).has_value());
  Advance(1);
  // The deadline's block returned it.
  EXPECT_EQ(h_.Call("condenser_api.get_escrow", R"(["bob",1])"), "null");
}

}  // namespace
}  // namespace quillfin::chain
