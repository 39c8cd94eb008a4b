#include "state/snapshots.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "chain/history_placement.h"
#include "state/keys.h"
#include "state/state.h"

namespace quillfin::state {
namespace {

std::unique_ptr<State> open() {
  Result<std::unique_ptr<State>> st = State::NewState("", false, chain::PlaceInHistories);
  EXPECT_TRUE(st.has_value()) << (st ? "" : st.error().message());
  return st ? std::move(*st) : nullptr;
}

// Every key and value of the store, in key order.
std::vector<KeyValue> everything(const State& st) {
  Result<std::vector<KeyValue>> all = st.ScanRange("", "", Direction::kForward, kNoLimit);
  EXPECT_TRUE(all.has_value());
  return all ? *all : std::vector<KeyValue>{};
}

bool sameStore(const std::vector<KeyValue>& a, const std::vector<KeyValue>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].key != b[i].key || a[i].value != b[i].value) return false;
  }
  return true;
}

// Sets `name`'s balance to `hive` whole HIVE, making the account when missing.
Status setBalance(State& st, const std::string& name, int64_t hive) {
  return st.Update([&](Txn& txn) -> Status {
    Result<AccountData> a = txn.GetAccount(name);
    AccountData account = a ? *a
                            : FreshAccount(name, Amount::Hive(0), Amount::Hbd(0), Amount::Vests(0),
                                           "2020-01-01T00:00:00");
    account.balance = Amount::Hive(hive * 1000);
    return txn.SaveAccount(account);
  });
}

// A balance as an update reads it: through the engine's typed copies.
std::string balanceInUpdate(State& st, const std::string& name) {
  std::string out;
  EXPECT_TRUE(st.Update([&](Txn& txn) -> Status {
    Result<AccountData> a = txn.GetAccount(name);
    out = a ? a->balance.Text() : a.error().message();
    return Ok();
  }));
  return out;
}

TEST(Snapshots, RevertRestoresEveryKeyAndWhatUpdatesAndReadersSee) {
  std::unique_ptr<State> st = open();
  ASSERT_TRUE(setBalance(*st, "carol", 1));
  // Read once inside an update and once outside, so that both the typed
  // copies and the kept texts hold carol.
  ASSERT_EQ(balanceInUpdate(*st, "carol"), "1.000 HIVE");
  ASSERT_TRUE(st->AccountText("carol"));
  const std::vector<KeyValue> before = everything(*st);
  Result<std::string> id = st->snapshots().Take();
  ASSERT_TRUE(id);

  ASSERT_TRUE(setBalance(*st, "carol", 2));
  ASSERT_TRUE(setBalance(*st, "dave", 3));
  ASSERT_TRUE(st->Update([](Txn& txn) { return txn.DeleteRaw(keys::Account("bob")); }));
  ASSERT_EQ(balanceInUpdate(*st, "carol"), "2.000 HIVE");
  ASSERT_FALSE(sameStore(everything(*st), before));

  Result<Snapshots::Outcome> reverted = st->snapshots().Revert(*id);
  ASSERT_TRUE(reverted);
  EXPECT_EQ(*reverted, Snapshots::Outcome::kReverted);
  EXPECT_TRUE(sameStore(everything(*st), before));
  EXPECT_EQ(balanceInUpdate(*st, "carol"), "1.000 HIVE");
  EXPECT_EQ(balanceInUpdate(*st, "dave"), "Key not found");
  EXPECT_EQ(*st->AccountText("carol").value(), *st->GetAccountText("carol"));
  EXPECT_TRUE(st->GetAccount("bob"));
  EXPECT_EQ(*st->CountAccounts(), 4u);  // the seeded three and carol

  // Unknown ids change nothing.
  for (const std::string& bad : std::vector<std::string>{"", "nope", *id + "0", "00000000-1"}) {
    Result<Snapshots::Outcome> unknown = st->snapshots().Revert(bad);
    ASSERT_TRUE(unknown);
    EXPECT_EQ(*unknown, Snapshots::Outcome::kUnknownId) << bad;
  }
  EXPECT_TRUE(sameStore(everything(*st), before));
}

TEST(Snapshots, LaterSnapshotsAreDroppedAndResetReturnsToTheStart) {
  std::unique_ptr<State> st = open();
  const std::vector<KeyValue> start = everything(*st);
  ASSERT_TRUE(setBalance(*st, "carol", 1));
  const std::string first = *st->snapshots().Take();
  const std::vector<KeyValue> at_first = everything(*st);
  ASSERT_TRUE(setBalance(*st, "carol", 2));
  const std::string second = *st->snapshots().Take();
  ASSERT_TRUE(setBalance(*st, "carol", 3));
  EXPECT_EQ(st->snapshots().Count(), 2u);

  ASSERT_EQ(*st->snapshots().Revert(first), Snapshots::Outcome::kReverted);
  EXPECT_TRUE(sameStore(everything(*st), at_first));
  EXPECT_EQ(*st->snapshots().Revert(second), Snapshots::Outcome::kUnknownId);
  // The snapshot reverted to stays.
  ASSERT_TRUE(setBalance(*st, "carol", 4));
  ASSERT_EQ(*st->snapshots().Revert(first), Snapshots::Outcome::kReverted);
  EXPECT_TRUE(sameStore(everything(*st), at_first));

  ASSERT_TRUE(st->snapshots().Reset());
  EXPECT_TRUE(sameStore(everything(*st), start));
  EXPECT_EQ(st->snapshots().Count(), 0u);
  EXPECT_EQ(*st->snapshots().Revert(first), Snapshots::Outcome::kUnknownId);
}

// A revert is one update among the others: while writers keep writing, each
// of their updates lands wholly before it (and is undone) or wholly after it
// (and is kept), so the store stays consistent with its own indexes.
TEST(Snapshots, RevertWhileUpdatesRunKeepsTheStoreConsistent) {
  std::unique_ptr<State> st = open();
  const std::string id = *st->snapshots().Take();
  std::atomic<bool> stop = false;
  std::vector<std::thread> writers;
  for (int w = 0; w < 4; ++w) {
    writers.emplace_back([&, w] {
      for (int i = 0; !stop; ++i) {
        std::string name = "w" + std::to_string(w) + "n" + std::to_string(i % 50);
        EXPECT_TRUE(setBalance(*st, name, i));
      }
    });
  }
  for (int r = 0; r < 20; ++r) {
    Result<Snapshots::Outcome> reverted = st->snapshots().Revert(id);
    ASSERT_TRUE(reverted);
    EXPECT_EQ(*reverted, Snapshots::Outcome::kReverted);
  }
  stop = true;
  for (std::thread& t : writers) t.join();
  Result<std::vector<AccountData>> accounts = st->ListAccounts();
  ASSERT_TRUE(accounts);
  EXPECT_EQ(*st->CountAccounts(), accounts->size());
  for (const AccountData& a : *accounts) {
    EXPECT_EQ(balanceInUpdate(*st, a.name), a.balance.Text()) << a.name;
  }
  ASSERT_EQ(*st->snapshots().Revert(id), Snapshots::Outcome::kReverted);
  EXPECT_EQ(*st->CountAccounts(), 3u);  // the seeded three
}

}  // namespace
}  // namespace quillfin::state
