// Every method the server knows, called with params of every odd shape: each
// call gets one well-formed JSON-RPC answer and the server keeps serving.
#include <gtest/gtest.h>

#include "server_fixture.h"

namespace quillfin::testing {
namespace {

// Names the method table serves that the catalogue does not list.
const char* const kTableOnly[] = {"condenser_api.get_blog_authors",
                                  "database_api.get_accounts",
                                  "database_api.get_block",
                                  "database_api.get_block_header",
                                  "database_api.list_comments",
                                  "network_broadcast_api.broadcast_block",
                                  "network_broadcast_api.broadcast_transaction_synchronous",
                                  "rewards_api.simulate_curve_payouts",
                                  "witness_api.get_account_bandwidth"};

// Raw JSON texts that CallText pastes into the request unchanged, so they can hold what a JSON
// writer would not produce, such as a lone surrogate escape or the bare byte 0xff. The last entry
// has 2^64, 2^32 and 2^16, each one past the largest unsigned value of its width.
const char* const kOddParams[] = {
    "",  // no params member
    "null",
    "[]",
    "{}",
    "[null]",
    "[[]]",
    "[{}]",
    "[[{}]]",
    "\"alice\"",
    "5",
    "-1",
    "true",
    "1e308",
    "[\"alice\"]",
    "[\"alice\",\"p\"]",
    "[\"alice\",-1,1e300]",
    "[-1,-1,-1]",
    "[1.5,\"x\",{}]",
    "{\"account\":5,\"limit\":\"x\",\"trx\":[],\"block_num\":-3}",
    "[{\"trx\":{\"operations\":[[1,2],{}]}}]",
    "[{\"operations\":[[\"transfer\",{\"amount\":[1,2,3]}]],\"signatures\":[\"zz\"]}]",
    "[{\"operations\":[[\"account_create\",{\"owner\":{\"key_auths\":[[1]]}}]]}]",
    "[\"\\u0000\\ud800\",\"\xff\"]",
    "[18446744073709551616, 4294967296, 65536]",
};

TEST(Robustness, EveryMethodAnswersOddParams) {
  Server server;
  json::Value methods = server.Call("jsonrpc.get_methods");
  const json::Value* list = methods.Find("result");
  ASSERT_TRUE(list && list->is_array());
  std::vector<std::string> names;
  for (const json::Value& name : list->items()) names.push_back(name.as_string());
  names.insert(names.end(), std::begin(kTableOnly), std::end(kTableOnly));
  ASSERT_EQ(names.size(), 236u);

  for (const std::string& name : names) {
    for (const char* params : kOddParams) {
      SCOPED_TRACE(name + " " + params);
      std::string text = server.CallText(name, params, "9");
      Result<json::Document> doc = json::Parse(text);
      ASSERT_TRUE(doc.has_value()) << text;
      const json::Value& root = doc->root();
      ASSERT_TRUE(root.is_object()) << text;
      EXPECT_EQ(root.Find("jsonrpc")->as_string(), "2.0");
      const json::Value* id = root.Find("id");
      ASSERT_TRUE(id != nullptr) << text;
      EXPECT_EQ(id->as_double(), 9) << text;
      if (const json::Value* error = root.Find("error")) {
        EXPECT_EQ(root.Find("result"), nullptr) << text;
        int code = static_cast<int>(error->Find("code")->as_double());
        EXPECT_TRUE(code == -32602 || code == -32603 || code == -32000 || code == -32601) << text;
      }
    }
    ASSERT_TRUE(server.running()) << "server died on " << name;
  }
  EXPECT_EQ(server.Result("condenser_api.get_hardfork_version"), "\"1.28.6\"");
}

}  // namespace
}  // namespace quillfin::testing
