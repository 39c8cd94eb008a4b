#include "gateway/root_handler.h"

#include <gtest/gtest.h>

#include <optional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "common/error_answers.h"
#include "gateway/explorer_files.h"
#include "rpc_harness.h"

namespace quillfin::gateway {
namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;

const char kVersionCall[] =
    R"({"jsonrpc":"2.0","method":"condenser_api.get_hardfork_version","id":1})";
// The raw string needs its own delimiter because the message contains a closing parenthesis
// followed by a quote, which would end a plain R"( )" literal.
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
      {{"", 9001}, "/?x=1", "Mode: Ephemeral \\(In-Memory\\)\nPort: 9001"},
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
  EXPECT_EQ(root({"GET", "/stats?x", "", false}).status, 404u);
  // No icon, and no error for browsers asking for one.
  EXPECT_EQ(root({"GET", "/favicon.ico", "", false}).status, 204u);
  EXPECT_EQ(root({"GET", "/favicon.ico", "", false}).body, "");
  // Any other path is unknown: 404 with a JSON error, for every client.
  for (const char* target : {"/anything?x=1", "/stats/", "/hafah-api/nothing", "/hivemind-api"}) {
    SCOPED_TRACE(target);
    http::Response unknown = root({"GET", target, "", false});
    EXPECT_EQ(unknown.status, 404u);
    EXPECT_EQ(unknown.headers, (Headers{{"Access-Control-Allow-Origin", "*"},
                                        {"Content-Type", "application/json"}}));
    EXPECT_TRUE(unknown.body.starts_with(R"({"code":"404","details":null,"hint":null,)"))
        << unknown.body;
  }
  EXPECT_EQ(root({"POST", "/stats", kVersionCall, false}).body,
            R"({"jsonrpc":"2.0","result":"1.28.6","id":1})");
}

// The explorer: its page at /explorer and, for a browser, at /; its other
// files beside it. Everything else keeps the status text.
TEST(RootHandler, ServesTheExplorerToBrowsers) {
  testing::RpcHarness h;
  RootHandler root(h.handler(false), h.st(), {"", 8090});
  const char kBrowser[] = "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8";
  const ExplorerFile* page = FindExplorerFile("index.html");
  ASSERT_NE(page, nullptr);
  EXPECT_TRUE(page->bytes.starts_with("<!doctype html>"));
  const std::string policy =
      "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
      "connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";
  const Headers page_headers = {{"Access-Control-Allow-Origin", "*"},
                                {"Content-Type", "text/html; charset=utf-8"},
                                {"Cache-Control", "no-cache"},
                                {"X-Content-Type-Options", "nosniff"},
                                {"Content-Security-Policy", policy}};
  Headers negotiated = page_headers;
  negotiated.emplace_back("Vary", "Accept");

  struct Case {
    const char* target;
    std::string accept;
    std::optional<Headers> page;  // nullopt: the status text
  };
  const Case cases[] = {
      {"/", kBrowser, negotiated},
      {"/?x=1", kBrowser, negotiated},
      {"/", "text/html", negotiated},
      {"/", "", std::nullopt},
      {"/", "*/*", std::nullopt},
      {"/", "application/json", std::nullopt},
      {"/explorer", "", page_headers},
      {"/explorer/", "*/*", page_headers},
      {"/explorer?from=test", kBrowser, page_headers},
      {"/explorer/index.html", "", page_headers},
  };
  // Other paths are unknown to browsers too.
  for (const char* target :
       {"/other", "/explorers", "/explorer/missing.js", "/explorer/../stats"}) {
    SCOPED_TRACE(target);
    EXPECT_EQ(root(http::Request{"GET", target, "", false, kBrowser}).status, 404u);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.target) + " Accept: " + c.accept);
    http::Request req{"GET", c.target, "", false, c.accept};
    http::Response res = root(req);
    EXPECT_EQ(res.status, 200u);
    if (c.page) {
      EXPECT_EQ(res.headers, *c.page);
      EXPECT_EQ(res.body, page->bytes);
    } else {
      EXPECT_EQ(res.headers,
                (Headers{{"Access-Control-Allow-Origin", "*"}, {"Content-Type", "text/plain"}}));
      EXPECT_TRUE(res.body.starts_with("\xF0\x9F\x9B\xB8 Quillfin")) << res.body;
    }
  }

  // The page's scripts and style sheet, with their types and no policy of
  // their own.
  for (const auto& [name, type] : {std::pair{"app.js", "text/javascript; charset=utf-8"},
                                   {"format.js", "text/javascript; charset=utf-8"},
                                   {"rpc.js", "text/javascript; charset=utf-8"},
                                   {"style.css", "text/css; charset=utf-8"}}) {
    SCOPED_TRACE(name);
    const ExplorerFile* file = FindExplorerFile(name);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->content_type, type);
    EXPECT_FALSE(file->bytes.empty());
    http::Response res = root({"GET", std::string("/explorer/") + name, "", false, kBrowser});
    EXPECT_EQ(res.headers, (Headers{{"Access-Control-Allow-Origin", "*"},
                                    {"Content-Type", type},
                                    {"Cache-Control", "no-cache"},
                                    {"X-Content-Type-Options", "nosniff"}}));
    EXPECT_EQ(res.body, file->bytes);
  }

  // Only a GET: a browser's POST is a call, its OPTIONS the preflight.
  EXPECT_EQ(root({"POST", "/", kVersionCall, false, kBrowser}).body,
            R"({"jsonrpc":"2.0","result":"1.28.6","id":1})");
  EXPECT_EQ(root({"POST", "/explorer", kVersionCall, false, kBrowser}).body,
            R"({"jsonrpc":"2.0","result":"1.28.6","id":1})");
  EXPECT_EQ(root({"OPTIONS", "/explorer", "", false, kBrowser}).status, 204u);
}

}  // namespace
}  // namespace quillfin::gateway
