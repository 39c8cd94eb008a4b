// The ranged scan and the index-backed readers, checked against the
// whole-kind listings (the reference order) on randomized stores, and the
// index build of a store written without indexes.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <rocksdb/db.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <set>

#include "chain/history_placement.h"
#include "json/bind.h"
#include "json/parse.h"
#include "log_capture.h"
#include "state/indexes.h"
#include "state/keys.h"
#include "state/snapshots.h"
#include "state/state.h"

namespace quillfin::state {
namespace {

namespace fs = std::filesystem;

std::unique_ptr<State> open(const std::string& path = "") {
  Result<std::unique_ptr<State>> st = State::NewState(path, false, chain::PlaceInHistories);
  EXPECT_TRUE(st.has_value()) << (st ? "" : st.error().message());
  return st ? std::move(*st) : nullptr;
}

// An error becomes a one-element list holding its message, so a comparison with the expected keys
// fails and prints the cause instead of dereferencing an error.
std::vector<std::string> keysOf(const Result<std::vector<KeyValue>>& kvs) {
  std::vector<std::string> out;
  if (!kvs) return {"<error " + kvs.error().message() + ">"};
  for (const KeyValue& kv : *kvs) out.push_back(kv.key);
  return out;
}

TEST(Scan, RangesDirectionsAndLimits) {
  auto st = open();
  // The keys beside the range test its edges: ';' directly follows ':' in ASCII, so "q;" is the
  // nearest neighbour after the "q:" keys, "qq" lies further on, and "p:z" comes before them.
  for (const char* k : {"q:a", "q:b", "q:c", "q:d", "qq", "q;", "p:z"}) {
    ASSERT_TRUE(st->PutRaw(k, std::string("v") + k));
  }
  using V = std::vector<std::string>;
  // A start is a full key, not one relative to the prefix, and need not exist. From "q:bb" a
  // forward scan begins at q:c and a backward one at q:b; a start that exists is itself included.
  // An empty start means the end of the range where that direction begins.
  struct Case {
    const char* name;
    std::string start;
    Direction dir;
    size_t limit;
    V want;
  } cases[] = {
      {"all forward", "", Direction::kForward, kNoLimit, {"q:a", "q:b", "q:c", "q:d"}},
      {"all backward", "", Direction::kBackward, kNoLimit, {"q:d", "q:c", "q:b", "q:a"}},
      {"from a key", "q:b", Direction::kForward, 2, {"q:b", "q:c"}},
      {"from between keys", "q:bb", Direction::kForward, kNoLimit, {"q:c", "q:d"}},
      {"back from a key", "q:c", Direction::kBackward, kNoLimit, {"q:c", "q:b", "q:a"}},
      {"back from between", "q:bb", Direction::kBackward, 1, {"q:b"}},
      {"back from past the range", "q;", Direction::kBackward, 2, {"q:d", "q:c"}},
      {"back from before the range", "p", Direction::kBackward, kNoLimit, {}},
      {"forward from before the range", "a", Direction::kForward, 1, {"q:a"}},
      {"limit zero", "", Direction::kForward, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(keysOf(st->ScanRange("q:", c.start, c.dir, c.limit)), c.want);
  }
  Result<std::vector<KeyValue>> one = st->ScanRange("q:", "q:a", Direction::kForward, 1);
  ASSERT_TRUE(one.has_value());
  EXPECT_EQ(one->front().value, "vq:a");
  // A transaction scans its own writes merged with the store's.
  ASSERT_TRUE(st->Update([](Txn& txn) -> Status {
    if (Status s = txn.PutRaw("q:bb", "new"); !s) return s;
    // The uncommitted q:bb must appear in its sorted place between the stored q:c and q:b, and it
    // counts toward the limit of 3.
    EXPECT_EQ(keysOf(txn.ScanRange("q:", "q:c", Direction::kBackward, 3)),
              (V{"q:c", "q:bb", "q:b"}));
    return Ok();
  }));
}

TEST(Keys, OrderedTextKeepsTupleOrder) {
  // The list is in tuple order, which plain concatenation would break: ("", "z") would become "z"
  // and sort after ("a", ""). The entry with a NUL byte checks that a text still sorts after its
  // own prefix, whatever follows that prefix.
  const std::vector<std::pair<std::string, std::string>> ordered = {
      {"", "z"}, {"a", ""}, {"a", "b"}, {std::string("a\0", 2), ""}, {"ab", ""}, {"b", ""}};
  // Comparing neighbours is enough, since string order is transitive.
  for (size_t i = 0; i + 1 < ordered.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_LT(keys::OrderedText(ordered[i].first) + keys::OrderedText(ordered[i].second),
              keys::OrderedText(ordered[i + 1].first) + keys::OrderedText(ordered[i + 1].second));
  }
  // The explicit length keeps the NUL inside the string; a plain literal would end there. Decoding
  // must restore that byte and move the view just past the encoded text, leaving "rest" for the
  // next read.
  std::string text = keys::OrderedText(std::string("x\0y", 3)) + "rest";
  std::string_view in = text;
  EXPECT_EQ(keys::TakeOrderedText(in), std::string("x\0y", 3));
  EXPECT_EQ(in, "rest");
}

// A store filled at random: posts with few distinct times (so ties are
// common), replies to a few parents, repeated saves of the same post, and
// transactions over a few blocks, some saved twice.
struct RandomStore {
  // A fixed seed makes a failing store repeatable with the same standard library. The
  // distributions are implementation-defined, so another library may draw different data from it.
  explicit RandomStore(uint32_t seed) : rng(seed) {}

  std::mt19937 rng;
  std::vector<std::string> names = {"alice", "bob", "carol", "dave", "eve"};
  std::vector<TransactionData> saved_txs;  // every save, in order

  // The list must not be empty, because size() - 1 would wrap to a huge upper bound.
  std::string pick(const std::vector<std::string>& from) {
    return from[std::uniform_int_distribution<size_t>(0, from.size() - 1)(rng)];
  }
  // Gives 0 to n - 1, so n must be at least 1; roll(3) == 0 is true about one time in three.
  int roll(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }

  // Takes a Writer so that the same data can go through the store directly or through an open
  // transaction. A failing ASSERT returns from this function alone, and the caller carries on with
  // a partly filled store.
  void fill(Writer& st, int posts, int txs) {
    for (int i = 0; i < posts; ++i) {
      PostData p;
      p.author = pick(names);
      // For 120 posts the links run from p0 to p60; with five authors that makes 305 possible
      // posts, so some saves replace an earlier one, often with another parent, category or time.
      p.permlink = "p" + std::to_string(roll(posts / 2 + 1));
      if (roll(3) == 0) {
        p.parent_author = pick(names);
        // Replies go to p0 to p3, the same four links checkPostReaders asks about. Change the two
        // together, or some replies go unchecked.
        p.parent_permlink = "p" + std::to_string(roll(4));
      } else {
        // A post with no parent author is top level, and its parent_permlink then holds a tag,
        // which PostsTagged also matches.
        p.parent_permlink = roll(2) ? "life" : "tech";
      }
      p.category = roll(4) == 0 ? "" : (roll(2) ? "life" : "news");
      p.created = "2024-01-01T00:00:0" + std::to_string(roll(4));
      p.active_votes.emplace();
      ASSERT_TRUE(st.SaveContent(p));
    }
    for (int i = 0; i < txs; ++i) {
      TransactionData tx;
      // Ids are drawn with repetition, so some transactions are saved again with another block or
      // other operations, which makes their index entries move.
      tx.transaction_id = "t" + std::to_string(roll(txs));
      tx.block_num = 100 + roll(8);
      tx.transaction_num = roll(3) == 0 ? 2 : 1;
      tx.expiration = "2024-01-01T00:00:00";
      std::vector<json::Value> ops;
      for (int k = 0, n = 1 + roll(3); k < n; ++k) {
        // The memo is itself an account name, so an operation can enter the history of an account
        // that neither sends nor receives. Sender and receiver may also be the same, and that
        // account must be listed once.
        std::string text = roll(2) ? R"(["transfer",{"from":")" + pick(names) + R"(","to":")" +
                                         pick(names) + R"(","amount":"1.000 HIVE","memo":")" +
                                         pick(names) + R"("}])"
                                   : R"(["vote",{"voter":")" + pick(names) + R"(","author":")" +
                                         pick(names) + R"(","permlink":"p1","weight":1}])";
        ops.push_back(*json::ParseValue(text));
      }
      tx.operations = std::move(ops);
      ASSERT_TRUE(st.SaveTransaction(tx));
      saved_txs.push_back(tx);
    }
  }
};

std::vector<std::string> postKeys(const std::vector<PostData>& posts) {
  std::vector<std::string> out;
  for (const PostData& p : posts) out.push_back(p.author + "/" + p.permlink);
  return out;
}

template <class Pred>
std::vector<PostData> referencePosts(const Reader& st, size_t limit, Pred keep) {
  std::vector<PostData> out;
  // Copied into a named vector, since the Result is a temporary and a reference into it would
  // dangle. The copy also lets matching posts be moved out below.
  std::vector<PostData> all = *st.ListContent();
  for (PostData& p : all) {
    if (out.size() >= limit) break;
    if (keep(p)) out.push_back(std::move(p));
  }
  return out;
}

// Taking a Reader allows the same checks on a committed store and inside an open transaction.
// Posts are compared as author/permlink in order, so a wrong order fails as surely as a missing
// post.
void checkPostReaders(const Reader& st, const std::vector<std::string>& names) {
  for (size_t limit : {size_t{1}, size_t{3}, size_t{7}, kNoLimit}) {
    SCOPED_TRACE("limit " + std::to_string(limit));
    EXPECT_EQ(postKeys(*st.NewestPosts(limit)),
              postKeys(referencePosts(st, limit, [](const PostData&) { return true; })));
    for (const std::string& a : names) {
      for (int i = 0; i < 4; ++i) {
        std::string link = "p" + std::to_string(i);
        EXPECT_EQ(postKeys(*st.RepliesOf(a, link, limit)),
                  postKeys(referencePosts(st, limit, [&](const PostData& p) {
                    return p.parent_author == a && p.parent_permlink == link;
                  })));
      }
      EXPECT_EQ(
          postKeys(*st.PostsByAuthor(a, limit)),
          postKeys(referencePosts(st, limit, [&](const PostData& p) { return p.author == a; })));
      EXPECT_EQ(postKeys(*st.PostsByAuthor(a, limit, AuthorPosts::kReplies)),
                postKeys(referencePosts(st, limit, [&](const PostData& p) {
                  return p.author == a && !p.parent_author.empty();
                })));
      EXPECT_EQ(postKeys(*st.PostsByAuthor(a, limit, AuthorPosts::kTopLevel)),
                postKeys(referencePosts(st, limit, [&](const PostData& p) {
                  return p.author == a && p.parent_author.empty();
                })));
    }
    // The tags cover different sources: fill gives "news" as a category alone and "tech" as a
    // parent permlink alone, while "life" can be both. "p1" is the parent link of some replies,
    // and PostsTagged is expected to find those too.
    for (const std::string tag : {"life", "news", "tech", "p1"}) {
      EXPECT_EQ(postKeys(*st.PostsInCategory(tag, limit)),
                postKeys(referencePosts(st, limit,
                                        [&](const PostData& p) { return p.category == tag; })));
      EXPECT_EQ(postKeys(*st.PostsTagged(tag, limit)),
                postKeys(referencePosts(st, limit, [&](const PostData& p) {
                  return p.category == tag || p.parent_permlink == tag;
                })));
    }
  }
  // Resuming after each post of the full walk gives the rest of it.
  std::vector<std::string> all = postKeys(*st.NewestPosts(kNoLimit));
  std::vector<PostData> full = *st.NewestPosts(kNoLimit);
  for (size_t i = 0; i < full.size(); i += 3) {
    // The cursor needs author and permlink as well as the time: fill uses four distinct times, so
    // a time alone would not say where among the tied posts to resume.
    PostCursor after{full[i].created, full[i].author, full[i].permlink};
    // The post at the cursor is left out: for i = 0 the page is positions 1 to 4. Near the end the
    // slice is cut to the list, and after the last post it is empty.
    EXPECT_EQ(
        postKeys(*st.NewestPosts(4, after)),
        std::vector<std::string>(all.begin() + i + 1, all.begin() + std::min(all.size(), i + 5)));
  }
  std::set<std::string> authors;
  for (const PostData& p : full) authors.insert(p.author);
  EXPECT_EQ(*st.CountAuthors(), authors.size());
  EXPECT_EQ(*st.CountPosts(), full.size());
}

std::vector<std::string> txIds(const std::vector<TransactionData>& txs) {
  std::vector<std::string> out;
  for (const TransactionData& t : txs) out.push_back(t.transaction_id);
  return out;
}

// ListTransactions without the records that cannot be read.
std::vector<TransactionData> readableTransactions(const Reader& st) {
  std::vector<TransactionData> out;
  // The raw texts are read so that one undecodable record can be skipped in the loop below instead
  // of spoiling the whole listing.
  std::vector<std::string> texts = *st.ScanRaw(keys::kTransactionPrefix);
  for (const std::string& text : texts) {
    Result<json::Document> doc = json::Parse(text);
    TransactionData tx;
    if (doc && json::ReadInto(doc->root(), tx)) out.push_back(std::move(tx));
  }
  // The sort is stable, so transactions with the same block and transaction number keep the order
  // in which the scan gave them.
  std::stable_sort(out.begin(), out.end(), [](const TransactionData& a, const TransactionData& b) {
    return std::tie(a.block_num, a.transaction_num) < std::tie(b.block_num, b.transaction_num);
  });
  return out;
}

void checkBlockReaders(const Reader& st) {
  std::vector<TransactionData> all = readableTransactions(st);
  // fill uses blocks 100 to 107, so this range also asks for an empty block on either side. The
  // three spans cover one block, three blocks, and a range that runs past the last one.
  for (uint32_t first = 99; first <= 108; ++first) {
    for (uint32_t last : {first, first + 2, first + 20}) {
      std::vector<TransactionData> want;
      for (const TransactionData& t : all) {
        if (t.block_num >= first && t.block_num <= last) want.push_back(t);
      }
      EXPECT_EQ(txIds(*st.BlockTransactions(first, last)), txIds(want)) << first << ".." << last;
    }
  }
  // A range whose end lies before its start is an empty answer, not an error.
  EXPECT_TRUE(st.BlockTransactions(105, 104)->empty());
}

// The history of `account` as the transactions list it: every operation in
// block order naming the account, with its sequence number.
std::vector<std::string> referenceHistory(const std::vector<TransactionData>& in_history_order,
                                          const std::string& account) {
  std::vector<std::string> out;
  for (const TransactionData& t : in_history_order) {
    for (size_t i = 0; i < t.operations->size(); ++i) {
      std::vector<std::string> names = chain::HistoryNames((*t.operations)[i]);
      if (std::find(names.begin(), names.end(), account) != names.end()) {
        out.push_back(t.transaction_id + "#" + std::to_string(i));
      }
    }
  }
  return out;
}

std::vector<std::string> historyIds(const std::vector<HistoryEntry>& entries) {
  std::vector<std::string> out;
  for (const HistoryEntry& e : entries) {
    out.push_back(e.tx->transaction_id + "#" + std::to_string(e.op_in_trx));
  }
  return out;
}

// Unlike historyIds this keeps the sequence number, so a test can notice an entry that kept its
// place in the list but changed its number.
std::vector<std::pair<uint64_t, std::string>> numbered(const std::vector<HistoryEntry>& entries) {
  std::vector<std::pair<uint64_t, std::string>> out;
  for (const HistoryEntry& e : entries) {
    out.emplace_back(e.sequence, e.tx->transaction_id + "#" + std::to_string(e.op_in_trx));
  }
  return out;
}

// The numbers histories give operations, followed save by save: handed out
// in storing order; a transaction stored again at another place or with
// other operations takes new numbers at the end and leaves its old ones
// unused; stored again as it is, it keeps them.
struct HistoryNumbering {
  // The next free number for an account, which is also how many were ever handed out. It does not
  // go down when a transaction moves, and checkHistory expects HistoryLength to equal it.
  std::map<std::string, uint64_t> next;                                          // by account
  std::map<std::string, TransactionData> stored;                                 // by id
  // One flat list per transaction: a pair for each name of the first operation, then of the
  // second, and so on. history() relies on this order to match pairs with operations again.
  std::map<std::string, std::vector<std::pair<std::string, uint64_t>>> numbers;  // by id
  std::map<std::string, uint64_t> stored_at;  // by id: the save that placed it
  uint64_t saves = 0;

  void save(const TransactionData& tx) {
    ++saves;
    auto old = stored.find(tx.transaction_id);
    if (old != stored.end() && old->second.block_num == tx.block_num &&
        old->second.transaction_num == tx.transaction_num &&
        old->second.operations == tx.operations) {
      return;
    }
    std::vector<std::pair<std::string, uint64_t>>& mine = numbers[tx.transaction_id];
    mine.clear();
    for (const json::Value& op : *tx.operations) {
      for (const std::string& name : chain::HistoryNames(op)) mine.emplace_back(name, next[name]++);
    }
    stored[tx.transaction_id] = tx;
    stored_at[tx.transaction_id] = saves;
  }

  // The history of `account` as numbered here.
  std::vector<std::pair<uint64_t, std::string>> history(const std::string& account) const {
    std::vector<std::pair<uint64_t, std::string>> out;
    for (const auto& [id, placed] : numbers) {
      size_t k = 0;
      const std::vector<json::Value>& ops = *stored.at(id).operations;
      for (size_t i = 0; i < ops.size(); ++i) {
        for (const std::string& name : chain::HistoryNames(ops[i])) {
          if (name == account) out.emplace_back(placed[k].second, id + "#" + std::to_string(i));
          ++k;
        }
      }
    }
    std::sort(out.begin(), out.end());
    return out;
  }
};

HistoryNumbering numberedSaves(const std::vector<TransactionData>& saves) {
  HistoryNumbering n;
  for (const TransactionData& tx : saves) n.save(tx);
  return n;
}

// Compares the history index with the transaction records read as a whole
// kind (the reference): every account's history lists the operations of the
// stored records naming it, in the order the records were stored, under the
// numbers `numbering` gave them.
void checkHistory(const Reader& st, const HistoryNumbering& numbering,
                  const std::vector<std::string>& names) {
  // Three accounts of the history meet here: the numbers worked out from the saves, the records
  // read back and listed in storing order, and the index itself. Comparing the first two guards
  // against an error in the reference.
  std::vector<TransactionData> records = readableTransactions(st);
  // Stop on a different count: the sort below looks up every record's id with at(), which throws
  // for an id the numbering does not know.
  ASSERT_EQ(records.size(), numbering.stored.size());
  std::stable_sort(
      records.begin(), records.end(), [&](const TransactionData& a, const TransactionData& b) {
        return numbering.stored_at.at(a.transaction_id) < numbering.stored_at.at(b.transaction_id);
      });
  for (const std::string& a : names) {
    SCOPED_TRACE(a);
    std::vector<std::pair<uint64_t, std::string>> want = numbering.history(a);
    std::vector<std::string> want_ids;
    for (const auto& [seq, id] : want) want_ids.push_back(id);
    EXPECT_EQ(want_ids, referenceHistory(records, a));
    EXPECT_EQ(*st.HistoryLength(a), numbering.next.contains(a) ? numbering.next.at(a) : 0);
    // The largest start means from the newest entry, and the empty filter accepts every operation.
    // Results come in ascending order of number, even though a page is chosen from its upper end.
    EXPECT_EQ(numbered(*st.AccountHistory(a, UINT64_MAX, kNoLimit, {})), want);
    std::vector<uint64_t> starts = {0, 3, 10, UINT64_MAX};
    for (size_t i = 0; i < want.size(); i += 4) {
      starts.push_back(want[i].first + 1);  // often a number left unused
    }
    for (uint64_t start : starts) {
      for (size_t limit : {size_t{1}, size_t{4}}) {
        // The expected page is the last `limit` entries numbered at or below the start, in
        // ascending order. With entries 1, 2 and 3, start 2 and limit 1 give entry 2, not entry 1.
        std::vector<std::pair<uint64_t, std::string>> page;
        for (const auto& e : want) {
          if (e.first <= start) page.push_back(e);
        }
        if (page.size() > limit) page.erase(page.begin(), page.end() - limit);
        EXPECT_EQ(numbered(*st.AccountHistory(a, start, limit, {})), page)
            << "start " << start << " limit " << limit;
      }
    }
    std::vector<HistoryEntry> votes =
        *st.AccountHistory(a, UINT64_MAX, 3, [](std::string_view op) { return op == "vote"; });
    // Checks the kind of what came back and not how many there are, so an account without votes
    // passes with an empty list.
    for (const HistoryEntry& e : votes) EXPECT_EQ(e.op_name, "vote");
  }
}

TEST(IndexedReaders, MatchTheWholeKindListings) {
  for (uint32_t seed : {1u, 2u, 3u, 4u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    auto st = open();
    RandomStore r(seed);
    r.fill(*st, 120, 80);
    checkPostReaders(*st, r.names);
    checkBlockReaders(*st);
    checkHistory(*st, numberedSaves(r.saved_txs), r.names);
  }
}

TEST(IndexedReaders, WritesInsideOneUpdateAreIndexedTogether) {
  auto st = open();
  RandomStore r(9);
  // The records and their index entries are written in one transaction and read through it before
  // the commit, then checked again from the store afterwards. A reader that went past the
  // transaction would miss the pending posts.
  ASSERT_TRUE(st->Update([&](Txn& txn) -> Status {
    r.fill(txn, 40, 30);
    checkPostReaders(txn, r.names);  // a transaction reads its own index entries
    return Ok();
  }));
  checkPostReaders(*st, r.names);
  checkBlockReaders(*st);
  checkHistory(*st, numberedSaves(r.saved_txs), r.names);

  // A failed update leaves neither records nor index entries behind.
  const uint64_t posts = *st->CountPosts();
  // Returning a failure from the callback is what discards the update. The post was already saved
  // inside it, so both the count and the author's index would show a leftover.
  EXPECT_FALSE(st->Update([&](Txn& txn) -> Status {
    PostData p;
    p.author = "zed";
    p.permlink = "gone";
    if (Status s = txn.SaveContent(p); !s) return s;
    return Fail("stop");
  }));
  EXPECT_EQ(*st->CountPosts(), posts);
  EXPECT_TRUE(st->PostsByAuthor("zed", kNoLimit)->empty());
}

TEST(IndexedReaders, AccountsFromALowerBound) {
  auto st = open();
  for (const char* name : {"carol", "dave", "zed", "al"}) {
    ASSERT_TRUE(
        st->SaveAccount(FreshAccount(name, Amount::Hive(0), Amount::Hbd(0), Amount::Vests(0), "")));
  }
  ASSERT_TRUE(st->PutRaw("acc:broken", "{not json"));
  EXPECT_EQ(*st->CountAccounts(), 7u);
  EXPECT_EQ(*st->AccountNamesFrom("b", 3), (std::vector<std::string>{"bob", "carol", "dave"}));
  std::vector<std::string> names;
  std::vector<AccountData> from_b = *st->AccountsFrom("b", 3);
  for (const AccountData& a : from_b) names.push_back(a.name);
  EXPECT_EQ(names, (std::vector<std::string>{"bob", "carol", "dave"}));
  EXPECT_EQ(*st->AccountNamesFrom("zz", 5), std::vector<std::string>{});
  // Re-saving an account does not count it twice.
  ASSERT_TRUE(st->SaveAccount(
      FreshAccount("zed", Amount::Hive(1000), Amount::Hbd(0), Amount::Vests(0), "")));
  EXPECT_EQ(*st->CountAccounts(), 7u);
  // Mending the unreadable record counts it; breaking a readable one uncounts it.
  ASSERT_TRUE(st->SaveAccount(
      FreshAccount("broken", Amount::Hive(0), Amount::Hbd(0), Amount::Vests(0), "")));
  ASSERT_TRUE(st->PutRaw("acc:zed", "[1,"));
  EXPECT_EQ(*st->CountAccounts(), 7u);
}

TEST(IndexedReaders, UndecodableRecordsAreLeftOut) {
  auto st = open();
  PostData p{"alice", "p", "", "", "blog", "", "", "", "2024-01-01T00:00:00", {}};
  ASSERT_TRUE(st->SaveContent(p));
  ASSERT_TRUE(st->PutRaw(state::keys::Post("zed", "bad"), "{not json"));
  EXPECT_EQ(postKeys(*st->NewestPosts(kNoLimit)), std::vector<std::string>{"alice/p"});
  EXPECT_EQ(*st->CountPosts(), 1u);
  // Overwriting a post with something unreadable drops its index entries.
  ASSERT_TRUE(st->PutRaw(state::keys::Post("alice", "p"), "[1,"));
  EXPECT_TRUE(st->NewestPosts(kNoLimit)->empty());
  EXPECT_TRUE(st->PostsByAuthor("alice", kNoLimit)->empty());
}

TEST(IndexedReaders, MovingATransactionMovesItsEntries) {
  auto st = open();
  // The recipient and the block are what the steps below vary; transaction number and sender stay
  // fixed, so alice's history shows the effect of each move.
  auto save = [&](const char* id, uint32_t block, const char* to) {
    TransactionData tx;
    tx.transaction_id = id;
    tx.block_num = block;
    tx.transaction_num = 1;
    tx.operations = std::vector<json::Value>{
        *json::ParseValue(std::string(R"(["transfer",{"from":"alice","to":")") + to + "\"}]")};
    ASSERT_TRUE(st->SaveTransaction(tx));
  };
  save("a", 10, "bob");
  save("b", 11, "bob");
  save("c", 12, "carol");
  save("a", 13, "dave");  // same id again: moves to block 13, names dave instead of bob
  EXPECT_EQ(txIds(*st->BlockTransactions(10, 10)), std::vector<std::string>{});
  EXPECT_EQ(txIds(*st->BlockTransactions(13, 13)), std::vector<std::string>{"a"});
  // The replay puts "a" behind "b" and "c", since its entry is made anew at the end and not
  // changed in place. Bob, no longer named by it, loses the entry.
  EXPECT_EQ(historyIds(*st->AccountHistory("alice", UINT64_MAX, kNoLimit, {})),
            (std::vector<std::string>{"b#0", "c#0", "a#0"}));
  EXPECT_EQ(historyIds(*st->AccountHistory("bob", UINT64_MAX, kNoLimit, {})),
            std::vector<std::string>{"b#0"});
  EXPECT_EQ(historyIds(*st->AccountHistory("dave", UINT64_MAX, kNoLimit, {})),
            std::vector<std::string>{"a#0"});
  // A transaction stored into an older block goes at the end all the same:
  // numbers are handed out in storing order.
  save("old", 5, "bob");
  EXPECT_EQ(historyIds(*st->AccountHistory("bob", UINT64_MAX, kNoLimit, {})),
            (std::vector<std::string>{"b#0", "old#0"}));
}

// Declare it before the store that uses it: locals are destroyed in reverse order, so the store is
// closed before its directory is deleted.
class TempDir {
 public:
  TempDir() {
    // The process id keeps parallel test runs apart and the counter keeps directories within one
    // run apart. Whatever an earlier process with the same id left behind is removed first;
    // creating the directory is left to the database.
    path_ = fs::temp_directory_path() /
            ("quillfin-index-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++));
    fs::remove_all(path_);
  }
  ~TempDir() { fs::remove_all(path_); }
  std::string str() const { return path_.string(); }

 private:
  static inline int counter_ = 0;
  fs::path path_;
};

// `key` as stores of index layout 4 and before wrote it: a post's key
// joined its author and permlink with a bare ':'. Other keys are as they are.
std::string joinedPostKey(std::string_view key) {
  if (!key.starts_with(keys::kPostPrefix)) return std::string(key);
  std::string_view rest = key.substr(keys::kPostPrefix.size());
  std::optional<std::string> author = keys::TakeOrderedText(rest);
  std::optional<std::string> permlink = keys::TakeOrderedText(rest);
  EXPECT_TRUE(author && permlink && rest.empty()) << key;
  if (!author || !permlink) return std::string(key);
  return std::string(keys::kPostPrefix) + *author + ":" + *permlink;
}

// Every key and value of the store at `path`, read with RocksDB alone.
std::vector<std::pair<std::string, std::string>> dumpStore(const std::string& path) {
  rocksdb::DB* raw = nullptr;
  rocksdb::Options options;
  EXPECT_TRUE(rocksdb::DB::OpenForReadOnly(options, path, &raw).ok());
  std::unique_ptr<rocksdb::DB> db(raw);
  std::vector<std::pair<std::string, std::string>> out;
  std::unique_ptr<rocksdb::Iterator> it(db->NewIterator(rocksdb::ReadOptions()));
  for (it->SeekToFirst(); it->Valid(); it->Next()) {
    out.emplace_back(it->key().ToString(), it->value().ToString());
  }
  return out;
}

// Rewrites the store at `path` as layout 4 wrote it: posts under joined
// keys, the index entries naming them by those keys, version "4".
void rewriteAsLayout4(const std::string& path) {
  std::vector<std::pair<std::string, std::string>> all = dumpStore(path);
  rocksdb::DB* raw = nullptr;
  ASSERT_TRUE(rocksdb::DB::Open(rocksdb::Options(), path, &raw).ok());
  std::unique_ptr<rocksdb::DB> db(raw);
  for (const auto& [k, v] : all) {
    if (k.starts_with(keys::kPostPrefix)) {
      ASSERT_TRUE(db->Delete(rocksdb::WriteOptions(), k).ok());
      ASSERT_TRUE(db->Put(rocksdb::WriteOptions(), joinedPostKey(k), v).ok());
    } else if (k.starts_with(keys::kIndexPrefix) && v.starts_with(keys::kPostPrefix)) {
      ASSERT_TRUE(db->Put(rocksdb::WriteOptions(), k, joinedPostKey(v)).ok());
    }
  }
  ASSERT_TRUE(db->Put(rocksdb::WriteOptions(), std::string(keys::kIndexVersion), "4").ok());
  ASSERT_TRUE(db->Close().ok());
}

VoteData vote(std::string_view voter, std::string_view author, std::string_view permlink) {
  VoteData v;
  v.voter = voter;
  v.author = author;
  v.permlink = permlink;
  v.weight = 100;
  v.time = "2024-01-01T00:00:00";
  return v;
}

// Texts with ':' in them no longer meet in one key: "alice:x"/"y" and
// "alice"/"x:y" are two posts, each with its own entries and votes.
TEST(Keys, PostKeysKeepAuthorAndPermlinkApart) {
  auto st = open();
  const std::pair<const char*, const char*> pairs[][2] = {
      {{"alice:x", "y"}, {"alice", "x:y"}},
      {{"a:", "b"}, {"a", ":b"}},
      {{"", "a:b"}, {":a", "b"}},
  };
  for (const auto& pair : pairs) {
    for (const auto& [author, permlink] : pair) {
      PostData p;
      p.author = author;
      p.permlink = permlink;
      p.body = std::string(author) + "|" + permlink;
      p.created = "2024-01-01T00:00:00";
      ASSERT_TRUE(st->SaveContent(p));
      ASSERT_TRUE(st->SaveVote(vote("bob", author, permlink)));
    }
  }
  EXPECT_EQ(*st->CountPosts(), 6u);
  for (const auto& pair : pairs) {
    for (const auto& [author, permlink] : pair) {
      SCOPED_TRACE(std::string(author) + "/" + permlink);
      EXPECT_EQ(st->GetContent(author, permlink)->body, std::string(author) + "|" + permlink);
      EXPECT_EQ(postKeys(*st->PostsByAuthor(author, kNoLimit)),
                std::vector<std::string>{std::string(author) + "/" + permlink});
      EXPECT_EQ(st->VotesOn(author, permlink)->size(), 1u);
    }
  }
  ASSERT_TRUE(st->DeleteContent("alice:x", "y"));
  EXPECT_EQ(st->GetContent("alice", "x:y")->body, "alice|x:y");
  EXPECT_EQ(st->VotesOn("alice", "x:y")->size(), 1u);
  EXPECT_TRUE(st->GetContent("alice:x", "y").error().IsNotFound());
  EXPECT_EQ(*st->CountPosts(), 5u);
  // A log line shows the bytes between the parts.
  ASSERT_TRUE(st->PutRaw(keys::Post("zed", "bad"), "{not json"));
  std::string err = testing::CapturedStderr([&] { EXPECT_FALSE(st->GetContent("zed", "bad")); });
  EXPECT_NE(err.find(R"(stored record post:zed\x00\x01bad\x00\x01 cannot be decoded)"),
            std::string::npos)
      << err;
}

// A store of layout 4 opens with every record and entry as this layout
// keeps them: its posts move to their own keys (the record tells "alice:x"
// /"y" from "alice"/"x:y"; an unreadable one is split at its first ':'),
// and nothing else changes, history numbers left unused by replays
// included.
TEST(IndexBuild, PostsOfLayout4MoveToTheirKeysAtOpen) {
  TempDir dir;
  {
    auto st = open(dir.str());
    ASSERT_NE(st, nullptr);
    RandomStore r(7);
    r.fill(*st, 60, 40);
    for (const auto& [author, permlink] :
         {std::pair{"alice:x", "y"}, {"bob", "x:y"}, {"carol", ":"}, {"dave:", ""}}) {
      PostData p;
      p.author = author;
      p.permlink = permlink;
      p.parent_author = "alice";
      p.parent_permlink = "p1";
      p.created = "2024-01-02T00:00:00";
      ASSERT_TRUE(st->SaveContent(p));
      ASSERT_TRUE(st->SaveVote(vote("eve", author, permlink)));
    }
    ASSERT_TRUE(st->PutRaw(keys::Post("zed", "bad"), "{not json"));
    TransactionData replay = r.saved_txs.front();
    replay.block_num = 120;  // a replay: it leaves numbers unused
    ASSERT_TRUE(st->SaveTransaction(replay));
  }
  const std::vector<std::pair<std::string, std::string>> want = dumpStore(dir.str());
  rewriteAsLayout4(dir.str());
  ASSERT_NE(dumpStore(dir.str()), want);
  const size_t posts = std::count_if(want.begin(), want.end(), [](const auto& kv) {
    return kv.first.starts_with(keys::kPostPrefix);
  });
  std::string err = testing::CapturedStderr([&] {
    auto st = open(dir.str());
    ASSERT_NE(st, nullptr);
    EXPECT_EQ(st->GetContent("alice:x", "y")->parent_permlink, "p1");
    EXPECT_TRUE(st->GetContent("alice", "x:y").error().IsNotFound());
  });
  EXPECT_NE(err.find(fmt::format("Moved {} posts to the store's current keys", posts)),
            std::string::npos)
      << err;
  EXPECT_EQ(err.find("Built the store's indexes"), std::string::npos) << err;
  EXPECT_EQ(dumpStore(dir.str()), want);
}

// The entries of a layout-4 store, as a state file dumped by a version of
// ours of that layout holds them, replace a running store's: they are of
// this layout once the replacing update is written.
TEST(IndexBuild, EntriesOfLayout4ReplacingAStoreAreBroughtToThisLayout) {
  TempDir dir;
  {
    auto st = open(dir.str());
    ASSERT_NE(st, nullptr);
    RandomStore r(11);
    r.fill(*st, 40, 30);
    PostData p;
    p.author = "alice:x";
    p.permlink = "y";
    p.created = "2024-01-02T00:00:00";
    ASSERT_TRUE(st->SaveContent(p));
  }
  const std::vector<std::pair<std::string, std::string>> want = dumpStore(dir.str());
  rewriteAsLayout4(dir.str());
  std::vector<KeyValue> old;
  for (auto& [k, v] : dumpStore(dir.str())) old.push_back(KeyValue{k, v});

  auto running = open();
  ASSERT_NE(running, nullptr);
  std::string err =
      testing::CapturedStderr([&] { ASSERT_TRUE(running->snapshots().Replace(old)); });
  EXPECT_NE(err.find("Moved "), std::string::npos) << err;
  EXPECT_EQ(running->GetContent("alice:x", "y")->created, "2024-01-02T00:00:00");
  std::vector<std::pair<std::string, std::string>> got;
  ASSERT_TRUE(running->Scan("", "", Direction::kForward, kNoLimit,
                            [&](std::string_view k, std::string_view v) {
                              got.emplace_back(k, v);
                              return true;
                            }));
  EXPECT_EQ(got, want);
}

TEST(IndexBuild, AStoreWithoutIndexesGetsThemAtOpen) {
  TempDir dir;
  // Records as an older version wrote them: no index entries, no version.
  RandomStore r(5);
  std::vector<std::pair<std::string, std::string>> records;
  {
    auto scratch = open();
    r.fill(*scratch, 60, 40);
    Status s = scratch->Scan("", "", Direction::kForward, kNoLimit,
                             [&](std::string_view k, std::string_view v) {
                               if (!k.starts_with(keys::kIndexPrefix)) records.emplace_back(k, v);
                               return true;
                             });
    ASSERT_TRUE(s);
  }
  // Posts as layouts before 5 kept them.
  for (auto& [k, v] : records) k = joinedPostKey(k);
  records.emplace_back("tx:unreadable", "[1,");
  {
    rocksdb::Options options;
    options.create_if_missing = true;
    rocksdb::DB* raw = nullptr;
    ASSERT_TRUE(rocksdb::DB::Open(options, dir.str(), &raw).ok());
    std::unique_ptr<rocksdb::DB> db(raw);
    for (const auto& [k, v] : records) ASSERT_TRUE(db->Put(rocksdb::WriteOptions(), k, v).ok());
    ASSERT_TRUE(db->Close().ok());
  }
  auto st = open(dir.str());
  ASSERT_NE(st, nullptr);
  EXPECT_EQ(*st->GetRaw(keys::kIndexVersion), kIndexLayoutVersion);
  checkPostReaders(*st, r.names);
  checkBlockReaders(*st);
  // Built in block order; within one place by transaction id.
  std::vector<TransactionData> txs = *[&]() {
    Result<std::vector<TransactionData>> out = std::vector<TransactionData>{};
    for (const auto& [k, v] : records) {
      if (!k.starts_with("tx:") || k == "tx:unreadable") continue;
      out->push_back(*st->GetTransaction(k.substr(3)));
    }
    return out;
  }();
  std::stable_sort(txs.begin(), txs.end(), [](const TransactionData& a, const TransactionData& b) {
    return std::tie(a.block_num, a.transaction_num, a.transaction_id) <
           std::tie(b.block_num, b.transaction_num, b.transaction_id);
  });
  checkHistory(*st, numberedSaves(txs), r.names);
  EXPECT_EQ(*st->CountAccounts(), 3u);  // the two stored and the seeded witness
}

// The transfer names both alice and bob, so one save gives each of them one entry and their
// numbers advance together.
TransactionData aliceToBob(const char* id, uint32_t block) {
  TransactionData tx;
  tx.transaction_id = id;
  tx.block_num = block;
  tx.transaction_num = 1;
  tx.expiration = "2024-01-01T00:00:00";
  tx.operations = std::vector<json::Value>{
      *json::ParseValue(R"(["transfer",{"from":"alice","to":"bob","amount":"1.000 HIVE"}])")};
  return tx;
}

using Numbered = std::vector<std::pair<uint64_t, std::string>>;

// A client paging a history by number never sees an entry move: a
// transaction stored again in a later block (a replay) is listed once, under
// the next numbers, and the numbers it had stay unused.
TEST(IndexedReaders, HistoryNumbersStayWhenATransactionIsStoredAgain) {
  TempDir dir;
  // The state after the seven saves below: a, b and c take 0, 1 and 2; the moves of a, b and c
  // take 3, 4 and 5; saving "a" again in place takes none. The length is therefore 6 with three
  // entries left, and a page from 2 downward finds only unused numbers.
  auto checkAlice = [](const Reader& st) {
    EXPECT_EQ(numbered(*st.AccountHistory("alice", UINT64_MAX, kNoLimit, {})),
              (Numbered{{3, "a#0"}, {4, "b#0"}, {5, "c#0"}}));
    EXPECT_EQ(*st.HistoryLength("alice"), 6u);
    EXPECT_EQ(numbered(*st.AccountHistory("alice", 2, 10, {})), Numbered{});
    EXPECT_EQ(numbered(*st.AccountHistory("alice", 4, 1, {})), (Numbered{{4, "b#0"}}));
    EXPECT_EQ(txIds(*st.BlockTransactions(10, 11)), std::vector<std::string>{});
    EXPECT_EQ(txIds(*st.BlockTransactions(12, 13)), (std::vector<std::string>{"a", "b", "c"}));
  };
  {
    auto st = open(dir.str());
    ASSERT_NE(st, nullptr);
    ASSERT_TRUE(st->SaveTransaction(aliceToBob("a", 10)));
    ASSERT_TRUE(st->SaveTransaction(aliceToBob("b", 10)));
    ASSERT_TRUE(st->SaveTransaction(aliceToBob("c", 11)));
    EXPECT_EQ(numbered(*st->AccountHistory("bob", UINT64_MAX, kNoLimit, {})),
              (Numbered{{0, "a#0"}, {1, "b#0"}, {2, "c#0"}}));
    ASSERT_TRUE(st->SaveTransaction(aliceToBob("a", 12)));
    EXPECT_EQ(numbered(*st->AccountHistory("alice", UINT64_MAX, kNoLimit, {})),
              (Numbered{{1, "b#0"}, {2, "c#0"}, {3, "a#0"}}));
    // The reopened part below repeats the checks on this state, so the gaps must have been stored
    // and not merely remembered by the open store.
    ASSERT_TRUE(st->SaveTransaction(aliceToBob("b", 12)));
    ASSERT_TRUE(st->SaveTransaction(aliceToBob("a", 12)));  // where it is: nothing changes
    ASSERT_TRUE(st->SaveTransaction(aliceToBob("c", 13)));
    checkAlice(*st);
  }
  {
    SCOPED_TRACE("reopened");
    auto st = open(dir.str());
    ASSERT_NE(st, nullptr);
    checkAlice(*st);
  }

  // A store of the previous index layout knows the numbers but not where
  // each transaction's entries are: opened, its histories are numbered
  // afresh, and a replay then leaves nothing behind.
  {
    rocksdb::DB* raw = nullptr;
    ASSERT_TRUE(rocksdb::DB::Open(rocksdb::Options(), dir.str(), &raw).ok());
    std::unique_ptr<rocksdb::DB> db(raw);
    // Turns the store back into the previous layout by hand: the version is set to "2" and the
    // record that says where a transaction's entries are is deleted for all three ids. Both are
    // done with State closed, so the next open has to notice the version.
    ASSERT_TRUE(db->Put(rocksdb::WriteOptions(), std::string(keys::kIndexVersion), "2").ok());
    for (const char* id : {"a", "b", "c"}) {
      ASSERT_TRUE(db->Delete(rocksdb::WriteOptions(), keys::TransactionHistory(id)).ok());
    }
    ASSERT_TRUE(db->Close().ok());
  }
  auto st = open(dir.str());
  ASSERT_NE(st, nullptr);
  EXPECT_EQ(*st->GetRaw(keys::kIndexVersion), kIndexLayoutVersion);
  // Fresh numbering follows the blocks: a and b stand in 12 and c in 13, so they get 0, 1 and 2
  // and the former gaps are gone.
  EXPECT_EQ(numbered(*st->AccountHistory("alice", UINT64_MAX, kNoLimit, {})),
            (Numbered{{0, "a#0"}, {1, "b#0"}, {2, "c#0"}}));
  // This move works only if the rebuild also recorded where the entries of "a" are; otherwise its
  // old entry 0 would remain beside the new 3.
  ASSERT_TRUE(st->SaveTransaction(aliceToBob("a", 14)));
  EXPECT_EQ(numbered(*st->AccountHistory("alice", UINT64_MAX, kNoLimit, {})),
            (Numbered{{1, "b#0"}, {2, "c#0"}, {3, "a#0"}}));
}

void expectIndexesDerivedFromRecords(const State& st);

// A virtual operation of the test chain in `block`.
VirtualOpData virtualOp(uint32_t block, const std::string& op) {
  VirtualOpData v;
  v.block = block;
  v.timestamp = "2024-01-01T00:00:00";
  v.op = *json::ParseValue(op);
  return v;
}

// "sequence:what" of a history: a transaction's id#op_in_trx, or a virtual
// operation's kind@block.
std::vector<std::string> listed(const Reader& st, std::string_view account) {
  std::vector<std::string> out;
  Result<std::vector<HistoryEntry>> history = st.AccountHistory(account, UINT64_MAX, kNoLimit, {});
  EXPECT_TRUE(history.has_value());
  if (!history) return out;
  for (const HistoryEntry& e : *history) {
    out.push_back(std::to_string(e.sequence) + ":" +
                  (e.tx ? e.tx->transaction_id + "#" + std::to_string(e.op_in_trx)
                        : e.op_name + "@" + std::to_string(e.vop->block)));
  }
  return out;
}

// Virtual operations are listed in the histories of the accounts their
// kind names (not of every text in them), numbered where the chain stored
// them; a build at open numbers them after their block's transactions, and
// a store of layout 5 (none listed) keeps its numbers and gets them
// appended.
TEST(IndexedReaders, VirtualOperationsTakeTheirPlaceInHistories) {
  TempDir dir;
  const std::vector<std::string> alice = {"0:a#0", "1:fill_transfer_from_savings@10", "2:b#0"};
  const std::vector<std::string> bob = {"0:a#0", "1:fill_transfer_from_savings@10", "2:b#0",
                                        "3:curation_reward@11"};
  const std::vector<std::string> carol = {"0:curation_reward@11"};
  auto check = [&](const Reader& st) {
    EXPECT_EQ(listed(st, "alice"), alice);
    EXPECT_EQ(listed(st, "bob"), bob);
    EXPECT_EQ(listed(st, "carol"), carol);
    EXPECT_EQ(listed(st, "p"), std::vector<std::string>{});
  };
  {
    auto st = open(dir.str());
    ASSERT_NE(st, nullptr);
    ASSERT_TRUE(st->SaveTransaction(aliceToBob("a", 10)));
    ASSERT_TRUE(st->AppendVirtualOp(virtualOp(
        10, R"(["fill_transfer_from_savings",{"from":"alice","to":"bob","memo":"carol"}])")));
    ASSERT_TRUE(st->SaveTransaction(aliceToBob("b", 11)));
    ASSERT_TRUE(st->AppendVirtualOp(virtualOp(
        11, R"(["curation_reward",{"curator":"carol","author":"bob","permlink":"alice"}])")));
    check(*st);
    // Written again as it is, a virtual operation keeps its numbers.
    Result<std::string> text = st->GetRaw(keys::VirtualOp(11, 0));
    ASSERT_TRUE(text.has_value());
    ASSERT_TRUE(st->PutRaw(keys::VirtualOp(11, 0), *text));
    check(*st);
    expectIndexesDerivedFromRecords(*st);
    ASSERT_TRUE(st->PutRaw(keys::kIndexVersion, "3"));
  }
  {
    SCOPED_TRACE("built afresh");
    auto st = open(dir.str());
    ASSERT_NE(st, nullptr);
    check(*st);
    expectIndexesDerivedFromRecords(*st);
  }
  // Layout 5: the same store without the virtual operations' entries.
  {
    std::vector<std::pair<std::string, std::string>> all = dumpStore(dir.str());
    rocksdb::DB* raw = nullptr;
    ASSERT_TRUE(rocksdb::DB::Open(rocksdb::Options(), dir.str(), &raw).ok());
    std::unique_ptr<rocksdb::DB> db(raw);
    for (const auto& [k, v] : all) {
      std::optional<HistoryRef> ref =
          k.starts_with(keys::kHistoryIndex) ? DecodeHistoryRef(v) : std::optional<HistoryRef>();
      if (k.starts_with("idx:vophist:") || (ref && ref->is_virtual())) {
        ASSERT_TRUE(db->Delete(rocksdb::WriteOptions(), k).ok());
      }
    }
    ASSERT_TRUE(db->Put(rocksdb::WriteOptions(), std::string(keys::kIndexVersion), "5").ok());
    ASSERT_TRUE(db->Close().ok());
  }
  auto st = open(dir.str());
  ASSERT_NE(st, nullptr);
  EXPECT_EQ(*st->GetRaw(keys::kIndexVersion), kIndexLayoutVersion);
  EXPECT_EQ(listed(*st, "alice"),
            (std::vector<std::string>{"0:a#0", "2:b#0", "3:fill_transfer_from_savings@10"}));
  EXPECT_EQ(listed(*st, "bob"),
            (std::vector<std::string>{"0:a#0", "2:b#0", "3:fill_transfer_from_savings@10",
                                      "4:curation_reward@11"}));
  EXPECT_EQ(listed(*st, "carol"), std::vector<std::string>{"0:curation_reward@11"});
  expectIndexesDerivedFromRecords(*st);
}

// Histories read back from table files (a reopened store has cached
// nothing): each one goes on from its own highest number, names that share
// a beginning keep apart, a name never seen starts at 0, and one whose
// highest entry was emptied by a replay still does not hand that number out
// again.
TEST(IndexedReaders, HistoriesGoOnAfterReopen) {
  TempDir dir;
  auto transfer = [](const char* id, uint32_t block, const char* from, const char* to) {
    TransactionData tx = aliceToBob(id, block);
    tx.operations = std::vector<json::Value>{*json::ParseValue(
        fmt::format(R"(["transfer",{{"from":"{}","to":"{}","amount":"1.000 HIVE"}}])", from, to))};
    return tx;
  };
  {
    auto st = open(dir.str());
    ASSERT_NE(st, nullptr);
    ASSERT_TRUE(st->SaveTransaction(transfer("t1", 10, "alice", "bob")));
    ASSERT_TRUE(st->SaveTransaction(transfer("t2", 10, "alice", "ali")));
    ASSERT_TRUE(st->SaveTransaction(transfer("t3", 11, "bob", "carol")));
    ASSERT_TRUE(st->SaveTransaction(transfer("t3", 12, "bob", "carol")));  // carol's 0 emptied
  }
  auto st = open(dir.str());
  ASSERT_NE(st, nullptr);
  ASSERT_TRUE(st->SaveTransaction(transfer("t4", 13, "alice", "alic")));
  ASSERT_TRUE(st->SaveTransaction(transfer("t5", 13, "carol", "ali")));
  EXPECT_EQ(numbered(*st->AccountHistory("alice", UINT64_MAX, kNoLimit, {})),
            (Numbered{{0, "t1#0"}, {1, "t2#0"}, {2, "t4#0"}}));
  EXPECT_EQ(numbered(*st->AccountHistory("alic", UINT64_MAX, kNoLimit, {})),
            (Numbered{{0, "t4#0"}}));
  EXPECT_EQ(numbered(*st->AccountHistory("ali", UINT64_MAX, kNoLimit, {})),
            (Numbered{{0, "t2#0"}, {1, "t5#0"}}));
  EXPECT_EQ(numbered(*st->AccountHistory("carol", UINT64_MAX, kNoLimit, {})),
            (Numbered{{1, "t3#0"}, {2, "t5#0"}}));
  EXPECT_EQ(*st->HistoryLength("bob"), 3u);
}

// Texts that cannot be account names (amounts, memos) get no history,
// unless an account of that name is stored when the operation is: this node
// makes accounts of any name, and theirs keep their histories. Storing the
// transaction again moves its entries by the same rule, as it stands then.
TEST(IndexedReaders, OnlyTextsThatNameAccountsGetHistories) {
  auto st = open();
  auto save = [&](const char* id, uint32_t block, const char* to, const char* memo) {
    TransactionData tx;
    tx.transaction_id = id;
    tx.block_num = block;
    tx.transaction_num = 1;
    tx.operations = std::vector<json::Value>{*json::ParseValue(fmt::format(
        R"(["transfer",{{"amount":"1.000 HIVE","memo":"{}","from":"alice","to":"{}"}}])", memo,
        to))};
    ASSERT_TRUE(st->SaveTransaction(tx));
  };
  save("t0", 9, "bob", "");
  ASSERT_TRUE(st->SaveAccount(FreshAccount("Carol X", Amount::Hive(0), Amount::Hbd(0),
                                           Amount::Vests(0), "2024-01-01T00:00:00")));
  save("t1", 10, "Carol X", "hi there");
  save("t2", 11, "bob", "Late One");
  ASSERT_TRUE(st->SaveAccount(FreshAccount("Late One", Amount::Hive(0), Amount::Hbd(0),
                                           Amount::Vests(0), "2024-01-01T00:00:00")));
  save("t3", 12, "bob", "Late One");
  EXPECT_EQ(numbered(*st->AccountHistory("alice", UINT64_MAX, kNoLimit, {})),
            (Numbered{{0, "t0#0"}, {1, "t1#0"}, {2, "t2#0"}, {3, "t3#0"}}));
  EXPECT_EQ(numbered(*st->AccountHistory("Carol X", UINT64_MAX, kNoLimit, {})),
            (Numbered{{0, "t1#0"}}));
  EXPECT_EQ(numbered(*st->AccountHistory("Late One", UINT64_MAX, kNoLimit, {})),
            (Numbered{{0, "t3#0"}}));
  for (const char* text : {"1.000 HIVE", "hi there"}) EXPECT_EQ(*st->HistoryLength(text), 0u);
  // The same for a record written raw under a text found before to name
  // no account.
  save("t4", 13, "bob", "Raw One");
  ASSERT_TRUE(st->PutRaw(keys::Account("Raw One"), *st->GetRaw(keys::Account("Late One"))));
  save("t5", 14, "bob", "Raw One");
  EXPECT_EQ(numbered(*st->AccountHistory("Raw One", UINT64_MAX, kNoLimit, {})),
            (Numbered{{0, "t5#0"}}));

  // Carol X is gone when t1 moves: her entry goes (emptied, as the highest
  // of her history), and the move lists t1 under alice alone.
  ASSERT_TRUE(st->DeleteRaw(keys::Account("Carol X")));
  save("t1", 15, "Carol X", "hi there");
  EXPECT_EQ(
      numbered(*st->AccountHistory("alice", UINT64_MAX, kNoLimit, {})),
      (Numbered{{0, "t0#0"}, {2, "t2#0"}, {3, "t3#0"}, {4, "t4#0"}, {5, "t5#0"}, {6, "t1#0"}}));
  EXPECT_TRUE(st->AccountHistory("Carol X", UINT64_MAX, kNoLimit, {})->empty());
  EXPECT_EQ(*st->HistoryLength("Carol X"), 1u);
  std::string placed;
  keys::AppendBE64(placed, 6);
  EXPECT_EQ(*st->GetRaw(keys::TransactionHistory("t1")), placed);
}

// Runs `fns` as one group of updates (queued while an update before them is
// held), answering each one's result: "ok" or its error.
std::vector<std::string> runAsOneGroup(State& st, std::vector<std::function<Status(Txn&)>> fns) {
  std::mutex mu;
  std::condition_variable cv;
  bool started = false;
  bool release = false;
  std::vector<std::string> results(fns.size());
  size_t answered = 0;
  st.UpdateLater(
      [&](Txn&) -> Status {
        std::unique_lock<std::mutex> lock(mu);
        started = true;
        cv.notify_all();
        cv.wait(lock, [&] { return release; });
        return Ok();
      },
      [](const Status&) {});
  {
    std::unique_lock<std::mutex> lock(mu);
    cv.wait(lock, [&] { return started; });
  }
  for (size_t i = 0; i < fns.size(); ++i) {
    st.UpdateLater(fns[i], [&, i](const Status& result) {
      std::lock_guard<std::mutex> lock(mu);
      results[i] = result ? "ok" : result.error().message();
      ++answered;
      cv.notify_all();
    });
  }
  std::unique_lock<std::mutex> lock(mu);
  release = true;
  cv.notify_all();
  cv.wait(lock, [&] { return answered == fns.size(); });
  return results;
}

// Within one group, whether a text names a stored account follows every
// change of the group: an account saved (typed or raw) after a text was
// found to name none, and a removal that is rolled back.
TEST(IndexedReaders, AccountsMadeOrRemovedInAGroupDecideItsHistories) {
  auto st = open();
  ASSERT_TRUE(st->SaveAccount(FreshAccount("Kept One", Amount::Hive(0), Amount::Hbd(0),
                                           Amount::Vests(0), "2024-01-01T00:00:00")));
  auto mention = [](const char* id, const char* text) {
    return [id, text](Txn& txn) -> Status {
      TransactionData tx = aliceToBob(id, 10);
      tx.operations = std::vector<json::Value>{*json::ParseValue(
          fmt::format(R"(["transfer",{{"from":"alice","to":"{}","amount":"1.000 HIVE"}}])", text))};
      return txn.SaveTransaction(tx);
    };
  };
  auto make = [](const char* name) {
    return [name](Txn& txn) -> Status {
      return txn.SaveAccount(FreshAccount(name, Amount::Hive(0), Amount::Hbd(0), Amount::Vests(0),
                                          "2024-01-01T00:00:00"));
    };
  };
  std::vector<std::string> results = runAsOneGroup(
      *st, {mention("a1", "Typed One"), make("Typed One"), mention("a2", "Typed One"),
            mention("b1", "Raw One"),
            [](Txn& txn) { return txn.PutRaw(keys::Account("Raw One"), R"({"name":"Raw One"})"); },
            mention("b2", "Raw One"),
            [&](Txn& txn) -> Status {
              if (Status s = txn.DeleteRaw(keys::Account("Kept One")); !s) return s;
              if (Status s = mention("c1", "Kept One")(txn); !s) return s;
              return Fail("refused");
            },
            mention("c2", "Kept One")});
  EXPECT_EQ(results,
            (std::vector<std::string>{"ok", "ok", "ok", "ok", "ok", "ok", "refused", "ok"}));
  EXPECT_EQ(historyIds(*st->AccountHistory("Typed One", UINT64_MAX, kNoLimit, {})),
            std::vector<std::string>{"a2#0"});
  EXPECT_EQ(historyIds(*st->AccountHistory("Raw One", UINT64_MAX, kNoLimit, {})),
            std::vector<std::string>{"b2#0"});
  EXPECT_EQ(historyIds(*st->AccountHistory("Kept One", UINT64_MAX, kNoLimit, {})),
            std::vector<std::string>{"c2#0"});
}

// A store written while every short text got a history holds entries under
// amounts and memos too. They stay readable, no new ones are added, and
// they go with their transaction when it is stored again; the accounts'
// numbers are the ones they were.
TEST(IndexedReaders, EntriesUnderOtherTextsFromAnOlderStoreGoWithTheirTransaction) {
  auto st = open();
  TransactionData tx;
  tx.transaction_id = "old";
  tx.block_num = 10;
  tx.transaction_num = 1;
  tx.operations = std::vector<json::Value>{*json::ParseValue(
      R"(["transfer",{"amount":"1.000 HIVE","from":"alice","memo":"hi there","to":"bob"}])")};
  ASSERT_TRUE(st->SaveTransaction(tx));
  // The entries the older rule wrote: every text of the body in order,
  // each under its history's next number.
  const std::string ref = EncodeHistoryRef(HistoryRef{10, 1, 0, "transfer", "old"});
  ASSERT_TRUE(st->PutRaw(keys::HistoryEntry("1.000 HIVE", 5), ref));
  ASSERT_TRUE(st->PutRaw(keys::HistoryEntry("hi there", 7), ref));
  std::string placed;
  for (uint64_t seq : {5, 0, 7, 0}) keys::AppendBE64(placed, seq);
  ASSERT_TRUE(st->PutRaw(keys::TransactionHistory("old"), placed));
  EXPECT_EQ(numbered(*st->AccountHistory("hi there", UINT64_MAX, kNoLimit, {})),
            (Numbered{{7, "old#0"}}));

  TransactionData next = tx;
  next.transaction_id = "next";
  next.block_num = 11;
  ASSERT_TRUE(st->SaveTransaction(next));
  tx.block_num = 12;
  ASSERT_TRUE(st->SaveTransaction(tx));
  EXPECT_EQ(numbered(*st->AccountHistory("alice", UINT64_MAX, kNoLimit, {})),
            (Numbered{{1, "next#0"}, {2, "old#0"}}));
  EXPECT_EQ(numbered(*st->AccountHistory("bob", UINT64_MAX, kNoLimit, {})),
            (Numbered{{1, "next#0"}, {2, "old#0"}}));
  for (const auto& [text, length] : {std::pair{"1.000 HIVE", 6u}, {"hi there", 8u}}) {
    SCOPED_TRACE(text);
    EXPECT_TRUE(st->AccountHistory(text, UINT64_MAX, kNoLimit, {})->empty());
    EXPECT_EQ(*st->HistoryLength(text), length);  // its number stays handed out
  }
  std::string moved;
  keys::AppendBE64(moved, 2);
  keys::AppendBE64(moved, 2);
  EXPECT_EQ(*st->GetRaw(keys::TransactionHistory("old")), moved);
}

// The index entries under keys::kIndexPrefix, less the history entries
// emptied to keep their numbers, each checked to be its history's highest.
std::vector<std::pair<std::string, std::string>> storedIndexEntries(const State& st) {
  std::vector<std::pair<std::string, std::string>> out;
  Result<std::vector<KeyValue>> all =
      st.ScanRange(keys::kIndexPrefix, "", Direction::kForward, kNoLimit);
  EXPECT_TRUE(all.has_value());
  if (!all) return out;
  for (KeyValue& kv : *all) {
    if (kv.key.starts_with(keys::kHistoryIndex) && kv.value.empty()) {
      std::string_view rest = std::string_view(kv.key).substr(keys::kHistoryIndex.size());
      std::optional<std::string> name = keys::TakeOrderedText(rest);
      EXPECT_TRUE(name && rest.size() == 8) << keys::Printable(kv.key);
      if (name) {
        EXPECT_EQ(*st.HistoryLength(*name), keys::HistorySequence(kv.key) + 1) << *name;
      }
      continue;
    }
    out.emplace_back(std::move(kv.key), std::move(kv.value));
  }
  return out;
}

void expectIndexesDerivedFromRecords(const State& st) {
  Result<std::vector<std::pair<std::string, std::string>>> derived =
      DerivedIndexEntries(st, chain::PlaceInHistories);
  ASSERT_TRUE(derived.has_value()) << derived.error().message();
  const std::vector<std::pair<std::string, std::string>> stored = storedIndexEntries(st);
  EXPECT_EQ(stored.size(), derived->size());
  // Key by key, so that a failure names the entries that differ.
  std::map<std::string, std::string> want(derived->begin(), derived->end());
  std::map<std::string, std::string> have(stored.begin(), stored.end());
  for (const auto& [k, v] : have) {
    auto found = want.find(k);
    EXPECT_TRUE(found != want.end() && found->second == v)
        << "stored, not derived: " << keys::Printable(k) << " = " << keys::Printable(v);
  }
  for (const auto& [k, v] : want) {
    auto found = have.find(k);
    EXPECT_TRUE(found != have.end() && found->second == v)
        << "derived, not stored: " << keys::Printable(k) << " = " << keys::Printable(v);
  }
}

// Every index entry of every kind in the table, compared with what the
// records derive, after writes of every kind went through the store:
// typed saves and overwrites, raw writes and removals of records (readable
// or not), transactions stored again elsewhere, accounts made and removed
// between operations naming them, updates that failed, and a build of the
// indexes at open.
TEST(IndexTable, EveryStoredEntryIsWhatTheRecordsDerive) {
  for (uint32_t seed : {21u, 22u, 23u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    TempDir dir;
    {
      auto st = open(dir.str());
      ASSERT_NE(st, nullptr);
      RandomStore r(seed);
      r.fill(*st, 80, 30);
      std::vector<std::string> names = r.names;
      names.push_back("Carol X");
      for (int i = 0; i < 60; ++i) {
        const std::string a = r.pick(names);
        const std::string b = r.pick(names);
        const std::string link = "p" + std::to_string(r.roll(6));
        switch (r.roll(12)) {
          case 0:
            ASSERT_TRUE(st->SaveFollow(FollowData{a, b, {r.roll(2) ? "blog" : "ignore"}}));
            break;
          case 1:
            ASSERT_TRUE(st->DeleteFollow(a, b));
            break;
          case 2:
            ASSERT_TRUE(st->SaveReblog(ReblogData{a, b, link, "2024-01-01T00:00:00"}));
            break;
          case 3:
            ASSERT_TRUE(st->DeleteReblog(a, b, link));
            break;
          case 4:
            ASSERT_TRUE(st->SaveAccount(
                FreshAccount(a, Amount::Hive(1000), Amount::Hbd(0), Amount::Vests(0), "")));
            break;
          case 5:
            ASSERT_TRUE(st->DeleteRaw(keys::Account(a)));
            break;
          case 6:
            ASSERT_TRUE(st->PutRaw(r.roll(2) ? keys::Post(a, link) : keys::Account(a), "[1,"));
            break;
          case 7:
            ASSERT_TRUE(st->DeleteContent(a, link));
            break;
          case 8:
            ASSERT_TRUE(st->PutRaw(keys::Follow(a, b), "{not json"));
            break;
          case 9: {
            TransactionData tx = r.saved_txs[r.roll(r.saved_txs.size())];
            tx.block_num = 200 + i;
            tx.operations->push_back(*json::ParseValue(
                R"(["transfer",{"from":")" + a + R"(","to":")" + b + R"(","memo":"Carol X"}])"));
            ASSERT_TRUE(st->SaveTransaction(tx));
            break;
          }
          case 10:
            ASSERT_TRUE(st->DeleteRaw(
                keys::Transaction(r.saved_txs[r.roll(r.saved_txs.size())].transaction_id)));
            break;
          default:
            EXPECT_FALSE(st->Update([&](Txn& txn) -> Status {
              if (Status s = txn.SaveFollow(FollowData{a, b, {"blog"}}); !s) return s;
              if (Status s = txn.DeleteContent(a, link); !s) return s;
              return Fail("refused");
            }));
            break;
        }
      }
      // Virtual operations appended, rewritten (to another operation, to
      // the same one, unreadable) and removed raw.
      for (int i = 0; i < 20; ++i) {
        const uint32_t block = 190 + static_cast<uint32_t>(r.roll(20));
        const std::string a = r.pick(names);
        const std::string b = r.pick(names);
        VirtualOpData vop;
        vop.block = block;
        vop.op = *json::ParseValue(R"(["curation_reward",{"curator":")" + a + R"(","author":")" +
                                   b + R"(","permlink":"alice"}])");
        switch (r.roll(4)) {
          case 0:
            ASSERT_TRUE(st->PutRaw(keys::VirtualOp(block, 0), *json::Write(vop.op)));
            break;
          case 1:
            ASSERT_TRUE(st->DeleteRaw(keys::VirtualOp(block, 0)));
            break;
          default:
            ASSERT_TRUE(st->AppendVirtualOp(vop));
            break;
        }
      }
      r.fill(*st, 20, 10);
      expectIndexesDerivedFromRecords(*st);
      ASSERT_TRUE(st->PutRaw(keys::kIndexVersion, "3"));  // built afresh at the next open
    }
    auto st = open(dir.str());
    ASSERT_NE(st, nullptr);
    EXPECT_EQ(*st->GetRaw(keys::kIndexVersion), kIndexLayoutVersion);
    expectIndexesDerivedFromRecords(*st);
  }
}

// Many replays of the transactions of a history, at random: the reference
// and the index agree after each round.
TEST(IndexedReaders, RandomReplaysKeepEveryNumber) {
  auto st = open();
  std::mt19937 rng(11);
  std::vector<TransactionData> saves;
  const char* ids[] = {"r0", "r1", "r2", "r3", "r4", "r5"};
  uint32_t head = 200;
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    for (int k = 0; k < 20; ++k) {
      // The block rises about once in three saves and does not go back. With six ids, a
      // transaction is thus sometimes saved again unchanged in the same block, which must not give
      // it new numbers.
      if (rng() % 3 == 0) ++head;  // several replays often land in one block
      TransactionData tx = aliceToBob(ids[rng() % 6], head);
      if (rng() % 4 == 0) {
        // The extra vote changes the operations, so a save in the same block counts as a move. It
        // also adds a second entry for alice and one for carol, which exercises several names in
        // one transaction.
        tx.operations->push_back(
            *json::ParseValue(R"(["vote",{"voter":"carol","author":"alice"}])"));
      }
      ASSERT_TRUE(st->SaveTransaction(tx));
      saves.push_back(std::move(tx));
    }
    // The reference is rebuilt from all saves so far, not just this round's, because the numbers
    // depend on the whole sequence.
    checkHistory(*st, numberedSaves(saves), {"alice", "bob", "carol"});
    // What moved leaves nothing behind to walk over, but for the highest
    // number when its entry went.
    for (const char* name : {"alice", "carol"}) {
      // Compares the raw keys under the account's history prefix with the entries a reader gets.
      // Moved entries must be deleted, with room for one extra key that keeps the highest number
      // from being reused; otherwise paging would slow down with each replay.
      EXPECT_LE(st->ScanRange(keys::HistoryPrefix(name), "", Direction::kForward, kNoLimit)->size(),
                st->AccountHistory(name, UINT64_MAX, kNoLimit, {})->size() + 1)
          << name;
    }
  }
}

}  // namespace
}  // namespace quillfin::state
