// The plainest request bodies are read without a parse: each answers
// byte for byte what the same call answers through the parse (the body with
// a space after its opening brace, which the plain reading refuses), and a
// body just short of the plain form is read through the parse.
#include <gtest/gtest.h>

#include <string>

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
      R"({"jsonrpc":"2.0","method":"condenser_api.get_reward_fund","params":{},"id":3})",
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
    EXPECT_EQ(handler.ServeJSONRPC(body), handler.ServeJSONRPC(parsed));
  }
  // What the plain form answers, in full.
  EXPECT_EQ(
      handler.ServeJSONRPC(R"({"jsonrpc":"2.0","method":"no_such.method_9","params":[],"id":42})"),
      R"({"jsonrpc":"2.0","error":{"code":-32601,"message":"Method not found: )"
      R"(no_such.method_9"},"id":42})");
}

}  // namespace
}  // namespace quillfin
