// Where the chain lists an operation in account histories: the texts of
// its body, which of them can be account names, and the placements the
// store is given.
#include "chain/history_placement.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/parse.h"

namespace quillfin::chain {
namespace {

TEST(HistoryNames, TextValuesOfTheBody) {
  struct Case {
    const char* op;
    std::vector<std::string> texts;  // HistoryTexts
    std::vector<std::string> names;  // HistoryNames
  } cases[] = {
      {R"(["transfer",{"amount":"1.000 HIVE","from":"alice","memo":"","to":"bob"}])",
       {"1.000 HIVE", "alice", "bob"},
       {"alice", "bob"}},
      {R"({"type":"vote_operation","value":{"voter":"dave","author":"alice","weight":100}})",
       {"dave", "alice"},
       {"dave", "alice"}},
      {R"(["custom_json",{"required_posting_auths":["carol","carol"],"json":"a text longer than sixteen"}])",
       {"carol"},
       {"carol"}},
      {R"(["transfer",{"from":"Alice","to":"al","memo":"bench 17","amount":"x.y-z"}])",
       {"Alice", "al", "bench 17", "x.y-z"},
       {"x.y-z"}},
      {R"("odd")", {"odd"}, {"odd"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.op);
    Result<json::Value> op = json::ParseValue(c.op);
    ASSERT_TRUE(op.has_value());
    EXPECT_EQ(HistoryTexts(*op), c.texts);
    EXPECT_EQ(HistoryNames(*op), c.names);
  }
  EXPECT_EQ(OperationName(*json::ParseValue(R"({"type":"vote_operation","value":{}})")), "vote");
  EXPECT_EQ(OperationName(*json::ParseValue(R"(["transfer",{}])")), "transfer");
}

TEST(HistoryNames, WhatCanBeAnAccountName) {
  for (const char* yes : {"abc", "alice", "a-b.c9", "9lives", "sixteen-chars-xx", "...", "x.y"}) {
    EXPECT_TRUE(CanBeAccountName(yes)) << yes;
  }
  for (const char* no : {"", "ab", "Alice", "seventeen-chars-x", "hi there", "0.001 HIVE",
                         "under_score", "caf\xc3\xa9", "tab\tx"}) {
    EXPECT_FALSE(CanBeAccountName(no)) << no;
  }
}

TEST(HistoryNames, PlacementsListNamesAlwaysAndOtherTextsWhenAnAccountIsStored) {
  std::vector<json::Value> ops = {
      *json::ParseValue(R"(["transfer",{"from":"alice","to":"Carol X","amount":"1.000 HIVE"}])"),
      *json::ParseValue(R"({"type":"vote_operation","value":{"voter":"bob","weight":1}})"),
      *json::ParseValue(R"(["transfer_operation",{}])"),
  };
  std::vector<state::HistoryPlacement> placed = PlaceInHistories(ops);
  ASSERT_EQ(placed.size(), 3u);
  using Texts = std::vector<std::pair<std::string, bool>>;
  auto texts = [](const state::HistoryPlacement& p) {
    Texts out;
    for (const state::HistoryText& t : p.texts) out.emplace_back(t.text, t.always);
    return out;
  };
  EXPECT_EQ(placed[0].op_in_trx, 0u);
  EXPECT_EQ(placed[0].op_name, "transfer");
  EXPECT_EQ(texts(placed[0]), (Texts{{"alice", true}, {"Carol X", false}, {"1.000 HIVE", false}}));
  EXPECT_EQ(placed[1].op_in_trx, 1u);
  EXPECT_EQ(placed[1].op_name, "vote");
  EXPECT_EQ(texts(placed[1]), (Texts{{"bob", true}}));
  // The legacy form keeps its name as written.
  EXPECT_EQ(placed[2].op_name, "transfer_operation");
  EXPECT_TRUE(placed[2].texts.empty());
  EXPECT_TRUE(PlaceInHistories({}).empty());
}

}  // namespace
}  // namespace quillfin::chain
