// Community-layer post views over posts written by real broadcasts.
#include <gtest/gtest.h>

#include <string>

#include "common/error_answers.h"
#include "server_fixture.h"

namespace quillfin::testing {
namespace {

// Wraps `body`, the JSON text of one comment operation, in a params array that holds a single
// transaction with an empty signature list. The text is spliced in verbatim, so callers must pass
// a complete JSON object with its inner quotes already escaped.
std::string unsignedComment(const std::string& body) {
  return R"([{"ref_block_num":1,"ref_block_prefix":2,"expiration":"2030-01-01T00:00:00",)"
         R"("operations":[["comment",)" +
         body + R"(]],"extensions":[],"signatures":[]}])";
}

// The compact JSON text of member `key` of `object`, or "<none>".
std::string field(const json::Value* object, const char* key) {
  const json::Value* v = object ? object->Find(key) : nullptr;
  return v ? json::Write(*v).value_or("<unwritable>") : "<none>";
}

TEST(BridgeBlackbox, BroadcastPostAndReplyReadBack) {
  Server s;
  ASSERT_TRUE(s.running());
  const std::string post =
      unsignedComment(R"({"parent_author":"","parent_permlink":"hive-1","author":"alice",)"
                      R"("permlink":"hello-world","title":"Hello","body":"First <post>",)"
                      R"("json_metadata":"{\"tags\":[\"hive-1\"],\"app\":\"test/1\"}"})");
  const std::string reply =
      unsignedComment(R"({"parent_author":"alice","parent_permlink":"hello-world","author":"bob",)"
                      R"("permlink":"re-hello","title":"","body":"Nice","json_metadata":""})");
  // The post goes first because the reply names it as its parent.
  for (const std::string& tx : {post, reply}) {
    const json::Value receipt = s.Call("condenser_api.broadcast_transaction", tx);
    ASSERT_NE(receipt.Find("result"), nullptr) << json::Write(receipt).value_or("");
  }

  const json::Value got = s.Call("bridge.get_post", R"(["alice","hello-world"])");
  const json::Value* p = got.Find("result");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(field(p, "url"), R"("/hive-1/@alice/hello-world")");
  EXPECT_EQ(field(p, "category"), R"("hive-1")");
  EXPECT_EQ(field(p, "body"), R"("First \u003cpost\u003e")");
  EXPECT_EQ(field(p, "post_id"), "850618206");
  EXPECT_EQ(field(p, "depth"), "0");
  // Metadata is broadcast as a string but reads back as an object, here with "app" ahead of
  // "tags".
  EXPECT_EQ(field(p, "json_metadata"), R"({"app":"test/1","tags":["hive-1"]})");

  const json::Value discussion =
      s.Call("bridge.get_discussion", R"({"author":"alice","permlink":"hello-world"})");
  const json::Value* d = discussion.Find("result");
  ASSERT_NE(d, nullptr);
  // Must be an ASSERT, since the lines below index both entries.
  ASSERT_EQ(d->members().size(), 2u);
  EXPECT_EQ(d->members()[0].first, "alice/hello-world");
  EXPECT_EQ(d->members()[1].first, "bob/re-hello");
  const json::Value& r = d->members()[1].second;
  // A reply files under its root's category.
  EXPECT_EQ(field(&r, "category"), R"("hive-1")");
  // A reply's URL is the root post's path, then # and the reply's own author and permlink.
  EXPECT_EQ(field(&r, "url"), R"("/hive-1/@alice/hello-world#@bob/re-hello")");
  EXPECT_EQ(field(&r, "depth"), "1");
  EXPECT_EQ(field(&r, "json_metadata"), "{}");

  // Without -strict, an unknown post still yields a result, with a placeholder body.
  const json::Value missing = s.Call("bridge.get_post", R"(["alice","missing"])");
  ASSERT_NE(missing.Find("result"), nullptr);
  EXPECT_EQ(field(missing.Find("result"), "body"),
            R"("Local Quillfin bridge post for script testing.")");
}

TEST(BridgeBlackbox, StrictMissingPostIsRefused) {
  Server s({"-strict"});
  ASSERT_TRUE(s.running());
  EXPECT_EQ(WithoutErrorData(s.CallText("bridge.get_post", R"(["alice","missing"])", "9")),
            R"({"jsonrpc":"2.0","error":{"code":-32000,"message":"Post @alice/missing does not )"
            R"(exist"},"id":9})");
  EXPECT_EQ(s.Result("bridge.get_post_header", R"(["alice","missing"])"),
            "<error -32000 Post @alice/missing does not exist>");
}

}  // namespace
}  // namespace quillfin::testing
