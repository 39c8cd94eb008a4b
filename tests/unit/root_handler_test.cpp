#include "gateway/root_handler.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "common/error_answers.h"
#include "rpc_harness.h"

namespace quillfin::gateway {
namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;

const char kVersionCall[] =
    R"({"jsonrpc":"2.0","method":"condenser_api.get_hardfork_version","id":1})";
const char kNotPost[] =
    R"~({"jsonrpc":"2.0","error":{"code":-32600,"message":"Invalid Request Method (POST required)"},"id":null})~";
const char kUnreadBody[] =
    R"({"jsonrpc":"2.0","error":{"code":-32700,"message":"Parse error reading request body"},"id":null})";

// Every verb and path kind: status, headers in order and body.
TEST(RootHandler, AnswersByVerbAndPath) {
  struct Case {
    const char* name;
    http::Request request;
    unsigned status;
    Headers headers;
    std::string body;
  };
  const Headers json_headers = {{"Access-Control-Allow-Origin", "*"},
                                {"Content-Type", "application/json"}};
  const Case cases[] = {
      {"call",
       {"POST", "/", kVersionCall, false},
       200,
       json_headers,
       R"({"jsonrpc":"2.0","result":"1.28.6","id":1})"},
      {"call on any path",
       {"POST", "/rpc?x=1", kVersionCall, false},
       200,
       json_headers,
       R"({"jsonrpc":"2.0","result":"1.28.6","id":1})"},
      {"preflight",
       {"OPTIONS", "/", "", false},
       204,
       {{"Access-Control-Allow-Origin", "*"},
        {"Access-Control-Allow-Methods", "GET, POST, OPTIONS"},
        {"Access-Control-Allow-Headers", "Content-Type"}},
       ""},
      {"PUT", {"PUT", "/", kVersionCall, false}, 200, json_headers, kNotPost},
      {"HEAD", {"HEAD", "/", "", false}, 200, json_headers, kNotPost},
      {"lower-case post", {"post", "/", kVersionCall, false}, 200, json_headers, kNotPost},
      {"body too large", {"POST", "/", "", true}, 413, json_headers, kUnreadBody},
      {"PUT with a body too large", {"PUT", "/", "", true}, 413, json_headers, kNotPost},
  };
  testing::RpcHarness h;
  RootHandler root(h.handler(false), h.st(), {"", 8090});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    http::Response res = root(c.request);
    EXPECT_EQ(res.status, c.status);
    EXPECT_EQ(res.headers, c.headers);
    EXPECT_EQ(testing::WithoutErrorData(res.body), c.body);
  }
}

TEST(RootHandler, StatusPageAndStoreStats) {
  testing::RpcHarness h;
  const Headers text_headers = {{"Access-Control-Allow-Origin", "*"},
                                {"Content-Type", "text/plain"}};
  const std::string time = R"(\nTime: \d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ\n)";
  struct Case {
    ServerFacts facts;
    std::string target;
    std::string shape;
  };
  const Case cases[] = {
      {{"", 8090}, "/", "Mode: Ephemeral \\(In-Memory\\)\nPort: 8090"},
      {{"", 9001}, "/anything?x=1", "Mode: Ephemeral \\(In-Memory\\)\nPort: 9001"},
      {{"./data", 8090}, "/", "Mode: Persistent \\(\\./data\\)\nPort: 8090"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    RootHandler root(h.handler(false), h.st(), c.facts);
    http::Response res = root({"GET", c.target, "ignored body", false});
    EXPECT_EQ(res.status, 200u);
    EXPECT_EQ(res.headers, text_headers);
    std::regex shape("\xF0\x9F\x9B\xB8 Quillfin Mock Hive Server is running!\n" + c.shape + time);
    EXPECT_TRUE(std::regex_match(res.body, shape)) << res.body;
  }

  RootHandler root(h.handler(false), h.st(), {"", 8090});
  Result<uint64_t> bytes = h.st().StoredBytes();
  ASSERT_TRUE(bytes.has_value());
  http::Response stats = root({"GET", "/stats", "", false});
  EXPECT_EQ(stats.status, 200u);
  EXPECT_EQ(stats.headers, text_headers);
  EXPECT_EQ(stats.body, "stored_bytes " + std::to_string(*bytes) + "\n");
  // Only a GET of exactly /stats; a POST there is a call.
  EXPECT_TRUE(root({"GET", "/stats?x", "", false}).body.starts_with("\xF0\x9F\x9B\xB8"));
  EXPECT_EQ(root({"POST", "/stats", kVersionCall, false}).body,
            R"({"jsonrpc":"2.0","result":"1.28.6","id":1})");
}

}  // namespace
}  // namespace quillfin::gateway
