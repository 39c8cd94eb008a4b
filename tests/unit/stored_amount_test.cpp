// Money in records: exact amounts read from and written as the stored texts,
// so that a store written before opens, reads and writes back unchanged.
#include "state/stored_amount.h"

#include <gtest/gtest.h>

#include <memory>

#include "chain/history_placement.h"
#include "json/bind.h"
#include "state/records.h"
#include "state/state.h"

namespace quillfin::state {
namespace {

TEST(StoredAmount, ReadsStoredTextsAndKeepsWhatItCannotWriteTheSame) {
  struct Case {
    const char* text;
    AssetSymbol symbol;
    int64_t units;  // the value it reads as
    bool kept;      // written back as stored rather than as the value's text
  };
  const Case cases[] = {
      {"500.000 HIVE", AssetSymbol::kHive, 500000, false},
      {"-5.000 HIVE", AssetSymbol::kHive, -5000, false},
      {"400000000000.000000 VESTS", AssetSymbol::kVests, 400000000000000000, false},
      {"9223372036854775.807 HBD", AssetSymbol::kHbd, 9223372036854775807, false},
      // Older or odd texts: the leading number, cut to the precision.
      {"5 HIVE", AssetSymbol::kHive, 5000, true},
      {"1.0005 HIVE", AssetSymbol::kHive, 1000, true},
      {"-0.000 HIVE", AssetSymbol::kHive, 0, true},
      {" 1.000 HIVE", AssetSymbol::kHive, 1000, true},
      {"+2.5 HBD", AssetSymbol::kHbd, 2500, true},
      {".5 VESTS", AssetSymbol::kVests, 500000, true},
      {"1.000 STEEM", AssetSymbol::kHive, 1000, true},
      {"3.000 HBD", AssetSymbol::kHive, 3000, true},  // another symbol: the number in this one
      {"1e300 HIVE", AssetSymbol::kHive, 1000, true},
      {"99999999999999999999.000 HIVE", AssetSymbol::kHive, 0, true},
      {"abc", AssetSymbol::kHbd, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    StoredAmount a(c.symbol);
    a.Read(c.text);
    EXPECT_FALSE(a.empty());
    EXPECT_EQ(a.value(), (Amount{c.units, c.symbol}));
    EXPECT_EQ(a.Text(), c.text);
    if (!c.kept) {
      EXPECT_EQ(a.Text(), a.value().String());
    }
    // A new value is written as its strict text.
    a = Amount{c.units - 1, c.symbol};
    EXPECT_EQ(a.Text(), (Amount{c.units - 1, c.symbol}).String());
  }

  StoredAmount never(AssetSymbol::kHbd);
  EXPECT_TRUE(never.empty());
  EXPECT_EQ(never.value(), Amount::Hbd(0));
  EXPECT_EQ(never.Text(), "");
  never = Amount::Hbd(0);
  EXPECT_FALSE(never.empty());
  EXPECT_EQ(never.Text(), "0.000 HBD");
  never.Clear();
  EXPECT_TRUE(never.empty());
}

// An account as an older store holds it: odd texts, an empty savings text, the
// members a newer writer leaves out when empty absent.
constexpr char kOlderAccount[] =
    R"({"name":"old","last_vote_time":"1970-01-01T00:00:00","balance":"-0.000 HIVE",)"
    R"("hbd_balance":"7 HBD","vesting_shares":"1.000000 VESTS","created":"2016-03-24T16:00:00",)"
    R"("savings_balance":"","savings_hbd_balance":"2.000 HBD","reward_hive_balance":"1.5 HIVE"})";

TEST(StoredAmount, RecordsRoundTripTheirStoredText) {
  AccountData account;
  Result<json::Document> doc = json::Parse(kOlderAccount);
  ASSERT_TRUE(doc.has_value());
  ASSERT_TRUE(json::ReadInto(doc->root(), account).has_value());
  EXPECT_EQ(account.balance.value(), Amount::Hive(0));
  EXPECT_EQ(account.hbd_balance.value(), Amount::Hbd(7000));
  EXPECT_TRUE(account.savings_balance.empty());
  EXPECT_EQ(account.reward_hive_balance.value(), Amount::Hive(1500));
  EXPECT_TRUE(account.reward_hbd_balance.empty());
  EXPECT_EQ(json::Encode(account).value(), kOlderAccount);
  // The binding vouches for what it writes, so a store need not decode it again.
  EXPECT_TRUE(json::ReadsBackAsWritten(account));

  // null leaves a member as it was; another kind is refused as for a text.
  StoredAmount a(AssetSymbol::kHive);
  a = Amount::Hive(1);
  ASSERT_TRUE(ReadJson(json::Value::Null(), a).has_value());
  EXPECT_EQ(a.value(), Amount::Hive(1));
  EXPECT_FALSE(ReadJson(json::Value::Int(5), a).has_value());
}

TEST(StoredAmount, AnOlderStoreOpensUnchangedAndChangesExactly) {
  Result<std::unique_ptr<State>> st = State::NewState("", false, chain::PlaceInHistories);
  ASSERT_TRUE(st.has_value());
  ASSERT_TRUE((*st)->PutRaw("acc:old", kOlderAccount).has_value());
  Result<AccountData> account = (*st)->GetAccount("old");
  ASSERT_TRUE(account.has_value());
  // Saved again untouched, the record keeps its bytes.
  ASSERT_TRUE((*st)->SaveAccount(*account).has_value());
  EXPECT_EQ((*st)->GetRaw("acc:old").value(), kOlderAccount);
  // A changed amount is written as its strict text; the others stay as stored.
  account->hbd_balance = Amount::Hbd(account->hbd_balance.value().units + 1);
  ASSERT_TRUE((*st)->SaveAccount(*account).has_value());
  Result<AccountData> after = (*st)->GetAccount("old");
  ASSERT_TRUE(after.has_value());
  EXPECT_EQ(after->hbd_balance.Text(), "7.001 HBD");
  EXPECT_EQ(after->balance.Text(), "-0.000 HIVE");
  EXPECT_EQ(after->reward_hive_balance.Text(), "1.5 HIVE");

  // A record from before bars were kept holds its fill in hundredths of a
  // percent: not read, so its bars are full, and gone once it is saved.
  const std::string before_bars =
      std::string(R"({"name":"old","voting_power":9000,"voting_manabar":{"current_mana":9000.5,)"
                  R"("last_update_time":1},)") +
      (kOlderAccount + std::string_view(R"({"name":"old",)").size());
  ASSERT_TRUE((*st)->PutRaw("acc:old", before_bars).has_value());
  Result<AccountData> legacy = (*st)->GetAccount("old");
  ASSERT_TRUE(legacy.has_value());
  EXPECT_EQ(legacy->voting_manabar, std::nullopt);
  ASSERT_TRUE((*st)->SaveAccount(*legacy).has_value());
  EXPECT_EQ((*st)->GetRaw("acc:old").value(), kOlderAccount);
}

}  // namespace
}  // namespace quillfin::state
