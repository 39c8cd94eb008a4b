// The treasury's proposals: the refusals of the four operations, the fee,
// the listings' orders and statuses in both forms, the hourly payments by
// vote out of the treasury's budget, and a year's jump paying only what
// falls due.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/timetext.h"
#include "blocks_harness.h"
#include "chain/proposal_mutators.h"
#include "chain/timed_effects.h"
#include "json/write.h"
#include "operation_runner.h"

namespace quillfin::chain {
namespace {

using quillfin::testing::BlocksHarness;
using quillfin::testing::RunOperation;

constexpr char kStartTime[] = "2027-01-01T00:00:00";
const int64_t kStart = *ParseTimeText(kStartTime);

std::string at(int64_t offset) { return FormatTimeText(kStart + offset); }

std::string create(const std::string& creator, const std::string& receiver, int64_t start,
                   int64_t end, const std::string& pay, const std::string& permlink = "plan") {
  return R"(["create_proposal",{"creator":")" + creator + R"(","receiver":")" + receiver +
         R"(","start_date":")" + at(start) + R"(","end_date":")" + at(end) + R"(","daily_pay":")" +
         pay + R"(","subject":"A plan","permlink":")" + permlink + R"(","extensions":[]}])";
}

std::string votes(const std::string& voter, const std::string& ids, bool approve) {
  return R"(["update_proposal_votes",{"voter":")" + voter + R"(","proposal_ids":[)" + ids +
         R"(],"approve":)" + (approve ? "true" : "false") + R"(,"extensions":[]}])";
}

std::string update(const std::string& creator, int id, const std::string& pay,
                   const std::string& extensions = "[]") {
  return R"(["update_proposal",{"proposal_id":)" + std::to_string(id) + R"(,"creator":")" +
         creator + R"(","daily_pay":")" + pay +
         R"(","subject":"Renamed","permlink":"plan","extensions":)" + extensions + "}]";
}

std::string removal(const std::string& owner, const std::string& ids) {
  return R"(["remove_proposal",{"proposal_owner":")" + owner + R"(","proposal_ids":[)" + ids +
         R"(],"extensions":[]}])";
}

// A harness whose head is at kStartTime, where alice has the post "plan".
class ProposalsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    state::DynamicProperties props = h_.Head();
    props.time = kStartTime;
    h_.SetHead(props);
    state::PostData post;
    post.author = "alice";
    post.permlink = "plan";
    post.body = "b";
    post.created = kStartTime;
    ASSERT_TRUE(h_.st().SaveContent(post).has_value());
  }

  std::string Run(const std::string& op) { return RunOperation(h_.st(), op); }

  std::string Hbd(const std::string& name) {
    Result<state::AccountData> a = h_.st().GetAccount(name);
    return a ? a->hbd_balance.Text() : "none";
  }

  void Advance(uint32_t count) { ASSERT_TRUE(AdvanceChain(h_.st(), count).has_value()); }

  // Every proposal_pay virtual operation stored so far, as "<block time> <op>".
  std::vector<std::string> Payments() {
    std::vector<std::string> out;
    Result<std::vector<state::VirtualOpData>> ops = h_.st().StoredVirtualOps(0, UINT32_MAX);
    EXPECT_TRUE(ops.has_value());
    for (const state::VirtualOpData& op : ops.value_or(std::vector<state::VirtualOpData>{})) {
      if (op.op.items()[0].as_string() != "proposal_pay") continue;
      out.push_back(op.timestamp + " " + json::Write(op.op).value_or("?"));
    }
    return out;
  }

  BlocksHarness h_;
};

TEST(ProposalFee, TenHbdAndOneMorePerFullDayBeyondSixty) {
  struct Case {
    int64_t seconds;
    int64_t fee;
  } cases[] = {
      {1, 10000},          {60 * 86400, 10000},      {61 * 86400 - 1, 10000},
      {61 * 86400, 11000}, {100 * 86400 + 5, 50000},
  };
  for (const Case& c : cases) EXPECT_EQ(ProposalFee(c.seconds), c.fee) << c.seconds;
}

TEST_F(ProposalsTest, RefusalsOfTheFourOperations) {
  ASSERT_EQ(Run(create("alice", "bob", 0, 10 * 86400, "5.000 HBD")), "");
  struct Case {
    std::string op;
    std::string refusal;
  } cases[] = {
      {create("alice", "bob", -10, -1, "1.000 HBD"), "Can't create inactive proposals..."},
      {create("nobody", "bob", 0, 100, "1.000 HBD"), "Account nobody doesn't exist"},
      {create("alice", "nobody", 0, 100, "1.000 HBD"),
       "Specified receiver account: nobody must exist in the blockchain"},
      {create("alice", "bob", 0, 100, "1.000 HBD", "other"),
       "Permlink 'other' not found under creator or receiver."},
      {create("bob", "alice", 0, 100, "1.000 HBD"), ""},  // the receiver's post serves
      {create("alice", "bob", 0, 1000 * 86400, "1.000 HBD"),
       "Account alice does not have sufficient funds for balance adjustment. Required: "
       "-950.000 HBD, Available: 90.000 HBD"},
      {update("alice", 7, "1.000 HBD"), "Can't update nonexistent proposal with id: 7"},
      {update("bob", 0, "1.000 HBD"), "Cannot edit a proposal you are not the creator of"},
      {update("alice", 0, "5.001 HBD"), "You cannot increase the daily pay"},
      {update("alice", 0, "5.000 HBD", R"([[1,{"end_date":")" + at(11 * 86400) + R"("}]])"),
       "You cannot increase the end date of the proposal"},
      {update("alice", 0, "5.000 HBD", R"([[1,{"end_date":")" + at(0) + R"("}]])"),
       "The new end date must be after the start date"},
      {update("alice", 0, "5.000 HBD", R"([[0,{}],[1,{"end_date":")" + at(86400) + R"("}]])"),
       "Cannot have more than 1 extension"},
      {removal("alice", "0,3"), "Can't remove nonexistent proposal with id: 3"},
      {removal("bob", "0"), "Only proposal owner can remove it..."},
      {votes("nobody", "0", true), "Account nobody doesn't exist"},
      {votes("bob", "0,4", true), "Can't vote for nonexistent proposal with id: 4"},
      {votes("bob", "0", true), ""},
      {votes("bob", "0", true), ""},  // twice: no refusal
      {votes("alice", "0", false), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.op);
    EXPECT_EQ(Run(c.op), c.refusal);
  }
  // bob's vote counts once; an expired proposal takes no new vote.
  Result<std::map<uint64_t, int64_t>> totals = ProposalVoteTotals(h_.st());
  ASSERT_TRUE(totals.has_value());
  EXPECT_EQ(*totals, (std::map<uint64_t, int64_t>{{0, 2500000000000}}));
  Advance(11 * 28800);
  EXPECT_EQ(Run(votes("alice", "0", true)), "Voting on expired proposals is not allowed...");
  EXPECT_EQ(Run(votes("bob", "0", false)), "");
}

TEST_F(ProposalsTest, ListingsByEveryOrderAndStatus) {
  ASSERT_EQ(Run(create("alice", "bob", 0, 10 * 86400, "5.000 HBD")), "");         // 0 active
  ASSERT_EQ(Run(create("bob", "alice", 5 * 86400, 9 * 86400, "2.000 HBD")), "");  // 1 later
  ASSERT_EQ(Run(create("alice", "alice", 0, 2 * 86400, "1.000 HBD")), "");        // 2 active
  ASSERT_EQ(Run(votes("bob", "1", true)), "");
  ASSERT_EQ(Run(votes("alice", "2", true)), "");
  Advance(3 * 28800);  // proposal 2 has ended
  struct Case {
    std::string params;
    std::string ids;
  } cases[] = {
      {R"([[""],10,"by_creator","ascending","all"])", "0 2 1"},
      {R"([[""],10,"by_creator","descending","all"])", "1 2 0"},
      {R"([["b"],10,"by_creator","ascending","all"])", "1"},
      {R"([["alice",2],10,"by_creator","ascending","all"])", "2 1"},
      {R"([[""],2,"by_creator","ascending","all"])", "0 2"},
      {R"([[""],10,"by_start_date","ascending","all"])", "0 2 1"},
      {R"([[")" + at(86400) + R"("],10,"by_start_date","ascending","all"])", "1"},
      {R"([[""],10,"by_end_date","ascending","all"])", "2 1 0"},
      {R"([[-1],10,"by_total_votes","descending","all"])", "2 1 0"},
      {R"([[0],10,"by_total_votes","ascending","all"])", "0 1 2"},
      {R"([[""],10,"by_creator","ascending","active"])", "0"},
      {R"([[""],10,"by_creator","ascending","inactive"])", "1"},
      {R"([[""],10,"by_creator","ascending","expired"])", "2"},
      {R"([[""],10,"by_creator","ascending","votable"])", "0 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    const std::string answer = h_.Call("condenser_api.list_proposals", c.params);
    Result<json::Document> doc = json::Parse(answer);
    ASSERT_TRUE(doc.has_value()) << answer;
    std::string ids;
    for (const json::Value& p : doc->root().items()) {
      ids += (ids.empty() ? "" : " ") + std::to_string(*p.Find("id")->as_uint64());
    }
    EXPECT_EQ(ids, c.ids) << answer;
  }
  EXPECT_EQ(h_.Call("condenser_api.find_proposals", "[[1]]"),
            R"([{"id":1,"proposal_id":1,"creator":"bob","receiver":"alice","start_date":")" +
                at(5 * 86400) + R"(","end_date":")" + at(9 * 86400) +
                R"(","daily_pay":"2.000 HBD","subject":"A plan","permlink":"plan",)"
                R"("total_votes":"2500000000000","status":"inactive"}])");
  EXPECT_EQ(h_.Call("database_api.find_proposals", R"({"proposal_ids":[2,9]})")
                .find(R"({"proposals":[{"id":2,)"),
            0u);
  for (const char* bad :
       {R"([[""],10,"by_color","ascending","all"])", R"([[""],10,"by_creator","sideways","all"])",
        R"([[""],10,"by_creator","ascending","pending"])"}) {
    EXPECT_EQ(h_.Call("condenser_api.list_proposals", bad).rfind("<error", 0), 0u) << bad;
  }
  EXPECT_EQ(
      h_.Call("condenser_api.list_proposals", R"([[""],1001,"by_creator"])").rfind("<error", 0),
      0u);

  // Votes by voter then proposal, or by proposal then voter.
  ASSERT_EQ(Run(votes("alice", "0,1", true)), "");
  auto voteList = [&](const std::string& params) {
    const std::string answer = h_.Call("database_api.list_proposal_votes", params);
    Result<json::Document> doc = json::Parse(answer);
    std::string out;
    if (!doc) return answer;
    for (const json::Value& v : doc->root().Find("proposal_votes")->items()) {
      out += (out.empty() ? "" : " ") + v.Find("voter")->as_string() + ":" +
             std::to_string(*v.Find("proposal")->Find("id")->as_uint64());
    }
    return out;
  };
  EXPECT_EQ(voteList(R"({"start":[""],"limit":10,"order":"by_voter_proposal","status":"all"})"),
            "alice:0 alice:1 alice:2 bob:1");
  EXPECT_EQ(voteList(R"({"start":[1],"limit":10,"order":"by_proposal_voter","status":"all"})"),
            "alice:1 bob:1 alice:2");
  EXPECT_EQ(voteList(R"({"start":["alice",1],"limit":10,"order":"by_voter_proposal",)"
                     R"("order_direction":"ascending","status":"votable"})"),
            "alice:1 bob:1");
}

// The treasury pays hourly, most voted first, each the pay for the hour, out
// of 1% of its HBD a day; the return proposal (paid to the treasury) stops
// the ones voted below it, and one without votes gets nothing.
TEST_F(ProposalsTest, HourlyPaymentsByVoteWithinTheBudget) {
  ASSERT_EQ(Run(create("alice", "bob", 0, 30 * 86400, "24.000 HBD")), "");         // 0
  ASSERT_EQ(Run(create("alice", "hive.fund", 0, 30 * 86400, "240.000 HBD")), "");  // 1 return
  ASSERT_EQ(Run(create("alice", "alice", 0, 30 * 86400, "24.000 HBD")), "");       // 2
  ASSERT_EQ(Run(create("bob", "alice", 0, 30 * 86400, "24.000 HBD")), "");         // 3
  EXPECT_EQ(Hbd("hive.fund"), "40.000 HBD");
  ASSERT_EQ(
      RunOperation(h_.st(), R"(["transfer",{"from":"alice","to":"hive.fund","amount":"30.000 HBD",)"
                            R"("memo":""}])"),
      "");
  // Treasury 70 HBD, and the treasury's share of every block's new supply
  // (as HBD) over the hour: 152.800 HBD at the payment, 1% a day of it is
  // 0.063 an hour. bob (2.5M VESTS)
  // approves 0 and 2; alice (5M) the return proposal and 2; 3 has no votes.
  ASSERT_EQ(Run(votes("bob", "0,2", true)), "");
  ASSERT_EQ(Run(votes("alice", "1,2", true)), "");
  // Ranked: 2 (7.5M), 1 (5M), 0 (2.5M): 2 takes the whole hour's budget.
  Advance(1199);
  EXPECT_TRUE(Payments().empty());
  Advance(1);
  EXPECT_EQ(
      Payments(),
      std::vector<std::string>{
          at(3600) + R"( ["proposal_pay",{"proposal_id":2,"receiver":"alice","payer":"hive.fund",)"
                     R"("payment":"0.063 HBD"}])"});
  EXPECT_EQ(Hbd("hive.fund"), "152.737 HBD");

  // With 2 unvoted and a bigger treasury, the return proposal comes first and
  // leaves nothing for 0 below it.
  ASSERT_EQ(Run(votes("alice", "2", false)), "");
  ASSERT_EQ(Run(votes("bob", "2", false)), "");
  ASSERT_EQ(
      RunOperation(h_.st(), R"(["transfer",{"from":"bob","to":"hive.fund","amount":"10.000 HBD",)"
                            R"("memo":""}])"),
      "");
  Advance(1200);
  const std::vector<std::string> paid = Payments();
  ASSERT_EQ(paid.size(), 2u);
  EXPECT_EQ(paid[1],
            at(7200) +
                R"( ["proposal_pay",{"proposal_id":1,"receiver":"hive.fund","payer":"hive.fund",)"
                R"("payment":"0.067 HBD"}])");
  EXPECT_EQ(Hbd("hive.fund"), "245.537 HBD");
}

// A year's jump pays every hour once, at its own block, and the payments
// stop with the last proposal's end.
TEST_F(ProposalsTest, AYearsJumpPaysEachHourOnce) {
  ASSERT_EQ(Run(create("alice", "bob", 0, 2 * 86400, "0.240 HBD")), "");
  ASSERT_EQ(Run(votes("bob", "0", true)), "");
  ASSERT_EQ(
      RunOperation(h_.st(), R"(["transfer",{"from":"alice","to":"hive.fund","amount":"90.000 HBD",)"
                            R"("memo":""}])"),
      "");
  Advance(365 * 28800);
  const std::vector<std::string> paid = Payments();
  ASSERT_EQ(paid.size(), 48u);  // two days of hours
  EXPECT_EQ(paid.front(),
            at(3600) + R"( ["proposal_pay",{"proposal_id":0,"receiver":"bob","payer":"hive.fund",)"
                       R"("payment":"0.010 HBD"}])");
  EXPECT_EQ(paid.back().substr(0, 19), at(48 * 3600));
  EXPECT_EQ(Hbd("bob"), "50.480 HBD");
  Result<std::optional<state::ProposalPaySchedule>> schedule =
      state::GetProposalPaySchedule(h_.st());
  ASSERT_TRUE(schedule.has_value());
  EXPECT_FALSE(schedule->has_value());
}

}  // namespace
}  // namespace quillfin::chain
