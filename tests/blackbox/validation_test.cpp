// The real binary under -strict refuses, over HTTP, what any node refuses
// before it looks at the state, names why, stores nothing and keeps serving.
#include <gtest/gtest.h>

#include <string>

#include "server_fixture.h"

namespace quillfin::testing {
namespace {

std::string transaction(const std::string& operations) {
  return R"([{"ref_block_num":1,"ref_block_prefix":2,"expiration":"2030-01-01T00:00:00",)"
         R"("operations":)" +
         operations + R"(,"extensions":[],"signatures":[]}])";
}

TEST(StatelessValidation, StrictServerRefusesMalformedTransactions) {
  Server s({"-strict"});
  const std::string refused = "<error -32000 transaction validation failed: ";
  EXPECT_EQ(s.Result("condenser_api.broadcast_transaction", transaction(R"([["fake_op",{}]])")),
            refused + "Invalid operation name: fake_op>");
  EXPECT_EQ(
      s.Result("condenser_api.broadcast_transaction",
               transaction(
                   R"([["vote",{"voter":"alice","author":"bob","permlink":"p","weight":32767}]])")),
      refused + "Number exceeds 100 percent. Value: 32767, Max: 10000>");
  EXPECT_EQ(s.Result("condenser_api.broadcast_transaction",
                     transaction(
                         R"([["vote",{"voter":null,"author":"bob","permlink":"p","weight":1}]])")),
            refused + "Account name '' is too short. Use at least 3 characters.>");
  // A post of 100,000 bytes: 100,035 bytes of transaction (header 10, the
  // operation count and the operation 100,023, extensions 1, signature
  // count 1).
  const std::string post =
      R"([["comment",{"parent_author":"","parent_permlink":"hive","author":"alice","permlink":"big",)"
      R"("title":"","body":")" +
      std::string(100000, 'b') + R"(","json_metadata":""}]])";
  EXPECT_EQ(s.Result("condenser_api.broadcast_transaction", transaction(post)),
            refused + "Transaction too large - size = 100035, limit 65280>");
  EXPECT_EQ(s.Result("condenser_api.get_account_history", R"(["alice",-1,10])"), "[]");
  EXPECT_NE(s.Result("condenser_api.get_accounts", R"([["alice"]])").find(R"("name":"alice")"),
            std::string::npos);
}

}  // namespace
}  // namespace quillfin::testing
