// The JSON-RPC endpoint, the status page and the process, through real HTTP
// against the started binary.
#include <gtest/gtest.h>

#include <regex>

#include "common/error_answers.h"
#include "server_fixture.h"

namespace quillfin::testing {
namespace {

// Shares one server among the endpoint tests, each of which sends HTTP requests and compares
// status, headers or body with expected text. The server starts before the first test of the group
// and is deleted after the last, so a test has to leave it serving for the next one. The Process
// tests at the end stay outside the group, because they need their own arguments, a port already
// taken, or a process that exits. Checks on the log wait for a line on the server's standard
// error, which reaches the test separately from the HTTP answer.
class Endpoint : public ::testing::Test {
 protected:
  // GoogleTest runs this once for the group, not before each test, so log lines from earlier tests
  // are still there in later ones.
  static void SetUpTestSuite() { server_ = new Server(); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  static Server* server_;
};
// The static member needs this definition outside the class. It stays null until SetUpTestSuite
// runs.
Server* Endpoint::server_ = nullptr;

TEST_F(Endpoint, EnvelopesAndErrors) {
  struct Case {
    const char* name;
    std::string method;
    std::string body;
    std::string want;
  };
  const std::string kInvalid =
      R"({"jsonrpc":"2.0","error":{"code":-32600,"message":"Invalid Request: )";
  const std::string kNotJson =
      R"({"jsonrpc":"2.0","error":{"code":-32700,"message":"Parse error invalid JSON-RPC payload"},"id":null})";
  auto call = [](const std::string& id) {
    return R"({"jsonrpc":"2.0","method":"condenser_api.get_hardfork_version","id":)" + id + "}";
  };
  auto answer = [](const std::string& id) {
    return R"({"jsonrpc":"2.0","result":"1.28.6","id":)" + id + "}";
  };
  const Case cases[] = {
      {"unknown method", "POST", R"({"jsonrpc":"2.0","method":"no.such","id":7})",
       R"({"jsonrpc":"2.0","error":{"code":-32601,"message":"Method not found: no.such"},"id":7})"},
      {"not json", "POST", "{oops", kNotJson},
      {"empty body", "POST", "", kNotJson},
      {"jsonrpc as number", "POST", R"({"jsonrpc":2,"method":"x","id":1})",
       kInvalid + R"(jsonrpc must be \"2.0\""},"id":null})"},
      {"jsonrpc 1.0", "POST", R"({"jsonrpc":"1.0","method":"x","id":1})",
       kInvalid + R"(jsonrpc must be \"2.0\""},"id":null})"},
      {"no jsonrpc", "POST", R"({"method":"condenser_api.get_hardfork_version","id":1})",
       kInvalid + R"(jsonrpc must be \"2.0\""},"id":null})"},
      {"method as number", "POST", R"({"jsonrpc":"2.0","method":5,"id":1})",
       kInvalid + R"(method must be a text"},"id":null})"},
      {"no method", "POST", R"({"jsonrpc":"2.0","id":3})",
       kInvalid + R"(method must be a text"},"id":null})"},
      {"top-level text", "POST", R"("x")", kInvalid + R"(not a call object"},"id":null})"},
      {"null body", "POST", "null", kInvalid + R"(not a call object"},"id":null})"},
      {"case matters", "POST", R"({"jsonrpc":"2.0","method":"Condenser_api.get_accounts","id":1})",
       R"({"jsonrpc":"2.0","error":{"code":-32601,"message":"Method not found: Condenser_api.get_accounts"},"id":1})"},
      {"PUT", "PUT", "{}",
       R"~({"jsonrpc":"2.0","error":{"code":-32600,"message":"Invalid Request Method (POST required)"},"id":null})~"},
      {"DELETE", "DELETE", "",
       R"~({"jsonrpc":"2.0","error":{"code":-32600,"message":"Invalid Request Method (POST required)"},"id":null})~"},
      // Ids of every JSON kind: texts, numbers and null are echoed as sent.
      {"id 1.0", "POST", call("1.0"), answer("1.0")},
      {"id text", "POST", call(R"("1")"), answer(R"("1")")},
      {"id text with escapes", "POST", call(R"("a\u0041\ud800")"), answer(R"("a\u0041\ud800")")},
      {"id 1e3", "POST", call("1e3"), answer("1e3")},
      {"id 1e21", "POST", call("1e21"), answer("1e21")},
      {"id 0", "POST", call("0"), answer("0")},
      {"id -0", "POST", call("-0"), answer("-0")},
      {"id 15 digits", "POST", call("999999999999999"), answer("999999999999999")},
      {"id past a double's integers", "POST", call("12345678901234567890"),
       answer("12345678901234567890")},
      {"id past 64 bits", "POST", call("18446744073709551616"), answer("18446744073709551616")},
      {"id null", "POST", call("null"), answer("null")},
      {"id object", "POST", call(R"({"a":1})"),
       kInvalid + R"(id must be a text, a number or null"},"id":null})"},
      {"id list", "POST", call("[1]"),
       kInvalid + R"(id must be a text, a number or null"},"id":null})"},
      {"id true", "POST", call("true"),
       kInvalid + R"(id must be a text, a number or null"},"id":null})"},
      {"id too large for a double", "POST", call("1e400"),
       kInvalid + R"(id must be a text, a number or null"},"id":null})"},
      // A call without id, alone, is answered (see ServeJSONRPC).
      {"no id", "POST", R"({"jsonrpc":"2.0","method":"condenser_api.get_hardfork_version"})",
       answer("null")},
      {"member names fold", "POST",
       R"({"JSONRPC":"2.0","METHOD":"condenser_api.get_hardfork_version","Id":2})", answer("2")},
      {"later member wins", "POST",
       R"({"jsonrpc":"2.0","method":"condenser_api.get_version","method":"condenser_api.get_hardfork_version","id":3})",
       answer("3")},
      {"exact name and folded name", "POST",
       R"({"jsonrpc":"2.0","Method":"condenser_api.get_version","method":"condenser_api.get_hardfork_version","id":5})",
       answer("5")},
      {"other members ignored", "POST",
       R"({"jsonrpc":"2.0","method":"condenser_api.get_hardfork_version","extra":[1],"id":4})",
       answer("4")},
      {"result null", "POST",
       R"({"jsonrpc":"2.0","method":"condenser_api.get_escrow","params":["alice",1],"id":1})",
       R"({"jsonrpc":"2.0","result":null,"id":1})"},
      // Batches.
      {"batch of one", "POST", "[" + call("1") + "]", "[" + answer("1") + "]"},
      {"batch in order, with bad calls", "POST",
       "[" + call(R"("a")") + R"(,1,{"jsonrpc":"2.0","method":"no.such","id":2},)" + call("3") +
           "]",
       "[" + answer(R"("a")") + "," + kInvalid + R"(not a call object"},"id":null},)" +
           R"({"jsonrpc":"2.0","error":{"code":-32601,"message":"Method not found: no.such"},"id":2},)" +
           answer("3") + "]"},
      {"batch without the ids of notifications", "POST",
       "[" + call("1") + R"(,{"jsonrpc":"2.0","method":"condenser_api.get_hardfork_version"}])",
       "[" + answer("1") + "]"},
      {"empty batch", "POST", " [ ] ", kInvalid + R"(an empty batch"},"id":null})"},
      {"batch that is not json", "POST", "[" + call("1"), kNotJson},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HttpReply reply = HttpRequest(server_->port(), c.method, "/", c.body);
    EXPECT_EQ(reply.status, 200u);
    EXPECT_EQ(reply.content_type, "application/json");
    EXPECT_EQ(WithoutErrorData(reply.body), c.want);
  }
}

// Listings serve up to their limit and refuse a larger one, naming it.
TEST_F(Endpoint, ListLimitsAreRefusedNotCut) {
  struct Case {
    const char* method;
    const char* at;    // params at the limit
    const char* over;  // params one past it
    const char* most;
  };
  const Case cases[] = {
      {"condenser_api.get_account_history", R"(["alice",-1,1000])", R"(["alice",-1,1001])", "1000"},
      {"condenser_api.get_following", R"(["alice","","blog",1000])", R"(["alice","","blog",1001])",
       "1000"},
      {"condenser_api.get_discussions_by_created", R"([{"tag":"","limit":100}])",
       R"([{"tag":"","limit":101}])", "100"},
      {"bridge.get_ranked_posts", R"({"sort":"created","limit":100})",
       R"({"sort":"created","limit":101})", "100"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    EXPECT_FALSE(server_->Result(c.method, c.at).starts_with("<error"));
    const std::string over = server_->Result(c.method, c.over);
    EXPECT_TRUE(over.starts_with("<error -32602 Invalid parameters: limit ")) << over;
    EXPECT_TRUE(over.ends_with(std::string(" is over the maximum of ") + c.most + ">")) << over;
  }
}

// Under -strict nothing is made up: what the default mode invents for a
// missing record is answered as a Hive node answers the missing one.
TEST(StrictMode, MakesNothingUp) {
  Server strict({"-strict"});
  Server permissive;
  struct Case {
    const char* method;
    const char* params;
    const char* strict;  // the strict answer; the default mode's differs
  };
  const Case cases[] = {
      {"condenser_api.get_transaction", R"(["0123456789abcdef0123456789abcdef01234567"])",
       "<error -32000 Unknown Transaction 0123456789abcdef0123456789abcdef01234567>"},
      {"bridge.get_discussion", R"({"author":"nobody","permlink":"none"})",
       "<error -32000 Post @nobody/none does not exist>"},
      {"condenser_api.verify_authority",
       R"([{"ref_block_num":1,"ref_block_prefix":2,"expiration":"2030-01-01T00:00:00",)"
       R"("operations":[],"extensions":[]}])",
       "<error -32000 A transaction must have at least one operation>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    EXPECT_EQ(strict.Result(c.method, c.params), c.strict);
    EXPECT_NE(permissive.Result(c.method, c.params), c.strict);
  }
}

// HEAD is answered like an RPC request, with the JSON content type, and not like GET, which brings
// the plain-text status page.
TEST_F(Endpoint, HeadIsJsonRpcWithoutBody) {
  HttpReply reply = HttpRequest(server_->port(), "HEAD", "/anything");
  EXPECT_EQ(reply.status, 200u);
  EXPECT_EQ(reply.content_type, "application/json");
  EXPECT_EQ(reply.body, "");
}

TEST_F(Endpoint, StatusPageAtTheRootAndUnknownPathsRefused) {
  HttpReply unknown = HttpRequest(server_->port(), "GET", "/anything?x=1");
  EXPECT_EQ(unknown.status, 404u);
  EXPECT_EQ(unknown.content_type, "application/json");
  EXPECT_EQ(unknown.body,
            R"({"code":"404","details":null,"hint":null,"message":"no such path: /anything"})");
  for (const char* path : {"/", "/?x=1"}) {
    HttpReply reply = HttpRequest(server_->port(), "GET", path, "ignored body");
    EXPECT_EQ(reply.status, 200u);
    EXPECT_EQ(reply.content_type, "text/plain");
    std::regex shape(
        "\xF0\x9F\x9B\xB8 Quillfin Mock Hive Server is running!\nMode: Ephemeral "
        "\\(In-Memory\\)\nPort: " +
        std::to_string(server_->port()) + "\nTime: \\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ\n");
    EXPECT_TRUE(std::regex_match(reply.body, shape)) << reply.body;
  }
}

TEST_F(Endpoint, BrowsersCanCallFromAnotherOrigin) {
  HttpReply preflight = HttpRequest(server_->port(), "OPTIONS", "/");
  EXPECT_EQ(preflight.status, 204u);
  auto header = [](const HttpReply& r, const std::string& name) {
    for (const auto& [k, v] : r.headers) {
      if (k == name) return v;
    }
    return std::string();
  };
  EXPECT_EQ(header(preflight, "Access-Control-Allow-Origin"), "*");
  EXPECT_EQ(header(preflight, "Access-Control-Allow-Methods"), "GET, POST, OPTIONS");
  EXPECT_EQ(header(preflight, "Access-Control-Allow-Headers"), "Content-Type");
  HttpReply call =
      server_->Post(R"({"jsonrpc":"2.0","method":"condenser_api.get_hardfork_version","id":1})");
  EXPECT_EQ(header(call, "Access-Control-Allow-Origin"), "*");
  // A broadcast, answered once its write is done, carries the same headers.
  HttpReply broadcast =
      server_->Post(R"({"jsonrpc":"2.0","method":"condenser_api.broadcast_transaction","params":[{)"
                    R"("ref_block_num":1,"ref_block_prefix":2,"expiration":"2030-01-01T00:00:00",)"
                    R"("operations":[["transfer",{"from":"alice","to":"bob","amount":"0.001 HIVE",)"
                    R"("memo":"headers"}]],"extensions":[],"signatures":[]}],"id":3})");
  EXPECT_EQ(broadcast.status, 200u);
  EXPECT_EQ(header(broadcast, "Access-Control-Allow-Origin"), "*");
  EXPECT_EQ(broadcast.content_type, "application/json");
  EXPECT_NE(broadcast.body.find(R"("trx_num":1)"), std::string::npos) << broadcast.body;
}

TEST_F(Endpoint, OversizedBodyIsRefused) {
  std::string body =
      R"({"method":"condenser_api.get_version","params":[")" + std::string(9 << 20, 'a') + "\"]}";
  HttpReply reply = server_->Post(body);
  EXPECT_EQ(
      WithoutErrorData(reply.body),
      R"({"jsonrpc":"2.0","error":{"code":-32700,"message":"Parse error reading request body"},"id":null})");
  EXPECT_EQ(reply.status, 413u);
  // The server goes on serving.
  EXPECT_EQ(server_->Result("condenser_api.get_hardfork_version"), R"("1.28.6")");
}

TEST_F(Endpoint, ErrorsAreLoggedAtWarn) {
  server_->CallText("no.such.method", "", "7");
  std::string err = server_->WaitForStderr("Method not found: no.such.method");
  // The dots of the method name are escaped so that they match only dots. The pattern is searched
  // for, not matched whole, because the shared server's log holds other lines too.
  std::regex line(
      R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d WARN RPC Error: -32601 - Method not found: no\.such\.method)");
  EXPECT_TRUE(std::regex_search(err, line)) << err;
}

TEST(Process, DebugLogsEveryCallAndCatalogueFallback) {
  Server server({"-debug"});
  // The uneven spaces in the params must turn up unchanged in the log line checked below, so
  // params that were parsed and written anew would fail there.
  server.CallText("condenser_api.get_ticker", R"([ 1,  2 ])");
  std::string err = server.WaitForStderr("RPC Call: condenser_api.get_ticker");
  EXPECT_NE(err.find("INFO Logging: Debug Mode Enabled (Verbose RPC logs)"), std::string::npos)
      << err;
  EXPECT_NE(err.find("DEBU RPC Call: condenser_api.get_ticker | Params: [ 1,  2 ]"),
            std::string::npos)
      << err;
  // find gives positions, so this checks that the state line comes first. If the debug line were
  // missing, its npos would satisfy the comparison, but the earlier check for that line has
  // already failed then.
  EXPECT_LT(err.find("State Manager: Ephemeral Mode"), err.find("Logging: Debug Mode"));
}

TEST(Process, ListenFailureIsFatal) {
  Server first;
  // The first server still holds this port, so the second can't listen on it.
  Server second({}, first.port());
  int status = second.WaitExit();
  // The exit status has a meaning only after a normal exit. A process ended by a signal stops the
  // test here.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_NE(second.Stderr().find("FATA Fatal: HTTP server error: listen tcp :" +
                                 std::to_string(first.port())),
            std::string::npos)
      << second.Stderr();
}

}  // namespace
}  // namespace quillfin::testing
