// The plainest request bodies are read without a parse: each answers
// byte for byte what the same call answers through the parse (the body with
// a space after its opening brace, which the plain reading refuses), and a
// body just short of the plain form is read through the parse.
#include <gtest/gtest.h>

#include <string>

#include "common/error_answers.h"
#include "rpc_harness.h"

namespace quillfin {
namespace {

TEST(Envelope, PlainBodiesAnswerWhatTheirParseAnswers) {
  testing::RpcHarness h;
  const rpc::RPCHandler& handler = h.handler(false);
  const std::string bodies[] = {
      // The plain form: routed, precomputed, from the catalogue, unknown.
      R"({"jsonrpc":"2.0","method":"condenser_api.get_dynamic_global_properties","params":[],"id":1})",
      R"({"jsonrpc":"2.0","method":"database_api.get_dynamic_global_properties","params":{},"id":0})",
      R"({"jsonrpc":"2.0","method":"condenser_api.get_version","params":[],"id":123456789012345})",
      R"({"jsonrpc":"2.0","method":"condenser_api.get_accounts","params":[],"id":7})",
      R"({"jsonrpc":"2.0","method":"no_such.method_9","params":[],"id":2})",
      R"({"jsonrpc":"2.0","method":"condenser_api.get_witness_schedule","params":{},"id":3})",
      // Just short of it: the parse reads these.
      R"({"jsonrpc":"2.0","method":"condenser_api.get_version","params":[],"id":0123})",
      R"({"jsonrpc":"2.0","method":"condenser_api.get_version","params":[],"id":1234567890123456})",
      R"({"jsonrpc":"2.0","method":"condenser_api.get_version","params":[],"id":"1"})",
      R"({"jsonrpc":"2.0","method":"condenser_api.get_version","params":[],"id":-1})",
      R"({"jsonrpc":"2.0","method":"condenser_api.get_version","params":[],"id":1.5})",
      R"({"jsonrpc":"2.0","method":"condenser_api.get_version","params":[],"id":})",
      R"({"jsonrpc":"2.0","method":"condenser_api.get_version","params":[],"id":1,"id":2})",
      R"({"jsonrpc":"2.0","method":"condenser_api.get_accounts","params":[["alice"]],"id":1})",
      R"({"jsonrpc":"2.0","method":"condenser_api.get_accounts","params":[[]],"id":1})",
      R"({"jsonrpc":"2.0","method":"\u0063ondenser_api.get_version","params":[],"id":1})",
      R"({"jsonrpc":"2.0","method":"","params":[],"id":1})",
      R"({"jsonrpc":"2.0","method":"condenser api","params":[],"id":1})",
      R"({"jsonrpc":"1.0","method":"condenser_api.get_version","params":[],"id":1})",
      R"({"jsonrpc":"2.0","method":"condenser_api.get_version","params":[] ,"id":1})",
      R"({"jsonrpc":"2.0","method":"condenser_api.get_version","params":[],"id":1}})",
      R"({"jsonrpc":"2.0","method":"condenser_api.get_version","params":[],"id":1)",
      R"({"jsonrpc":"2.0","method":"condenser_api.get_version","id":1})",
  };
  for (const std::string& body : bodies) {
    SCOPED_TRACE(body);
    const std::string parsed = "{ " + body.substr(1);
    EXPECT_EQ(testing::WithoutErrorTime(handler.ServeJSONRPC(body)),
              testing::WithoutErrorTime(handler.ServeJSONRPC(parsed)));
  }
  // What the plain form answers, in full.
  EXPECT_EQ(testing::WithoutErrorData(handler.ServeJSONRPC(
                R"({"jsonrpc":"2.0","method":"no_such.method_9","params":[],"id":42})")),
            R"({"jsonrpc":"2.0","error":{"code":-32601,"message":"Method not found: )"
            R"(no_such.method_9"},"id":42})");
}

// Every error answer carries data shaped as a Hive node's: the kind of
// failure, and one stack frame whose format reads as the failure (a Hive
// node's text for an unknown method or API, the message otherwise).
TEST(Envelope, ErrorsCarryTheDataOfAHiveNode) {
  testing::RpcHarness h;
  const rpc::RPCHandler& handler = h.handler(false);
  auto context = [](const std::string& method) {
    return R"({"context":{"level":"error","file":"quillfin","line":0,"method":")" + method +
           R"(","hostname":"","timestamp":""},)";
  };
  struct Case {
    std::string body, want_data;
  };
  const Case cases[] = {
      {R"({"jsonrpc":"2.0","method":"condenser_api.i_like_turtles","id":1})",
       R"({"code":10,"name":"assert_exception","message":"Assert Exception","stack":[)" +
           context("condenser_api.i_like_turtles") +
           R"("format":"method_itr != api_itr-\u003esecond.end(): Could not find method ${method}",)"
           R"("data":{"method":"i_like_turtles"}}]})"},
      {R"({"jsonrpc":"2.0","method":"turtle_api.get_shell","id":1})",
       R"({"code":10,"name":"assert_exception","message":"Assert Exception","stack":[)" +
           context("turtle_api.get_shell") +
           R"("format":"api_itr != _registered_apis.end(): Could not find API ${api}",)"
           R"("data":{"api":"turtle_api"}}]})"},
      {R"({"jsonrpc":"2.0","method":"condenser_api.get_accounts","params":"x","id":1})",
       R"({"code":10,"name":"assert_exception","message":"Assert Exception","stack":[)" +
           context("condenser_api.get_accounts") + R"("format":"Invalid parameters","data":{}}]})"},
      {R"({"jsonrpc":"2.0",)",
       R"({"code":4,"name":"parse_error_exception","message":"Parse Error","stack":[)" +
           context("") + R"("format":"Parse error invalid JSON-RPC payload","data":{}}]})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    const std::string answer = testing::WithoutErrorTime(handler.ServeJSONRPC(c.body));
    const size_t data = answer.find(R"(,"data":)");
    ASSERT_NE(data, std::string::npos) << answer;
    const size_t end = testing::EndOfJsonValue(answer, data + 8);
    EXPECT_EQ(answer.substr(data + 8, end - data - 8), c.want_data);
    // The code and message are what they were without the data.
    EXPECT_EQ(testing::WithoutErrorData(answer), answer.substr(0, data) + answer.substr(end));
  }
}

}  // namespace
}  // namespace quillfin
