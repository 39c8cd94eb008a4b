// Posts and history written by real broadcasts, read back through the
// content and history methods of the started binary.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "server_fixture.h"

namespace quillfin::testing {
namespace {

// Broadcasts two unsigned comment transactions, a post by alice and bob's reply to it, then checks
// that the read methods give the same data back. commentTx builds the params text, parse turns
// each answer into a document, and text makes a member comparable as a string. The ids taken from
// the two receipts are used again in the history checks, so both broadcasts come before the reads,
// and the post comes before the reply.
json::Document parse(const std::string& text) {
  Result<json::Document> doc = json::Parse(text);
  EXPECT_TRUE(doc.has_value()) << text;
  return doc ? std::move(*doc) : json::Document();
}

std::string text(const json::Value* v) { return v && v->is_string() ? v->as_string() : "<none>"; }

// An unsigned transaction holding one comment operation.
std::string commentTx(const std::string& author, const std::string& permlink,
                      const std::string& parent_author, const std::string& parent_permlink,
                      const std::string& title, const std::string& body) {
  // The arguments go into the JSON unescaped, so a quote or backslash in one would break the text.
  // json_metadata is JSON inside a JSON string: its inner quotes stay escaped on the wire and read
  // back as plain ones.
  return R"([{"ref_block_num":1234,"ref_block_prefix":5678,"expiration":"2030-01-01T00:00:00",)"
         R"("operations":[["comment",{"parent_author":")" +
         parent_author + R"(","parent_permlink":")" + parent_permlink + R"(","author":")" + author +
         R"(","permlink":")" + permlink + R"(","title":")" + title + R"(","body":")" + body +
         R"(","json_metadata":"{\"tags\":[\"test\"]}"}]],)"
         R"("extensions":[]}])";
}

TEST(ContentBroadcast, CommentAndReplyReadBack) {
  Server s;
  json::Document post_receipt =
      parse(s.Result("condenser_api.broadcast_transaction",
                     commentTx("alice", "hello-world", "", "test", "Hello World", "First post")));
  json::Document reply_receipt =
      parse(s.Result("condenser_api.broadcast_transaction",
                     commentTx("bob", "re-hello-world", "alice", "hello-world", "", "Nice post")));
  const std::string post_id = text(post_receipt.root().Find("id"));
  const std::string reply_id = text(reply_receipt.root().Find("id"));
  ASSERT_EQ(post_id.size(), 40u) << s.Stderr();
  ASSERT_EQ(reply_id.size(), 40u) << s.Stderr();

  // The post with the members a Hive node writes, in its order.
  json::Document post = parse(s.Result("condenser_api.get_content", R"(["alice","hello-world"])"));
  std::vector<std::string> keys;
  for (const json::Member& m : post.root().members()) keys.push_back(m.first);
  EXPECT_EQ(keys.size(), 45u);
  EXPECT_EQ(std::vector<std::string>(keys.begin(), keys.begin() + 11),
            (std::vector<std::string>{"id", "author", "permlink", "category", "parent_author",
                                      "parent_permlink", "title", "body", "json_metadata",
                                      "last_update", "created"}));
  EXPECT_EQ(post.root().Find("children")->as_double(), 1);
  EXPECT_EQ(text(post.root().Find("url")), "/test/@alice/hello-world");
  EXPECT_EQ(text(post.root().Find("title")), "Hello World");
  EXPECT_EQ(text(post.root().Find("body")), "First post");
  EXPECT_EQ(text(post.root().Find("parent_permlink")), "test");
  EXPECT_EQ(text(post.root().Find("json_metadata")), R"({"tags":["test"]})");
  EXPECT_EQ(text(post.root().Find("created")).size(), 19u);

  json::Document replies =
      parse(s.Result("condenser_api.get_content_replies", R"(["alice","hello-world"])"));
  ASSERT_TRUE(replies.root().is_array());
  ASSERT_EQ(replies.root().items().size(), 1u);
  EXPECT_EQ(text(replies.root().items()[0].Find("author")), "bob");
  EXPECT_EQ(text(replies.root().items()[0].Find("permlink")), "re-hello-world");
  EXPECT_EQ(text(replies.root().items()[0].Find("body")), "Nice post");
  EXPECT_EQ(s.Result("condenser_api.get_content_replies", R"(["bob","re-hello-world"])"), "[]");
  // The operations carry no category: the post files under its parent_permlink,
  // the reply under its root's.
  EXPECT_EQ(text(post.root().Find("category")), "test");
  EXPECT_EQ(text(replies.root().items()[0].Find("category")), "test");

  // bob is named only by the reply; alice by the post and as the reply's parent author.
  json::Document bob = parse(s.Result("condenser_api.get_account_history", R"(["bob",-1,10])"));
  ASSERT_TRUE(bob.root().is_array());
  ASSERT_EQ(bob.root().items().size(), 1u);
  const json::Value& pair = bob.root().items()[0];
  ASSERT_EQ(pair.items().size(), 2u);
  EXPECT_EQ(pair.items()[0].as_double(), 0);
  const json::Value& entry = pair.items()[1];
  EXPECT_EQ(text(entry.Find("trx_id")), reply_id);
  EXPECT_EQ(entry.Find("block")->as_double(), reply_receipt.root().Find("block_num")->as_double());
  EXPECT_EQ(entry.Find("trx_in_block")->as_double(), 1);
  EXPECT_EQ(entry.Find("op_in_trx")->as_double(), 0);
  // Dated with its block's time, not the transaction's expiration.
  json::Document reply_block = parse(s.Result(
      "condenser_api.get_block",
      "[" + std::to_string(static_cast<uint64_t>(entry.Find("block")->as_double())) + "]"));
  EXPECT_EQ(text(entry.Find("timestamp")), text(reply_block.root().Find("timestamp")));
  EXPECT_NE(text(entry.Find("timestamp")), "2030-01-01T00:00:00");
  EXPECT_FALSE(entry.Find("virtual_op")->as_bool());
  Result<std::string> op = json::Write(*entry.Find("op"));
  ASSERT_TRUE(op.has_value());
  EXPECT_EQ(
      *op,
      R"(["comment",{"author":"bob","body":"Nice post","json_metadata":"{\"tags\":[\"test\"]}",)"
      R"("parent_author":"alice","parent_permlink":"hello-world","permlink":"re-hello-world",)"
      R"("title":""}])");

  json::Document alice = parse(
      s.Result("account_history_api.get_account_history", R"({"account":"alice","limit":10})"));
  const json::Value* history = alice.root().Find("history");
  ASSERT_NE(history, nullptr);
  // Entries are [index, entry] pairs, numbered by alice's own sequence in the
  // order the operations were stored.
  std::vector<std::string> ids;
  double index = 0;
  for (const json::Value& indexed : history->items()) {
    ASSERT_EQ(indexed.items().size(), 2u);
    EXPECT_EQ(indexed.items()[0].as_double(), index++);
    ids.push_back(text(indexed.items()[1].Find("trx_id")));
  }
  EXPECT_EQ(ids, (std::vector<std::string>{post_id, reply_id}));
}

}  // namespace
}  // namespace quillfin::testing
