// The real binary under -strict refuses, over HTTP, what any node refuses
// before it looks at the state, names why, stores nothing and keeps serving.
#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <string>

#include "server_fixture.h"

namespace quillfin::testing {
namespace {

// The text of member `name` in a flat answer: a number or a quoted text
// without its quotes.
std::string member(const std::string& answer, const std::string& name) {
  const size_t at = answer.find("\"" + name + "\":");
  if (at == std::string::npos) return "";
  size_t begin = at + name.size() + 3;
  const bool quoted = begin < answer.size() && answer[begin] == '"';
  if (quoted) ++begin;
  const size_t end = answer.find_first_of(quoted ? "\"" : ",}", begin);
  return answer.substr(begin, end - begin);
}

// A transaction around `operations` whose header strict mode takes as it
// stands (TaPoS naming the head block, an expiration a minute from now), so
// that what is refused is the operations' own fault.
std::string transaction(const Server& s, const std::string& operations) {
  const std::string head = s.Result("condenser_api.get_dynamic_global_properties", "[]");
  const std::string id = member(head, "head_block_id");
  uint32_t prefix = 0;
  for (int i = 7; i >= 4 && id.size() >= 16; --i) {
    prefix = prefix << 8 | static_cast<uint32_t>(std::stoul(id.substr(2 * i, 2), nullptr, 16));
  }
  const std::time_t expiration = std::time(nullptr) + 60;
  std::tm utc{};
  gmtime_r(&expiration, &utc);
  char expires[32];
  std::strftime(expires, sizeof expires, "%Y-%m-%dT%H:%M:%S", &utc);
  return R"([{"ref_block_num":)" +
         std::to_string(std::stoul(member(head, "head_block_number")) & 0xFFFF) +
         R"(,"ref_block_prefix":)" + std::to_string(prefix) + R"(,"expiration":")" + expires +
         R"(","operations":)" + operations + R"(,"extensions":[],"signatures":[]}])";
}

TEST(StatelessValidation, StrictServerRefusesMalformedTransactions) {
  Server s({"-strict"});
  const std::string refused = "<error -32000 transaction validation failed: ";
  EXPECT_EQ(s.Result("condenser_api.broadcast_transaction", transaction(s, R"([["fake_op",{}]])")),
            refused + "Invalid operation name: fake_op>");
  EXPECT_EQ(
      s.Result(
          "condenser_api.broadcast_transaction",
          transaction(
              s, R"([["vote",{"voter":"alice","author":"bob","permlink":"p","weight":32767}]])")),
      refused + "Number exceeds 100 percent. Value: 32767, Max: 10000>");
  EXPECT_EQ(
      s.Result(
          "condenser_api.broadcast_transaction",
          transaction(s, R"([["vote",{"voter":null,"author":"bob","permlink":"p","weight":1}]])")),
      refused + "Account name '' is too short. Use at least 3 characters.>");
  // A post of 100,000 bytes: 100,035 bytes of transaction (header 10, the
  // operation count and the operation 100,023, extensions 1, signature
  // count 1).
  const std::string post =
      R"([["comment",{"parent_author":"","parent_permlink":"hive","author":"alice","permlink":"big",)"
      R"("title":"","body":")" +
      std::string(100000, 'b') + R"(","json_metadata":""}]])";
  EXPECT_EQ(s.Result("condenser_api.broadcast_transaction", transaction(s, post)),
            refused + "Transaction too large - size = 100035, limit 65280>");
  EXPECT_EQ(s.Result("condenser_api.get_account_history", R"(["alice",-1,10])"), "[]");
  EXPECT_NE(s.Result("condenser_api.get_accounts", R"([["alice"]])").find(R"("name":"alice")"),
            std::string::npos);
}

}  // namespace
}  // namespace quillfin::testing
