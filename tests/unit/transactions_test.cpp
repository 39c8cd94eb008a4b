// Transaction lookups by id: known, status and contents, with the fallback
// record for ids the store does not hold.
#include <gtest/gtest.h>

#include "rpc_harness.h"
#include "state/head.h"

namespace quillfin::rpc {
namespace {

// The record expected in StoredRecordOrFallback repeats these header and transfer values, so
// change them together.
constexpr char kTx[] =
    R"({"ref_block_num":12345,"ref_block_prefix":16909060,"expiration":"2024-01-01T00:00:00",)"
    R"("operations":[["transfer",{"from":"alice","to":"bob","amount":"1.000 HIVE","memo":""}]]})";
// The id that broadcasting kTx must return. Hive derives it from the transaction's serialized
// contents, so an edit to kTx needs a new id here and in the upper-case row of IdForms.
constexpr char kID[] = "adb5bcda875ea5a3a673a09b949474a849c466a4";

// Only the id varies; it is pasted in unescaped, so it must not hold quotes or backslashes. The
// operation is a name and value pair, which suits condenser_api answers only.
std::string Fallback(const std::string& id) {
  return R"({"transaction_id":")" + id +
         R"(","block_num":100000,"transaction_num":0,"ref_block_num":1097,)"
         R"("ref_block_prefix":2181793527,"expiration":"2026-05-26T18:00:00","operations":)"
         R"([["transfer",{"from":"initminer","to":"wrenfield","amount":"100.000 HIVE",)"
         R"("memo":"fallback mock transaction"}]],"extensions":[],"signatures":[]})";
}

// The lookups are called through the strict handler, which answers what
// it stores alike; only an unknown id reads differently there (Strict
// below).
class TransactionsTest : public ::testing::Test {
 protected:
  std::string Call(const std::string& method, const std::string& params) {
    return h_.Call(method, params);
  }
  std::string Permissive(const std::string& method, const std::string& params) {
    return h_.Call(method, params, /*strict=*/false);
  }
  state::State& st() { return h_.st(); }
  // Broadcasts a transfer of 1.000 HIVE from alice to bob with an empty memo
  // (unsigned, so through the permissive handler).
  void BroadcastExample() {
    ASSERT_EQ(h_.Call("condenser_api.broadcast_transaction", std::string("[") + kTx + "]",
                      /*strict=*/false),
              std::string(R"({"block_num":100000001,"expired":false,"id":")") + kID +
                  R"(","trx_num":1})");
  }
  testing::RpcHarness h_{/*strict=*/true};
};

TEST_F(TransactionsTest, IdForms) {
  BroadcastExample();
  const std::string id = kID;
  struct Case {
    std::string params;
    std::string want;  // the condenser_api.is_known_transaction answer
  };
  // "true" shows that the stored id was picked out of the parameters, "false" that some other id
  // was, and an error that none was usable. An empty "id" is skipped in favour of "trx_id", but a
  // non-empty "x" wins and gives false. Key case is ignored, while the case of the id itself
  // counts.
  const Case cases[] = {
      {R"([")" + id + R"("])", "true"},
      {R"([")" + id + R"(","x"])", "true"},
      {R"({"id":")" + id + R"("})", "true"},
      {R"({"transaction_id":")" + id + R"("})", "true"},
      {R"({"trx_id":")" + id + R"("})", "true"},
      {R"({"ID":")" + id + R"("})", "true"},
      {R"({"id":"","trx_id":")" + id + R"("})", "true"},
      {R"({"id":"x","trx_id":")" + id + R"("})", "false"},
      {R"([{"trx_id":")" + id + R"("},{"id":"x"}])", "true"},
      {R"(["ADB5BCDA875EA5A3A673A09B949474A849C466A4"])", "false"},
      {R"(["nope"])", "false"},
      {"[5]", "<error -32602 Invalid parameters>"},
      {"{}", "<error -32602 Invalid parameters>"},
      {R"({"id":5})", "<error -32602 Invalid parameters>"},
      {R"([""])", "<error -32602 Invalid parameters>"},
      {"[]", "<error -32602 Invalid parameters>"},
      {"null", "<error -32602 Invalid parameters>"},
      {"", "<error -32602 Invalid parameters>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    EXPECT_EQ(Call("condenser_api.is_known_transaction", c.params), c.want);
    // Unusable parameters must give the same error from the other lookups too; the fallback record
    // covers unknown ids, not malformed requests.
    if (c.want.starts_with("<error")) {
      for (const char* m :
           {"database_api.is_known_transaction", "transaction_status_api.find_transaction",
            "condenser_api.get_transaction", "account_history_api.get_transaction"}) {
        EXPECT_EQ(Call(m, c.params), c.want) << m;
      }
    }
  }
  // Same lookup as above, but database_api wraps the answer in an object where condenser_api gives
  // a bare true or false.
  EXPECT_EQ(Call("database_api.is_known_transaction", R"({"id":")" + id + R"("})"),
            R"({"is_known":true})");
  EXPECT_EQ(Call("database_api.is_known_transaction", R"(["nope"])"), R"({"is_known":false})");
}

TEST_F(TransactionsTest, StatusTurnsIrreversible) {
  const std::string by_id = R"({"transaction_id":")" + std::string(kID) + R"("})";
  EXPECT_EQ(Call("transaction_status_api.find_transaction", by_id), R"({"status":"unknown"})");
  BroadcastExample();
  // Placed in block 100000001; the last irreversible block trails the head by 10.
  for (int step = 0; step < 10; ++step) {
    EXPECT_EQ(Call("transaction_status_api.find_transaction", by_id),
              R"({"status":"within_reversible_block"})");
    // Each pass checks before it advances, so the loop covers 0 to 9 new blocks and the check
    // after it covers 10. The head is then 100000010 and the last irreversible block 100000000,
    // one short of the transaction's block.
    ASSERT_TRUE(state::AdvanceHead(st(), 1).has_value());
  }
  EXPECT_EQ(Call("transaction_status_api.find_transaction", by_id),
            R"({"status":"within_reversible_block"})");
  // The eleventh block moves the head to 100000011 and the last irreversible block to 100000001,
  // which now includes the transaction.
  ASSERT_TRUE(state::AdvanceHead(st(), 1).has_value());
  EXPECT_EQ(Call("transaction_status_api.find_transaction", by_id),
            R"({"status":"within_irreversible_block"})");
}

// An id the store does not hold, looked up with its expiration: unknown
// until that passes the head time, then expired (irreversibly once the last
// irreversible block's time has passed it), and too old beyond the depth a
// node tracks (64,000 blocks).
TEST_F(TransactionsTest, StatusOfAnUnstoredIdByItsExpiration) {
  Result<state::DynamicProperties> props = st().GetDynamicProperties();
  ASSERT_TRUE(props.has_value());
  props->time = "2027-01-01T00:00:00";  // the last irreversible block 30 s before
  ASSERT_TRUE(st().SaveDynamicProperties(*props).has_value());
  const struct {
    const char* expiration;
    const char* status;
  } cases[] = {
      {"2016-03-24T18:00:21", "too_old"},
      {"2026-12-29T18:39:59", "too_old"},  // 192,001 s before the head
      {"2026-12-29T18:40:00", "expired_irreversible"},
      {"2026-12-31T23:59:30", "expired_irreversible"},
      {"2026-12-31T23:59:31", "expired_reversible"},
      {"2027-01-01T00:00:00", "expired_reversible"},
      {"2027-01-01T00:00:01", "unknown"},
      {"garbled", "unknown"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Call("transaction_status_api.find_transaction",
                   std::string(R"({"transaction_id":"0000000000000000000000000000000000000000",)") +
                       R"("expiration":")" + c.expiration + R"("})"),
              std::string(R"({"status":")") + c.status + R"("})")
        << c.expiration;
  }
  EXPECT_EQ(Call("transaction_status_api.find_transaction",
                 R"({"transaction_id":"0000000000000000000000000000000000000000"})"),
            R"({"status":"unknown"})");
}

TEST_F(TransactionsTest, StoredRecordOrFallback) {
  BroadcastExample();
  auto record = [](const std::string& id, const std::string& head, const std::string& op) {
    return R"({"transaction_id":")" + id + head + R"(,"operations":[)" + op +
           R"(],"extensions":[],"signatures":[]})";
  };
  const std::string stored_head =
      R"(","block_num":100000001,"transaction_num":1,"ref_block_num":12345,)"
      R"("ref_block_prefix":16909060,"expiration":"2024-01-01T00:00:00")";
  const std::string fallback_head =
      R"(","block_num":100000,"transaction_num":0,"ref_block_num":1097,)"
      R"("ref_block_prefix":2181793527,"expiration":"2026-05-26T18:00:00")";
  // condenser_api answers the legacy form, as sent; account_history_api hf26.
  EXPECT_EQ(Call("condenser_api.get_transaction", std::string(R"([")") + kID + R"("])"),
            record(kID, stored_head,
                   R"(["transfer",{"from":"alice","to":"bob","amount":"1.000 HIVE","memo":""}])"));
  EXPECT_EQ(Call("account_history_api.get_transaction", std::string(R"([")") + kID + R"("])"),
            record(kID, stored_head,
                   R"({"type":"transfer_operation","value":{"amount":{"amount":"1000",)"
                   R"("precision":3,"nai":"@@000000021"},"from":"alice","memo":"","to":"bob"}})"));
  EXPECT_EQ(Permissive("condenser_api.get_transaction", R"(["never-broadcast"])"),
            Fallback("never-broadcast"));
  EXPECT_EQ(Permissive("account_history_api.get_transaction", R"(["never-broadcast"])"),
            record("never-broadcast", fallback_head,
                   R"({"type":"transfer_operation","value":{"amount":{"amount":"100000",)"
                   R"("precision":3,"nai":"@@000000021"},"from":"initminer",)"
                   R"("memo":"fallback mock transaction","to":"wrenfield"}})"));
  // Strict mode makes nothing up: the unknown id is refused, named.
  for (const char* method :
       {"condenser_api.get_transaction", "account_history_api.get_transaction"}) {
    EXPECT_EQ(Call(method, R"(["never-broadcast"])"),
              "<error -32000 Unknown Transaction never-broadcast>");
  }
}

TEST_F(TransactionsTest, StoreFailuresAreNeverReported) {
  ASSERT_TRUE(st().Close().has_value());
  const std::string params = std::string(R"([")") + kID + R"("])";
  EXPECT_EQ(Call("condenser_api.is_known_transaction", params), "false");
  EXPECT_EQ(Call("transaction_status_api.find_transaction", params), R"({"status":"unknown"})");
  EXPECT_EQ(Permissive("condenser_api.get_transaction", params), Fallback(kID));
  EXPECT_EQ(Call("condenser_api.get_transaction", params),
            std::string("<error -32000 Unknown Transaction ") + kID + ">");
}

}  // namespace
}  // namespace quillfin::rpc
