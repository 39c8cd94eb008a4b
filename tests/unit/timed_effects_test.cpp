// The chain's timed processing: power-down installments, savings
// withdrawals and held delegation returns paid at the first block whose time reaches them, in the
// same write as the move that makes that block, however far one move jumps.
#include "chain/timed_effects.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "base/amount.h"
#include "base/timetext.h"
#include "blocks_harness.h"
#include "chain/power_down.h"
#include "chain/savings_mutators.h"
#include "chain/vesting_mutators.h"
#include "json/write.h"
#include "state/head.h"
#include "state/keys.h"

namespace quillfin::chain {
namespace {

using quillfin::testing::BlocksHarness;

constexpr uint32_t kStart = 100000000;  // the seeded head
constexpr char kStartTime[] = "2027-01-01T00:00:00";

// A harness whose head is kStart at kStartTime, with alice holding 20 HIVE
// and 5 HBD in savings.
class TimedEffectsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    state::DynamicProperties props = h_.Head();
    props.time = kStartTime;
    h_.SetHead(props);
    Broadcast(
        R"(["transfer_to_savings",{"from":"alice","to":"alice","amount":"20.000 HIVE","memo":""}])");
    Broadcast(
        R"(["transfer_to_savings",{"from":"alice","to":"alice","amount":"5.000 HBD","memo":""}])");
  }

  // Broadcasts one operation (permissive: unsigned), expecting it taken.
  void Broadcast(const std::string& op) {
    static int n = 0;
    const std::string tx =
        R"([{"ref_block_num":1,"ref_block_prefix":2,"expiration":"2030-01-01T00:00:)" +
        std::string(n < 10 ? "0" : "") + std::to_string(n % 60) + R"(","operations":[)" + op +
        R"(],"extensions":[]}])";
    ++n;
    const std::string answer = h_.Call("condenser_api.broadcast_transaction", tx, false);
    ASSERT_EQ(answer.find("<error"), std::string::npos) << op << ": " << answer;
  }

  state::AccountData Account(const std::string& name) {
    Result<state::AccountData> a = h_.st().GetAccount(name);
    EXPECT_TRUE(a.has_value());
    return a ? *a : state::AccountData{};
  }

  // The virtual operations of blocks first..last but the producer rewards
  // every block has.
  std::vector<state::VirtualOpData> StoredOps(uint32_t first, uint32_t last) {
    Result<std::vector<state::VirtualOpData>> ops = h_.st().StoredVirtualOps(first, last);
    EXPECT_TRUE(ops.has_value());
    return ops ? *std::move(ops) : std::vector<state::VirtualOpData>{};
  }

  // The virtual operations of `block` but its producer reward, each as its
  // JSON text.
  std::vector<std::string> VirtualOps(uint32_t block) {
    std::vector<std::string> out;
    for (const state::VirtualOpData& op : StoredOps(block, block)) {
      EXPECT_EQ(op.block, block);
      EXPECT_EQ(op.timestamp, state::BlockTimeText(h_.Head(), block));
      out.push_back(json::Write(op.op).value_or("?"));
    }
    return out;
  }

  void Advance(uint32_t count) { ASSERT_TRUE(AdvanceChain(h_.st(), count).has_value()); }

  BlocksHarness h_;
};

// Three days are 86,400 blocks: the withdrawal is pending until the block
// whose time is the head time it was made at plus three days, and paid in
// that block, also when one move passes it by far.
TEST_F(TimedEffectsTest, SavingsWithdrawalPendingThenPaidInTheBlockThatReachesIt) {
  for (uint32_t jump : {1u, 50000u}) {
    SCOPED_TRACE(jump);
    BlocksHarness fresh;
    std::swap(h_, fresh);
    SetUp();
    const uint32_t head = h_.Head().head_block_number;
    const int64_t made = *ParseTimeText(h_.Head().time);
    Broadcast(
        R"(["transfer_from_savings",{"from":"alice","request_id":7,"to":"bob","amount":"3.000 HIVE","memo":"rent"}])");
    EXPECT_EQ(Account("alice").savings_balance.Text(), "17.000 HIVE");
    EXPECT_EQ(Account("bob").balance.Text(), "250.000 HIVE");
    Result<state::SavingsWithdrawData> w = h_.st().GetSavingsWithdraw("alice", 7);
    ASSERT_TRUE(w.has_value());
    EXPECT_EQ(w->complete, FormatTimeText(made + 3 * 86400));
    const uint32_t paid_in = head + 86400;

    Advance(86399);
    EXPECT_TRUE(h_.st().GetSavingsWithdraw("alice", 7).has_value());
    EXPECT_EQ(Account("bob").balance.Text(), "250.000 HIVE");
    Advance(jump);
    EXPECT_EQ(Account("bob").balance.Text(), "253.000 HIVE");
    EXPECT_EQ(Account("alice").savings_balance.Text(), "17.000 HIVE");
    EXPECT_TRUE(h_.st().GetSavingsWithdraw("alice", 7).error().IsNotFound());
    EXPECT_EQ(
        VirtualOps(paid_in),
        std::vector<std::string>{
            R"(["fill_transfer_from_savings",{"from":"alice","to":"bob","amount":"3.000 HIVE","request_id":7,"memo":"rent"}])"});
    EXPECT_TRUE(VirtualOps(paid_in - 1).empty());
    EXPECT_TRUE(VirtualOps(paid_in + 1).empty());
  }
}

// A cancel puts the amount back into savings and nothing is paid; a second
// withdrawal under the same id, and a cancel of none, are refused.
TEST_F(TimedEffectsTest, CancelledWithdrawalIsNeverPaid) {
  Broadcast(
      R"(["transfer_from_savings",{"from":"alice","request_id":1,"to":"bob","amount":"2.000 HBD","memo":""}])");
  Broadcast(
      R"(["transfer_from_savings",{"from":"alice","request_id":2,"to":"bob","amount":"1.000 HBD","memo":""}])");
  const crypto::TransferFromSavingsBody again{"alice", 1, "bob", {"1.000 HBD"}, ""};
  Status refused = validateTransferFromSavings(h_.st(), again);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message(), "savings withdrawal 1 of alice is already pending");
  EXPECT_EQ(Account("alice").savings_hbd_balance.Text(), "2.000 HBD");
  Broadcast(R"(["cancel_transfer_from_savings",{"from":"alice","request_id":1}])");
  EXPECT_EQ(Account("alice").savings_hbd_balance.Text(), "4.000 HBD");
  refused = validateCancelTransferFromSavings(h_.st(), {"alice", 1});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message(), "no savings withdrawal 1 of alice is pending");
  Result<std::vector<state::SavingsWithdrawData>> left = h_.st().SavingsWithdrawsOf("alice");
  ASSERT_TRUE(left.has_value());
  ASSERT_EQ(left->size(), 1u);
  EXPECT_EQ((*left)[0].request_id, 2u);

  Advance(90000);
  EXPECT_EQ(Account("bob").hbd_balance.Text(), "51.000 HBD");
  EXPECT_EQ(Account("alice").savings_hbd_balance.Text(), "4.000 HBD");
  std::optional<std::vector<state::VirtualOpData>> ops =
      StoredOps(kStart, h_.Head().head_block_number);
  ASSERT_EQ(ops->size(), 1u);
  EXPECT_NE(json::Write((*ops)[0].op).value_or("").find(R"("request_id":2)"), std::string::npos);
}

// A lowered delegation's shares come back strictly after five days: in the
// first block whose time is past the due time, with its virtual operation;
// returns and withdrawals due in one move are paid in time order.
TEST_F(TimedEffectsTest, DelegationReturnAfterFiveDaysAndOrderOfEffects) {
  Broadcast(
      R"(["delegate_vesting_shares",{"delegator":"alice","delegatee":"bob","vesting_shares":"1000.000000 VESTS"}])");
  Broadcast(
      R"(["delegate_vesting_shares",{"delegator":"alice","delegatee":"bob","vesting_shares":"0.000000 VESTS"}])");
  EXPECT_EQ(Account("alice").delegated_vesting_shares.Text(), "1000.000000 VESTS");
  Broadcast(
      R"(["transfer_from_savings",{"from":"alice","request_id":3,"to":"alice","amount":"1.000 HIVE","memo":""}])");
  // The return is due at kStart's time + 432000 s, the time of block
  // kStart + 144000; strictly after it is block kStart + 144001.
  Advance(144000);
  EXPECT_EQ(Account("alice").delegated_vesting_shares.Text(), "1000.000000 VESTS");
  Advance(1);
  EXPECT_EQ(Account("alice").delegated_vesting_shares.Text(), "0.000000 VESTS");
  std::optional<std::vector<state::VirtualOpData>> ops =
      StoredOps(kStart, h_.Head().head_block_number);
  ASSERT_EQ(ops->size(), 2u);
  EXPECT_EQ((*ops)[0].block, kStart + 86400);
  EXPECT_EQ((*ops)[1].block, kStart + 144001);
  EXPECT_EQ(
      json::Write((*ops)[1].op).value_or(""),
      R"(["return_vesting_delegation",{"account":"alice","vesting_shares":"1000.000000 VESTS"}])");
  // The block's producer reward comes after the return.
  Result<std::vector<state::VirtualOpData>> all =
      h_.st().VirtualOps(kStart + 144001, kStart + 144001);
  ASSERT_TRUE(all.has_value());
  ASSERT_EQ(all->size(), 2u);
  EXPECT_EQ((*all)[1].op.items()[0].as_string(), "producer_reward");
}

// Names of the virtual operations of `ops`.
std::vector<std::string> names(const std::vector<state::VirtualOpData>& ops) {
  std::vector<std::string> out;
  for (const state::VirtualOpData& op : ops) out.emplace_back(op.op.items()[0].as_string());
  return out;
}

// A voted post is paid in the first block whose time reaches its cashout,
// a week after its creation: the curator's and the author's rewards reach
// their reward balances with the virtual operations a Hive node leaves, the
// post keeps what it was paid and leaves the due posts, and the author
// claims. A post without votes is paid nothing but still cashes out.
TEST_F(TimedEffectsTest, PostPaidAtCashoutAndClaimed) {
  Broadcast(
      R"(["comment",{"parent_author":"","parent_permlink":"hive","author":"alice","permlink":"p","title":"T","body":"B","json_metadata":"{}"}])");
  Broadcast(
      R"(["comment",{"parent_author":"","parent_permlink":"hive","author":"bob","permlink":"q","title":"T","body":"B","json_metadata":"{}"}])");
  Broadcast(R"(["vote",{"voter":"bob","author":"alice","permlink":"p","weight":10000}])");
  Result<state::PostData> post = h_.st().GetContent("alice", "p");
  ASSERT_TRUE(post.has_value());
  const state::DynamicProperties head = h_.Head();
  EXPECT_EQ(post->created, head.time);
  const int64_t due = *ParseTimeText(post->created) + 7 * 24 * 3600;
  const uint32_t blocks = static_cast<uint32_t>((due - *ParseTimeText(head.time)) / 3);
  const uint32_t paid_in = head.head_block_number + blocks;

  Advance(blocks - 1);
  EXPECT_FALSE(h_.st().GetContent("alice", "p")->paid_out());
  EXPECT_TRUE(Account("alice").reward_vesting_balance.empty());
  Advance(1);
  Result<std::vector<state::VirtualOpData>> ops = h_.st().VirtualOps(paid_in, paid_in);
  ASSERT_TRUE(ops.has_value());
  EXPECT_EQ(names(*ops), (std::vector<std::string>{"curation_reward", "author_reward",
                                                   "comment_reward", "comment_payout_update",
                                                   "comment_payout_update", "producer_reward"}));
  const std::string curation = json::Write((*ops)[0].op).value_or("");
  EXPECT_NE(curation.find(R"({"curator":"bob","reward":")"), std::string::npos) << curation;

  const state::AccountData alice = Account("alice");
  const state::AccountData bob = Account("bob");
  EXPECT_GT(alice.reward_hbd_balance.value().units, 0);
  EXPECT_GT(alice.reward_vesting_balance.value().units, 0);
  EXPECT_GT(alice.reward_vesting_hive.value().units, 0);
  EXPECT_GT(bob.reward_vesting_balance.value().units, 0);
  EXPECT_TRUE(bob.reward_hbd_balance.empty());
  Result<state::PostData> paid = h_.st().GetContent("alice", "p");
  EXPECT_EQ(paid->last_payout, state::BlockTimeText(h_.Head(), paid_in));
  EXPECT_GT(paid->total_payout_value.value().units, 0);
  EXPECT_EQ(paid->curator_payout_value.value().units, paid->total_payout_value.value().units);
  Result<state::PostData> unvoted = h_.st().GetContent("bob", "q");
  EXPECT_TRUE(unvoted->paid_out());
  EXPECT_EQ(unvoted->total_payout_value.Text(), "0.000 HBD");
  Result<std::vector<state::PostData>> left = h_.st().PostsUnpaidCreatedBy("9999", 10);
  ASSERT_TRUE(left.has_value());
  EXPECT_TRUE(left->empty());
  // The reward VESTS wait in the head's pending totals until claimed.
  EXPECT_EQ(h_.Head().pending_rewarded_vesting_shares.value().units,
            alice.reward_vesting_balance.value().units + bob.reward_vesting_balance.value().units);

  Advance(1000);
  EXPECT_EQ(Account("alice").reward_hbd_balance, alice.reward_hbd_balance);
  const Amount vests = alice.reward_vesting_balance.value();
  Broadcast(
      R"(["claim_reward_balance",{"account":"alice","reward_hive":"0.000 HIVE","reward_hbd":")" +
      alice.reward_hbd_balance.Text() + R"(","reward_vests":")" + vests.String() + R"("}])");
  const state::AccountData claimed = Account("alice");
  EXPECT_EQ(claimed.reward_vesting_balance.Text(), "0.000000 VESTS");
  EXPECT_EQ(claimed.reward_vesting_hive.Text(), "0.000 HIVE");
  EXPECT_EQ(claimed.vesting_shares.value().units, alice.vesting_shares.value().units + vests.units);
  EXPECT_EQ(claimed.hbd_balance.value().units,
            alice.hbd_balance.value().units + alice.reward_hbd_balance.value().units);
  EXPECT_EQ(h_.Head().pending_rewarded_vesting_shares.value().units,
            bob.reward_vesting_balance.value().units);
}

// A jump of 200,000 blocks is one span of producer rewards: every block has
// its producer_reward, and the witness holds their sum. Over a million more
// the rate falls every 250,000 blocks, and the reward with it.
TEST_F(TimedEffectsTest, ProducerRewardsOfAJumpWithoutARecordPerBlock) {
  const int64_t before = Account("initminer").vesting_shares.value().units;
  const uint32_t from = h_.Head().head_block_number + 1;
  auto rewardOf = [&](uint32_t n) -> int64_t {
    Result<std::vector<state::VirtualOpData>> ops = h_.st().VirtualOps(n, n);
    EXPECT_TRUE(ops.has_value());
    if (!ops || names(*ops) != std::vector<std::string>{"producer_reward"}) return -1;
    const json::Value& body = (*ops)[0].op.items()[1];
    EXPECT_EQ(body.Find("producer")->as_string(), "initminer");
    return Amount::Parse(body.Find("vesting_shares")->as_string())->units;
  };
  Advance(200000);
  const int64_t each = rewardOf(from);
  EXPECT_GT(each, 0);
  for (uint32_t n : {from + 1, from + 100000, from + 199999}) EXPECT_EQ(rewardOf(n), each) << n;
  EXPECT_EQ(Account("initminer").vesting_shares.value().units - before, each * 200000);
  Result<std::vector<state::VirtualOpData>> none = h_.st().VirtualOps(from + 200000, from + 300000);
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->empty());
  // A reader asks for as many as it lists, not for every block of a range.
  Result<std::vector<state::VirtualOpData>> first = h_.st().VirtualOps(from, from + 199999, 10);
  ASSERT_TRUE(first.has_value());
  ASSERT_EQ(first->size(), 10u);
  EXPECT_EQ(first->back().block, from + 9);

  Advance(1000000);
  Result<std::vector<state::KeyValue>> spans = h_.st().ScanRange(
      state::keys::kProducerRewardPrefix, "", state::Direction::kForward, state::kNoLimit);
  ASSERT_TRUE(spans.has_value());
  EXPECT_LE(spans->size(), 2u);
  EXPECT_LT(rewardOf(from + 1199999), each);
}

// Seven days are 201,600 blocks. The first installment is paid in the block
// that reaches the request's time plus seven days, each later one seven days
// after the one before, 13 in all; a jump of a year pays every one, in time
// order, and ends the power-down.
TEST_F(TimedEffectsTest, PowerDownPaysThirteenWeeklyInstallments) {
  const state::AccountData start = Account("alice");
  const int64_t made = *ParseTimeText(h_.Head().time);
  Broadcast(R"(["withdraw_vesting",{"account":"alice","vesting_shares":"1300.000000 VESTS"}])");
  state::AccountData a = Account("alice");
  EXPECT_EQ(a.vesting_withdraw_rate.Text(), "100.000000 VESTS");
  EXPECT_EQ(a.next_vesting_withdrawal, FormatTimeText(made + kVestingWithdrawInterval));

  Advance(201599);
  EXPECT_EQ(Account("alice").vesting_shares, start.vesting_shares);
  EXPECT_TRUE(VirtualOps(kStart + 201599).empty());
  Advance(1);
  a = Account("alice");
  // 100 VESTS at 2000 VESTS for 1 HIVE.
  EXPECT_EQ(a.vesting_shares.value().units, start.vesting_shares.value().units - 100000000);
  EXPECT_EQ(a.balance.value().units, start.balance.value().units + 50);
  EXPECT_EQ(a.withdrawn, 100000000);
  EXPECT_EQ(a.to_withdraw, 1300000000);
  EXPECT_EQ(a.next_vesting_withdrawal, FormatTimeText(made + 2 * kVestingWithdrawInterval));
  EXPECT_EQ(
      VirtualOps(kStart + 201600),
      std::vector<std::string>{
          R"(["fill_vesting_withdraw",{"from_account":"alice","to_account":"alice","withdrawn":"100.000000 VESTS","deposited":"0.050 HIVE"}])"});

  Advance(10512000);
  a = Account("alice");
  EXPECT_EQ(a.vesting_shares.value().units, start.vesting_shares.value().units - 1300000000);
  EXPECT_EQ(a.balance.value().units, start.balance.value().units + 13 * 50);
  EXPECT_EQ(a.withdrawn, 1300000000);
  EXPECT_EQ(a.vesting_withdraw_rate.Text(), "0.000000 VESTS");
  EXPECT_TRUE(a.next_vesting_withdrawal.empty());
  std::optional<std::vector<state::VirtualOpData>> ops =
      StoredOps(kStart, h_.Head().head_block_number);
  ASSERT_EQ(ops->size(), 13u);
  for (uint32_t i = 0; i < 13; ++i) EXPECT_EQ((*ops)[i].block, kStart + 201600 * (i + 1));
  Result<std::vector<state::PowerDownDueEntry>> left =
      h_.st().PowerDownsDueBy("2100-01-01T00:00:00", 10);
  ASSERT_TRUE(left.has_value());
  EXPECT_TRUE(left->empty());
}

// A new withdraw_vesting replaces the running power-down (its installment is
// never paid at the old time), and 0 stops it; stopping none, or asking for
// the running rate again, is refused.
TEST_F(TimedEffectsTest, PowerDownReplacedThenStopped) {
  Broadcast(R"(["withdraw_vesting",{"account":"alice","vesting_shares":"1300.000000 VESTS"}])");
  Advance(100000);
  Broadcast(R"(["withdraw_vesting",{"account":"alice","vesting_shares":"2600.000000 VESTS"}])");
  const int64_t replaced = *ParseTimeText(h_.Head().time);
  const crypto::WithdrawVestingBody same{"alice", {"2600.000000 VESTS"}};
  EXPECT_EQ(validateWithdrawVesting(h_.st(), same).error().message(),
            "This operation would not change the vesting withdraw rate.");
  Advance(101600);  // the first power-down's day: nothing is paid
  EXPECT_TRUE(StoredOps(kStart, h_.Head().head_block_number).empty());
  Advance(100000);
  state::AccountData a = Account("alice");
  EXPECT_EQ(a.withdrawn, 200000000);
  EXPECT_EQ(a.next_vesting_withdrawal, FormatTimeText(replaced + 2 * kVestingWithdrawInterval));

  Broadcast(R"(["withdraw_vesting",{"account":"alice","vesting_shares":"0.000000 VESTS"}])");
  a = Account("alice");
  EXPECT_EQ(a.vesting_withdraw_rate.Text(), "0.000000 VESTS");
  EXPECT_FALSE(a.withdrawn.has_value());
  EXPECT_FALSE(a.to_withdraw.has_value());
  EXPECT_TRUE(a.next_vesting_withdrawal.empty());
  Advance(10512000);
  EXPECT_EQ(StoredOps(kStart, h_.Head().head_block_number).size(), 1u);
  const crypto::WithdrawVestingBody stop{"alice", {"0.000000 VESTS"}};
  EXPECT_EQ(validateWithdrawVesting(h_.st(), stop).error().message(),
            "This operation would not change the vesting withdraw rate.");
}

// An installment split over routes: auto-vest routes first, as vesting
// shares, the others as HIVE, the rest to the account itself; the routes
// and the account's count of them are listed in both answer forms.
TEST_F(TimedEffectsTest, PowerDownFollowsWithdrawRoutes) {
  Broadcast(
      R"(["set_withdraw_vesting_route",{"from_account":"alice","to_account":"bob","percent":3000,"auto_vest":false}])");
  Broadcast(
      R"(["set_withdraw_vesting_route",{"from_account":"alice","to_account":"initminer","percent":2000,"auto_vest":true}])");
  EXPECT_EQ(Account("alice").withdraw_routes, 2);
  EXPECT_EQ(
      h_.Call("condenser_api.get_withdraw_routes", R"(["alice","outgoing"])"),
      R"([{"from_account":"alice","to_account":"bob","percent":3000,"auto_vest":false},)"
      R"({"from_account":"alice","to_account":"initminer","percent":2000,"auto_vest":true}])");
  EXPECT_EQ(h_.Call("condenser_api.get_withdraw_routes", R"(["bob","incoming"])"),
            R"([{"from_account":"alice","to_account":"bob","percent":3000,"auto_vest":false}])");
  EXPECT_EQ(h_.Call("condenser_api.get_withdraw_routes", R"(["bob"])"), "[]");
  EXPECT_EQ(
      h_.Call("condenser_api.get_withdraw_routes", R"(["initminer","all"])"),
      R"([{"from_account":"alice","to_account":"initminer","percent":2000,"auto_vest":true}])");
  EXPECT_EQ(
      h_.Call("database_api.find_withdraw_vesting_routes",
              R"({"account":"initminer","order":"by_destination"})"),
      R"({"routes":[{"id":1,"from_account":"alice","to_account":"initminer","percent":2000,"auto_vest":true}]})");
  EXPECT_EQ(
      h_.Call("database_api.list_withdraw_vesting_routes",
              R"({"start":["alice","c"],"limit":10,"order":"by_withdraw_route"})"),
      R"({"routes":[{"id":1,"from_account":"alice","to_account":"initminer","percent":2000,"auto_vest":true}]})");
  EXPECT_EQ(
      h_.Call("database_api.list_withdraw_vesting_routes",
              R"({"start":["bob",0],"limit":1,"order":"by_destination"})"),
      R"({"routes":[{"id":0,"from_account":"alice","to_account":"bob","percent":3000,"auto_vest":false}]})");

  const state::AccountData alice = Account("alice");
  const state::AccountData bob = Account("bob");
  const state::AccountData initminer = Account("initminer");
  const uint32_t before = h_.Head().head_block_number;
  Broadcast(R"(["withdraw_vesting",{"account":"alice","vesting_shares":"1300.000000 VESTS"}])");
  Advance(201600);
  // initminer also produces every block, each for the same reward here.
  const uint32_t after = h_.Head().head_block_number;
  Result<std::vector<state::VirtualOpData>> last = h_.st().VirtualOps(after, after);
  ASSERT_TRUE(last.has_value());
  ASSERT_FALSE(last->empty());
  const int64_t produced =
      Amount::Parse(last->back().op.items()[1].Find("vesting_shares")->as_string())->units *
      (after - before);
  EXPECT_EQ(
      VirtualOps(kStart + 201600),
      (std::vector<std::string>{
          R"(["fill_vesting_withdraw",{"from_account":"alice","to_account":"initminer","withdrawn":"20.000000 VESTS","deposited":"20.000000 VESTS"}])",
          R"(["fill_vesting_withdraw",{"from_account":"alice","to_account":"bob","withdrawn":"30.000000 VESTS","deposited":"0.015 HIVE"}])",
          R"(["fill_vesting_withdraw",{"from_account":"alice","to_account":"alice","withdrawn":"50.000000 VESTS","deposited":"0.025 HIVE"}])"}));
  EXPECT_EQ(Account("alice").vesting_shares.value().units,
            alice.vesting_shares.value().units - 100000000);
  EXPECT_EQ(Account("alice").balance.value().units, alice.balance.value().units + 25);
  EXPECT_EQ(Account("bob").balance.value().units, bob.balance.value().units + 15);
  EXPECT_EQ(Account("initminer").vesting_shares.value().units,
            initminer.vesting_shares.value().units + 20000000 + produced);

  // A route of 0 % removes it.
  Broadcast(
      R"(["set_withdraw_vesting_route",{"from_account":"alice","to_account":"bob","percent":0,"auto_vest":false}])");
  EXPECT_EQ(Account("alice").withdraw_routes, 1);
  EXPECT_EQ(h_.Call("condenser_api.get_withdraw_routes", R"(["bob","incoming"])"), "[]");
}

// The chain's limits on routes, with its texts.
TEST_F(TimedEffectsTest, WithdrawRouteRefusals) {
  for (const char* name :
       {"hive.fund", "cc0", "cc1", "cc2", "cc3", "cc4", "cc5", "cc6", "cc7", "cc8"}) {
    ASSERT_TRUE(h_.st().SaveAccount(
        state::FreshAccount(name, Amount::Hive(0), Amount::Hbd(0), Amount::Vests(0), kStartTime)));
  }
  Broadcast(
      R"(["set_withdraw_vesting_route",{"from_account":"alice","to_account":"bob","percent":6000,"auto_vest":false}])");
  auto refusal = [&](const std::string& to, uint16_t percent) {
    const crypto::SetWithdrawVestingRouteBody op{"alice", to, percent, false};
    Status s = validateSetWithdrawVestingRoute(h_.st(), op);
    return s ? std::string() : s.error().message();
  };
  EXPECT_EQ(refusal("hive.fund", 100), "Cannot withdraw vesting to hive.fund");
  EXPECT_EQ(refusal("zed", 100), "destination account zed does not exist");
  EXPECT_EQ(refusal("cc0", 0), "Cannot create a 0% destination.");
  EXPECT_EQ(refusal("cc0", 4001),
            "More than 100% of vesting withdrawals allocated to destinations.");
  EXPECT_EQ(refusal("bob", 10000), "");  // bob's own 60 % is replaced
  EXPECT_EQ(refusal("bob", 0), "");      // and may be removed
  for (int i = 0; i < 9; ++i) {
    Broadcast(R"(["set_withdraw_vesting_route",{"from_account":"alice","to_account":"cc)" +
              std::to_string(i) + R"(","percent":100,"auto_vest":false}])");
  }
  EXPECT_EQ(Account("alice").withdraw_routes, 10);
  EXPECT_EQ(refusal("initminer", 100), "Account already has the maximum number of routes.");
  EXPECT_EQ(refusal("cc3", 200), "");
}

// Pending savings withdrawals are listed by sender, by recipient and by the
// time they are paid, in both answer forms, until they are paid or cancelled.
TEST_F(TimedEffectsTest, PendingSavingsWithdrawalsAreListed) {
  Broadcast(
      R"(["transfer_from_savings",{"from":"alice","request_id":9,"to":"bob","amount":"3.000 HIVE","memo":"m"}])");
  Advance(10);
  Broadcast(
      R"(["transfer_from_savings",{"from":"alice","request_id":4,"to":"alice","amount":"1.000 HBD","memo":""}])");
  EXPECT_EQ(Account("alice").savings_withdraw_requests, 2);
  const std::string first_due = FormatTimeText(*ParseTimeText(kStartTime) + 3 * 86400);
  const std::string second_due = FormatTimeText(*ParseTimeText(kStartTime) + 30 + 3 * 86400);
  const std::string first = R"({"id":0,"from":"alice","to":"bob","memo":"m","request_id":9,)"
                            R"("amount":"3.000 HIVE","complete":")" +
                            first_due + R"("})";
  const std::string second = R"({"id":1,"from":"alice","to":"alice","memo":"","request_id":4,)"
                             R"("amount":"1.000 HBD","complete":")" +
                             second_due + R"("})";
  EXPECT_EQ(h_.Call("condenser_api.get_savings_withdraw_from", R"(["alice"])"),
            "[" + second + "," + first + "]");
  EXPECT_EQ(h_.Call("condenser_api.get_savings_withdraw_to", R"(["bob"])"), "[" + first + "]");
  EXPECT_EQ(h_.Call("condenser_api.get_savings_withdraw_to", R"(["alice"])"), "[" + second + "]");
  const std::string first_nai = R"({"id":0,"from":"alice","to":"bob","memo":"m","request_id":9,)"
                                R"("amount":{"amount":"3000","precision":3,"nai":"@@000000021"},)"
                                R"("complete":")" +
                                first_due + R"("})";
  EXPECT_EQ(h_.Call("database_api.list_savings_withdrawals",
                    R"({"start":["alice",5],"limit":10,"order":"by_from_id"})"),
            R"({"withdrawals":[)" + first_nai + "]}");
  EXPECT_EQ(
      h_.Call("database_api.list_savings_withdrawals",
              R"({"start":["1970-01-01T00:00:00","",0],"limit":1,"order":"by_complete_from_id"})"),
      R"({"withdrawals":[)" + first_nai + "]}");
  EXPECT_EQ(h_.Call("database_api.find_savings_withdrawals", R"({"account":"bob"})"),
            R"({"withdrawals":[]})");
  EXPECT_EQ(h_.Call("database_api.list_savings_withdrawals",
                    R"({"start":["alice",0],"limit":10,"order":"by_nothing"})"),
            R"(<error -32602 Invalid parameters: unknown order "by_nothing">)");

  Broadcast(R"(["cancel_transfer_from_savings",{"from":"alice","request_id":4}])");
  Advance(86400);
  EXPECT_EQ(h_.Call("condenser_api.get_savings_withdraw_from", R"(["alice"])"), "[]");
  EXPECT_EQ(h_.Call("condenser_api.get_savings_withdraw_to", R"(["bob"])"), "[]");
  EXPECT_FALSE(Account("alice").savings_withdraw_requests.has_value());
}

// A lowered delegation's held return is listed as an expiring delegation
// until it comes back.
TEST_F(TimedEffectsTest, HeldDelegationReturnsAreListed) {
  Broadcast(
      R"(["delegate_vesting_shares",{"delegator":"alice","delegatee":"bob","vesting_shares":"1000.000000 VESTS"}])");
  Result<state::DelegationData> made = h_.st().GetDelegation("alice", "bob");
  ASSERT_TRUE(made.has_value());
  EXPECT_EQ(made->min_delegation_time, kStartTime);
  Advance(20);
  Broadcast(
      R"(["delegate_vesting_shares",{"delegator":"alice","delegatee":"bob","vesting_shares":"400.000000 VESTS"}])");
  EXPECT_EQ(h_.st().GetDelegation("alice", "bob")->min_delegation_time, kStartTime);
  // In a real node's member order.
  EXPECT_EQ(h_.Call("condenser_api.get_vesting_delegations", R"(["alice"])"),
            R"([{"id":0,"delegator":"alice","delegatee":"bob",)"
            R"("vesting_shares":"400.000000 VESTS","min_delegation_time":")" +
                std::string(kStartTime) + R"("}])");
  const std::string due = FormatTimeText(*ParseTimeText(kStartTime) + 60 + 5 * 86400);
  EXPECT_EQ(h_.Call("condenser_api.get_expiring_vesting_delegations",
                    R"(["alice","1970-01-01T00:00:00",10])"),
            R"([{"id":0,"delegator":"alice","vesting_shares":"600.000000 VESTS","expiration":")" +
                due + R"("}])");
  const std::string appbase =
      R"({"delegations":[{"id":0,"delegator":"alice","vesting_shares":{"amount":"600000000",)"
      R"("precision":6,"nai":"@@000000037"},"expiration":")" +
      due + R"("}]})";
  EXPECT_EQ(h_.Call("database_api.find_vesting_delegation_expirations", R"({"account":"alice"})"),
            appbase);
  EXPECT_EQ(h_.Call("database_api.list_vesting_delegation_expirations",
                    R"({"start":["1970-01-01T00:00:00",0],"limit":10,"order":"by_expiration"})"),
            appbase);
  EXPECT_EQ(
      h_.Call(
          "database_api.list_vesting_delegation_expirations",
          R"({"start":["a","1970-01-01T00:00:00",0],"limit":10,"order":"by_account_expiration"})"),
      appbase);
  EXPECT_EQ(h_.Call("condenser_api.get_expiring_vesting_delegations", R"(["bob"])"), "[]");
  Advance(5 * 28800 + 1);
  EXPECT_EQ(h_.Call("condenser_api.get_expiring_vesting_delegations", R"(["alice"])"), "[]");
}

// HBD in savings earns interest at the head's rate: counted per second held,
// paid into the savings by the next change of the savings HBD after more than
// 30 days, with its virtual operation, and not again within 30 days.
TEST_F(TimedEffectsTest, SavingsHbdInterestIsPaidOnAChangeAfterThirtyDays) {
  // alice put 5 HBD into savings at kStartTime; 31 days later she adds 1.
  Advance(31 * 28800);
  Broadcast(
      R"(["transfer_to_savings",{"from":"alice","to":"alice","amount":"1.000 HBD","memo":""}])");
  state::AccountData a = Account("alice");
  // 5,000 x 2,678,400 HBD-seconds / a year = 424, x 15 % = 0.063 HBD.
  EXPECT_EQ(a.savings_hbd_balance.Text(), "6.063 HBD");
  EXPECT_EQ(a.savings_hbd_seconds, "0");
  EXPECT_EQ(a.savings_hbd_last_interest_payment, h_.Head().time);
  const uint32_t block = h_.Head().head_block_number + 1;
  EXPECT_EQ(
      VirtualOps(block),
      std::vector<std::string>{
          R"(["interest",{"owner":"alice","interest":"0.063 HBD","is_saved_into_hbd_balance":false}])"});
  // Ten days on, a withdrawal counts the seconds but pays nothing.
  Advance(10 * 28800);
  Broadcast(
      R"(["transfer_from_savings",{"from":"alice","request_id":1,"to":"alice","amount":"1.000 HBD","memo":""}])");
  a = Account("alice");
  EXPECT_EQ(a.savings_hbd_balance.Text(), "5.063 HBD");
  EXPECT_EQ(a.savings_hbd_seconds, std::to_string(6063LL * 10 * 86400));
  EXPECT_TRUE(VirtualOps(h_.Head().head_block_number + 1).empty());
}

}  // namespace
}  // namespace quillfin::chain
