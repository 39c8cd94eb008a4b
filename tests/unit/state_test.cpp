#include "state/state.h"

#include <gtest/gtest.h>
#include <rocksdb/db.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <regex>
#include <thread>
#include <vector>

#include "account_keys.h"
#include "chain/history_placement.h"
#include "json/bind.h"
#include "json/parse.h"
#include "keycodec/wif.h"
#include "log_capture.h"
#include "state/keys.h"
#include "state/witnesses.h"

namespace quillfin::state {
namespace {

namespace fs = std::filesystem;
using testing::ActiveKey;
using testing::OwnerKey;
using testing::PostingKey;

std::unique_ptr<State> open(const std::string& path = "", bool reset = false) {
  Result<std::unique_ptr<State>> st = State::NewState(path, reset, chain::PlaceInHistories);
  EXPECT_TRUE(st.has_value()) << (st ? "" : st.error().message());
  return st ? std::move(*st) : nullptr;
}

class TempDir {
 public:
  TempDir() {
    path_ = fs::temp_directory_path() /
            ("quillfin-state-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++));
    fs::remove_all(path_);
  }
  ~TempDir() { fs::remove_all(path_); }
  std::string str() const { return path_.string(); }
  const fs::path& path() const { return path_; }

 private:
  static inline int counter_ = 0;
  fs::path path_;
};

TEST(BlockID, NumberThenDigest) {
  // The number as 8 hex digits, then the first 16 bytes of
  // SHA-256("quillfin-block-<n>"): the same id for a number on every run.
  struct Case {
    uint32_t n;
    const char* want;
  };
  const Case cases[] = {
      {0u, "000000009d4c624d1731a89ece5bcde4fcaf7cd8"},
      {1u, "000000015197e6fb9f3a44f7b456252ac29096a7"},
      {100000000u, "05f5e1001e1c6dcb39bb953bc204ed51e95ae65a"},
      {4294967295u, "fffffffff09d5bbdecebfe9b996f5267e08722e3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    EXPECT_EQ(BlockID(c.n), c.want);
  }
}

TEST(Seeding, FreshStoreHoldsHeadAndAccounts) {
  auto st = open();
  Result<DynamicProperties> props = st->GetDynamicProperties();
  ASSERT_TRUE(props.has_value());
  EXPECT_EQ(props->head_block_number, 100000000u);
  EXPECT_EQ(props->last_irreversible_block_num, 99999990u);
  EXPECT_EQ(props->head_block_id, BlockID(100000000));
  EXPECT_EQ(props->total_vesting_fund_hive.Text(), "200000000.000 HIVE");
  EXPECT_EQ(props->total_vesting_shares.Text(), "400000000000.000000 VESTS");

  struct Want {
    const char* name;
    const char* balance;
    const char* hbd;
    const char* vests;
  };
  for (const Want& w : {Want{"alice", "500.000 HIVE", "100.000 HBD", "5000000.000000 VESTS"},
                        Want{"bob", "250.000 HIVE", "50.000 HBD", "2500000.000000 VESTS"},
                        Want{"initminer", "1000.000 HIVE", "0.000 HBD", "1000000.000000 VESTS"}}) {
    SCOPED_TRACE(w.name);
    Result<AccountData> a = st->GetAccount(w.name);
    ASSERT_TRUE(a.has_value());
    EXPECT_EQ(a->balance.Text(), w.balance);
    EXPECT_EQ(a->hbd_balance.Text(), w.hbd);
    EXPECT_EQ(a->vesting_shares.Text(), w.vests);
    EXPECT_EQ(OwnerKey(*a), ActiveKey(*a));
    EXPECT_EQ(a->memo_key, ActiveKey(*a));
    EXPECT_NE(ActiveKey(*a), PostingKey(*a));
    EXPECT_EQ(ActiveKey(*a).size(), 53u);
    EXPECT_EQ(ActiveKey(*a).substr(0, 3), "STM");
    EXPECT_EQ(*keycodec::WIFToPublicKey(a->active_private_key), ActiveKey(*a));
    EXPECT_EQ(*keycodec::WIFToPublicKey(a->posting_private_key), PostingKey(*a));
    EXPECT_EQ(*st->GetKeyReferences({ActiveKey(*a), PostingKey(*a)}),
              (std::vector<std::string>{w.name, w.name}));
    // The stored record: savings as empty texts, the three authorities, the
    // memo and private keys; no bar is stored until one is used.
    Result<std::string> raw = st->GetRaw(std::string("acc:") + w.name);
    std::regex stored(
        std::string(R"(\{"name":")") + w.name +
        R"(","last_vote_time":"1970-01-01T00:00:00","balance":")" + w.balance +
        R"(","hbd_balance":")" + w.hbd + R"(","vesting_shares":")" + w.vests +
        R"(","created":"2016-03-24T16:00:00","savings_balance":"","savings_hbd_balance":"",)"
        R"("owner":\{"weight_threshold":1,"account_auths":\[\],"key_auths":\[\["STM\w{50}",1\]\]\},)"
        R"("active":\{"weight_threshold":1,"account_auths":\[\],"key_auths":\[\["STM\w{50}",1\]\]\},)"
        R"("posting":\{"weight_threshold":1,"account_auths":\[\],"key_auths":\[\["STM\w{50}",1\]\]\},)"
        R"("memo_key":"STM\w{50}","active_private_key":"5\w{50}","posting_private_key":"5\w{50}"\})");
    EXPECT_TRUE(std::regex_match(*raw, stored)) << *raw;
  }
  EXPECT_EQ(st->ListAccounts()->size(), 3u);
  // initminer is the one witness, signing with its active key.
  Result<WitnessData> witness = GetWitness(*st, "initminer");
  ASSERT_TRUE(witness.has_value());
  EXPECT_EQ(witness->signing_key, RoleKey(*st->GetAccount("initminer"), AuthorityRole::kActive));
}

TEST(Records, AuthorityReadsBackWhatItWrites) {
  Authority a;
  a.key_auths.push_back(AuthorityEntry{"STM-key", 1});
  a.account_auths.push_back(AuthorityEntry{"bob", 2});
  Result<std::string> text = json::Encode(a);
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text,
            R"({"weight_threshold":1,"account_auths":[["bob",2]],"key_auths":[["STM-key",1]]})");
  Result<json::Document> doc = json::Parse(*text);
  ASSERT_TRUE(doc.has_value());
  Authority back;
  ASSERT_TRUE(json::ReadsCleanly(doc->root(), back));
  EXPECT_EQ(back.account_auths[0].name, "bob");
  EXPECT_EQ(back.account_auths[0].weight, 2u);
  for (const char* bad :
       {R"(["k"])", R"(["k",1,2])", R"([1,"k"])", R"({"k":1})", R"(["k",-1])", R"(["k",65536])"}) {
    SCOPED_TRACE(bad);
    Result<json::Document> d = json::Parse(bad);
    ASSERT_TRUE(d.has_value());
    AuthorityEntry entry;
    EXPECT_FALSE(json::ReadsCleanly(d->root(), entry));
  }
}

TEST(Records, AccountsWrittenBeforeAuthoritiesReadAsOneKeyEach) {
  auto st = open();
  const std::string legacy =
      R"({"name":"carol","last_vote_time":"","balance":"1.000 HIVE","hbd_balance":"","vesting_shares":"","created":"",)"
      R"("savings_balance":"","savings_hbd_balance":"","active_key":"STMactive","owner_key":"STMowner",)"
      R"("memo_key":"STMmemo"})";
  ASSERT_TRUE(st->PutRaw("acc:carol", legacy));
  Result<AccountData> carol = st->GetAccount("carol");
  ASSERT_TRUE(carol.has_value());
  auto single = [](const std::string& key) {
    Authority auth;
    auth.key_auths.push_back(AuthorityEntry{key, 1});
    return auth;
  };
  EXPECT_EQ(RoleAuthority(*carol, AuthorityRole::kOwner), single("STMowner"));
  EXPECT_EQ(RoleAuthority(*carol, AuthorityRole::kActive), single("STMactive"));
  // No posting key: an authority nothing satisfies.
  EXPECT_EQ(RoleAuthority(*carol, AuthorityRole::kPosting), Authority{});
  EXPECT_EQ(HeldKeys(*carol), (std::vector<std::string>{"STMowner", "STMactive", "STMmemo"}));
  // Written back unchanged, its text stays as it was.
  ASSERT_TRUE(st->SaveAccount(*carol));
  EXPECT_EQ(*st->GetRaw("acc:carol"), legacy);

  // A role given an authority stores it in place of the key text.
  Authority two_of_two;
  two_of_two.weight_threshold = 2;
  two_of_two.account_auths.push_back(AuthorityEntry{"bob", 1});
  two_of_two.key_auths.push_back(AuthorityEntry{"STMother", 1});
  SetRoleAuthority(*carol, AuthorityRole::kActive, two_of_two);
  ASSERT_TRUE(st->SaveAccount(*carol));
  std::string want = legacy;
  want.replace(want.find(R"("active_key":"STMactive",)"), 25, "");
  want.replace(want.find(R"("memo_key")"), 0,
               R"("active":{"weight_threshold":2,"account_auths":[["bob",1]],)"
               R"("key_auths":[["STMother",1]]},)");
  EXPECT_EQ(*st->GetRaw("acc:carol"), want);
  EXPECT_EQ(RoleAuthority(*st->GetAccount("carol"), AuthorityRole::kActive), two_of_two);
  EXPECT_EQ(HeldKeys(*st->GetAccount("carol")),
            (std::vector<std::string>{"STMowner", "STMother", "STMmemo"}));
}

// The store trusts a saved account's text without decoding it again only
// when it reads back as written: authorities included.
TEST(Records, AccountsWithAuthoritiesReadBackAsWritten) {
  AccountData a = FreshAccount("carol", Amount::Hive(1000), Amount::Hbd(0), Amount::Vests(0), "t");
  Authority auth;
  auth.weight_threshold = 2;
  auth.account_auths = {{"bob", 1}};
  auth.key_auths = {{"STMkey", 65535}};
  SetRoleAuthority(a, AuthorityRole::kActive, auth);
  EXPECT_TRUE(json::ReadsBackAsWritten(a));
  Result<json::Document> doc = json::Parse(*json::Encode(a));
  ASSERT_TRUE(doc.has_value());
  AccountData back;
  ASSERT_TRUE(json::ReadsCleanly(doc->root(), back));
  EXPECT_EQ(back, a);
  auth.key_auths[0].name = "STM\xff";
  SetRoleAuthority(a, AuthorityRole::kActive, auth);
  EXPECT_FALSE(json::ReadsBackAsWritten(a));
}

TEST(Records, StoredJsonIsExact) {
  auto st = open();
  AccountData plain;
  plain.name = "carol";
  plain.voting_manabar = Manabar{10000, 5};
  plain.balance.Read("0.000 HIVE");
  ASSERT_TRUE(st->SaveAccount(plain));
  EXPECT_EQ(
      *st->GetRaw("acc:carol"),
      R"({"name":"carol","voting_mana":{"current_mana":10000,"last_update_time":5},)"
      R"("last_vote_time":"","balance":"0.000 HIVE","hbd_balance":"","vesting_shares":"","created":"",)"
      R"("savings_balance":"","savings_hbd_balance":""})");

  PostData post{"alice",
                "p",
                "",
                "",
                "c",
                "T <b>",
                "body & more",
                "{}",
                "2024-01-01T00:00:00",
                std::vector<std::string>{}};
  ASSERT_TRUE(st->SaveContent(post));
  EXPECT_EQ(
      *st->GetRaw(state::keys::Post("alice", "p")),
      R"({"author":"alice","permlink":"p","parent_author":"","parent_permlink":"","category":"c",)"
      R"("title":"T \u003cb\u003e","body":"body \u0026 more","json_metadata":"{}","created":"2024-01-01T00:00:00",)"
      R"("active_votes":[]})");

  TransactionData tx;
  tx.transaction_id = "ab";
  tx.block_num = 7;
  tx.transaction_num = 1;
  tx.ref_block_num = 3;
  tx.ref_block_prefix = 4;
  tx.expiration = "2024-01-01T00:00:00";
  tx.operations =
      std::vector<json::Value>{*json::ParseValue(R"(["transfer",{"to":"b","from":"a"}])")};
  ASSERT_TRUE(st->SaveTransaction(tx));
  EXPECT_EQ(
      *st->GetRaw("tx:ab"),
      R"({"transaction_id":"ab","block_num":7,"transaction_num":1,"ref_block_num":3,"ref_block_prefix":4,)"
      R"("expiration":"2024-01-01T00:00:00","operations":[["transfer",{"from":"a","to":"b"}]],)"
      R"("extensions":null,"signatures":null})");
  Result<TransactionData> back = st->GetTransaction("ab");
  ASSERT_TRUE(back.has_value());
  EXPECT_FALSE(back->signatures.has_value());

  ASSERT_TRUE(st->RegisterKey("STMkey", "alice"));
  EXPECT_EQ(*st->GetRaw("key:STMkey"), "alice");
  ASSERT_TRUE(st->RegisterKey("STMkey", "bob"));
  EXPECT_EQ(*st->GetKeyReferences({"STMnone", "STMkey"}), std::vector<std::string>{"bob"});

  ASSERT_TRUE(st->PutRaw(
      "props",
      R"({"head_block_number":5,"head_block_id":"x","time":"t","last_irreversible_block_num":0})"));
  Result<DynamicProperties> props = st->GetDynamicProperties();
  EXPECT_EQ(props->total_vesting_fund_hive.Text(), "200000000.000 HIVE");
  EXPECT_EQ(props->total_vesting_shares.Text(), "400000000000.000000 VESTS");
  EXPECT_EQ(st->GetRaw("props")->find("vesting"), std::string::npos)
      << "defaults are applied on read only";

  EXPECT_TRUE(st->GetAccount("nobody").error().IsNotFound());
  EXPECT_EQ(st->GetAccount("nobody").error().message(), "Key not found");
}

TEST(Records, NothingIsCommittedThatDoesNotReadBack) {
  auto st = open();
  TransactionData tx;
  tx.transaction_id = "bad";
  tx.operations = std::vector<json::Value>{json::Value::RawText("[1,")};
  Status saved = st->SaveTransaction(tx);
  ASSERT_FALSE(saved.has_value());
  EXPECT_TRUE(saved.error().message().starts_with("record does not read back: "))
      << saved.error().message();
  EXPECT_TRUE(st->GetRaw("tx:bad").error().IsNotFound());
  Status updated = st->Update([&](Txn& txn) -> Status {
    if (Status s = txn.SaveAccount(
            FreshAccount("carol", Amount::Hive(1000), Amount::Hbd(0), Amount::Vests(0), ""));
        !s)
      return s;
    return txn.SaveTransaction(tx);
  });
  EXPECT_FALSE(updated.has_value());
  EXPECT_TRUE(st->GetAccount("carol").error().IsNotFound());
}

// Every entry a save added to the store: (key, value) pairs in key order.
std::vector<std::pair<std::string, std::string>> addedBy(State& st,
                                                         const std::function<Status()>& save) {
  auto all = [&] {
    std::vector<std::pair<std::string, std::string>> out;
    Result<std::vector<KeyValue>> entries = st.ScanRange("", "", Direction::kForward, 1u << 20);
    EXPECT_TRUE(entries.has_value());
    if (entries) {
      for (KeyValue& e : *entries) out.emplace_back(std::move(e.key), std::move(e.value));
    }
    return out;
  };
  const auto before = all();
  EXPECT_TRUE(save());
  const auto after = all();
  std::vector<std::pair<std::string, std::string>> added;
  std::set_difference(after.begin(), after.end(), before.begin(), before.end(),
                      std::back_inserter(added));
  return added;
}

TEST(Records, PreparedTransactionsSaveWhatTypedSavesDo) {
  // Operations as a broadcast gives them (their source text kept), and
  // records whose text only a full read-back tells (a tree built in code, a
  // map with a repeated key, text that needs repair).
  const std::string sent =
      R"([["transfer", {"from":"alice","to":"bob","amount":"1.000 HIVE","memo":"a\u00e9 <b> \ud800"}],)"
      R"(["custom_json",{"required_auths":[],"required_posting_auths":["bob"],"id":"x",)"
      R"("json":"{}","big":123456789012345678901234567890}]])";
  Result<json::Document> doc = json::Parse(sent);
  ASSERT_TRUE(doc.has_value());
  std::vector<json::Value> kept = doc->root().items();
  json::KeepText(kept);
  std::vector<json::Value> in_code = {
      json::Value::Array()
          .Push(json::Value::String("transfer"))
          .Push(json::Value::Object()
                    .Set("to", json::Value::String("bob"))
                    .Set("from", json::Value::String("carol"))
                    .Set("from", json::Value::String("alice"))
                    .Set("memo", json::Value::String("bad \xff byte")))};
  struct Case {
    std::string name;
    std::vector<json::Value> operations;
    std::string expiration;
  };
  const Case cases[] = {
      {"kept text", kept, "2024-01-01T00:00:00"},
      {"built in code", in_code, "2024-01-01T00:00:00"},
      {"kept text, expiration needing repair", kept, "2024-01-01T00:00:00\xc3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TransactionData tx;
    tx.transaction_id = "0123abcd";
    tx.transaction_num = 1;
    tx.ref_block_num = 3;
    tx.ref_block_prefix = 4;
    tx.expiration = c.expiration;
    tx.operations = c.operations;
    tx.extensions = std::vector<json::Value>{};
    tx.signatures = std::vector<std::string>{"1f00", "20ff"};

    auto typed = open();
    auto prepared = open();
    const auto by_typed = addedBy(*typed, [&] {
      TransactionData placed = tx;
      placed.block_num = 9;
      return typed->SaveTransaction(placed);
    });
    const auto by_prepared = addedBy(*prepared, [&]() -> Status {
      Result<PreparedTransaction> ready = prepared->PrepareTransaction(tx);
      if (!ready) return Fail(ready.error());
      return prepared->Update([&](Txn& txn) { return txn.SaveTransaction(*ready, 9); });
    });
    EXPECT_EQ(by_prepared, by_typed);
    EXPECT_GT(by_typed.size(), 1u) << "the record and its index entries";
    Result<TransactionData> back = prepared->GetTransaction(tx.transaction_id);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->block_num, 9u);
  }

  TransactionData bad;
  bad.transaction_id = "bad";
  bad.operations = std::vector<json::Value>{json::Value::RawText("[1,")};
  Result<PreparedTransaction> refused = open()->PrepareTransaction(bad);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message(), open()->SaveTransaction(bad).error().message());
}

TEST(Records, AnUnreadableRecordIsLeftOutOfListingsAndLogged) {
  auto st = open();
  TransactionData good;
  good.transaction_id = "good";
  ASSERT_TRUE(st->SaveTransaction(good));
  ASSERT_TRUE(
      st->PutRaw("tx:broken", R"({"transaction_id":"broken","block_num":-9223372036854776000})"));
  ASSERT_TRUE(st->PutRaw("acc:mallory", "{not json"));
  Result<std::vector<TransactionData>> txs;
  Result<std::vector<AccountData>> accounts;
  Result<TransactionData> broken;
  std::string err = testing::CapturedStderr([&] {
    txs = st->ListTransactions();
    accounts = st->ListAccounts();
    broken = st->GetTransaction("broken");
  });
  ASSERT_TRUE(txs.has_value());
  ASSERT_EQ(txs->size(), 1u);
  EXPECT_EQ((*txs)[0].transaction_id, "good");
  ASSERT_TRUE(accounts.has_value());
  EXPECT_EQ(accounts->size(), 3u);  // alice, bob and initminer
  EXPECT_FALSE(broken.has_value());
  EXPECT_FALSE(broken.error().IsNotFound());
  EXPECT_NE(err.find("ERRO stored record tx:broken cannot be decoded: "), std::string::npos) << err;
  EXPECT_NE(err.find("ERRO stored record acc:mallory cannot be decoded: "), std::string::npos)
      << err;
}

TEST(Records, ListOrders) {
  auto st = open();
  auto post = [](const char* author, const char* permlink, const char* created) {
    return PostData{author, permlink, "", "", "", "", "", "", created, std::vector<std::string>{}};
  };
  ASSERT_TRUE(st->SaveContent(post("alice", "a", "2024-01-01T00:00:00")));
  ASSERT_TRUE(st->SaveContent(post("bob", "b", "2024-01-01T00:00:00")));
  ASSERT_TRUE(st->SaveContent(post("alice", "z", "2024-01-01T00:00:01")));
  ASSERT_TRUE(st->SaveContent(post("bob", "a", "2024-01-01T00:00:00")));
  std::vector<std::string> order;
  Result<std::vector<PostData>> posts = st->ListContent();
  for (const PostData& p : *posts) order.push_back(p.author + "/" + p.permlink);
  EXPECT_EQ(order, (std::vector<std::string>{"alice/z", "bob/b", "bob/a", "alice/a"}));

  EXPECT_TRUE(st->ListTransactions()->empty());
  for (auto [id, block, num] :
       {std::tuple{"c", 9u, 1u}, std::tuple{"a", 10u, 1u}, std::tuple{"b", 9u, 0u}}) {
    TransactionData tx;
    tx.transaction_id = id;
    tx.block_num = block;
    tx.transaction_num = num;
    ASSERT_TRUE(st->SaveTransaction(tx));
  }
  order.clear();
  Result<std::vector<TransactionData>> txs = st->ListTransactions();
  for (const TransactionData& t : *txs) order.push_back(t.transaction_id);
  EXPECT_EQ(order, (std::vector<std::string>{"b", "c", "a"}));
}

TEST(Store, UpdateIsAllOrNothing) {
  auto st = open();
  Status failed = st->Update([](Txn& txn) -> Status {
    AccountData a = *txn.GetAccount("alice");
    a.balance.Read("0.000 HIVE");
    if (Status s = txn.SaveAccount(a); !s) return s;
    EXPECT_EQ(txn.GetAccount("alice")->balance.Text(), "0.000 HIVE")
        << "a transaction sees its own writes";
    return Fail("stop");
  });
  EXPECT_FALSE(failed);
  EXPECT_EQ(st->GetAccount("alice")->balance.Text(), "500.000 HIVE");
}

TEST(Store, ConcurrentUpdatesLoseNothing) {
  auto st = open();
  ASSERT_TRUE(st->PutRaw("acc:counter", R"({"name":"counter","to_withdraw":0})"));
  constexpr int kThreads = 16;
  constexpr int kIncrements = 200;
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kIncrements; ++i) {
        // One counter in a typed record, one in a raw key: a group reads
        // both through the group before while that one is being written.
        Status s = st->Update([](Txn& txn) -> Status {
          Result<AccountData> a = txn.GetAccount("counter");
          if (!a) return Fail(a.error());
          a->to_withdraw = a->to_withdraw.value_or(0) + 1;
          Result<std::string> raw = txn.GetRaw("test:counter");
          const int n = raw ? std::stoi(*raw) : 0;
          if (Status saved = txn.PutRaw("test:counter", std::to_string(n + 1)); !saved) {
            return saved;
          }
          return txn.SaveAccount(*a);
        });
        if (!s) ++failures;
        // Readers run beside the writers without waiting.
        if (!st->GetAccount("counter")) ++failures;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(st->GetAccount("counter")->to_withdraw.value_or(0), kThreads * kIncrements);
  EXPECT_EQ(*st->GetRaw("test:counter"), std::to_string(kThreads * kIncrements));
}

// An update queued without waiting answers once its write is in the store
// (a read from its answer sees it), in the order the updates were queued;
// once the store is closed, at once with the closed store's error.
TEST(Store, UpdatesQueuedWithoutWaitingAnswerOnceWritten) {
  auto st = open();
  constexpr int kUpdates = 200;
  std::mutex mu;
  std::condition_variable cv;
  std::vector<int> answered;
  int unseen = 0;
  for (int i = 1; i <= kUpdates; ++i) {
    st->UpdateLater(
        [i](Txn& txn) -> Status {
          if (i % 10 == 0) return Fail("refused " + std::to_string(i));
          return txn.PutRaw("test:last", std::to_string(i));
        },
        [&, i](const Status& result) {
          Result<std::string> last = st->GetRaw("test:last");
          std::lock_guard<std::mutex> lock(mu);
          if (i % 10 == 0) {
            EXPECT_EQ(result.error().message(), "refused " + std::to_string(i));
          } else if (!result || !last || std::stoi(*last) < i) {
            ++unseen;
          }
          answered.push_back(i);
          cv.notify_all();
        });
  }
  {
    std::unique_lock<std::mutex> lock(mu);
    ASSERT_TRUE(
        cv.wait_for(lock, std::chrono::seconds(30), [&] { return answered.size() == kUpdates; }));
    EXPECT_EQ(unseen, 0);
    EXPECT_TRUE(std::is_sorted(answered.begin(), answered.end()));
  }
  EXPECT_EQ(*st->GetRaw("test:last"), std::to_string(kUpdates - 1));

  ASSERT_TRUE(st->Close());
  std::optional<Status> after;
  st->UpdateLater([](Txn&) { return Ok(); }, [&](const Status& result) { after = result; });
  ASSERT_TRUE(after.has_value());
  EXPECT_EQ(after->error().message(), "database is closed");
  EXPECT_EQ(st->Update([](Txn&) { return Ok(); }).error().message(), "database is closed");
}

// A key written several times in a group (also by a group before it, still
// being written, and by an update rolled back) reads as its latest write:
// by GetRaw, by scans both ways, and in the store once the group is written.
TEST(Store, KeysWrittenManyTimesInAGroupReadTheirLatestWrite) {
  auto st = open();
  ASSERT_TRUE(st->PutRaw("test:j", "J0"));
  ASSERT_TRUE(st->PutRaw("test:m", "M0"));
  auto scanned = [](const Reader& r, Direction direction) {
    std::string out;
    Result<std::vector<KeyValue>> kvs = r.ScanRange("test:", "", direction, kNoLimit);
    if (!kvs) return kvs.error().message();
    for (const KeyValue& kv : *kvs) out += kv.key.substr(5) + "=" + kv.value + " ";
    return out;
  };
  auto raw = [](const Reader& r, std::string_view key) {
    Result<std::string> v = r.GetRaw(key);
    return v ? *v : v.error().message();
  };
  std::mutex mu;
  std::condition_variable cv;
  bool started = false;
  bool release = false;
  int answered = 0;
  std::vector<std::string> results;
  auto done = [&](const Status& result) {
    std::lock_guard<std::mutex> lock(mu);
    results.push_back(result ? "ok" : result.error().message());
    ++answered;
    cv.notify_all();
  };
  // The first group: held until the others are queued, so that they run as
  // one group after it.
  st->UpdateLater(
      [&](Txn& txn) -> Status {
        {
          std::unique_lock<std::mutex> lock(mu);
          started = true;
          cv.notify_all();
          cv.wait(lock, [&] { return release; });
        }
        if (Status s = txn.PutRaw("test:k", "K1"); !s) return s;
        if (Status s = txn.PutRaw("test:k", "K2"); !s) return s;
        return txn.DeleteRaw("test:m");
      },
      done);
  {
    std::unique_lock<std::mutex> lock(mu);
    cv.wait(lock, [&] { return started; });
  }
  st->UpdateLater(
      [&](Txn& txn) -> Status {
        EXPECT_EQ(raw(txn, "test:k"), "K2");
        EXPECT_EQ(raw(txn, "test:m"), "Key not found");
        for (const char* v : {"K3", "K4"}) {
          if (Status s = txn.PutRaw("test:k", v); !s) return s;
        }
        if (Status s = txn.DeleteRaw("test:j"); !s) return s;
        if (Status s = txn.PutRaw("test:j", "J1"); !s) return s;
        if (Status s = txn.PutRaw("test:m", "M1"); !s) return s;
        EXPECT_EQ(raw(txn, "test:k"), "K4");
        EXPECT_EQ(scanned(txn, Direction::kForward), "j=J1 k=K4 m=M1 ");
        EXPECT_EQ(scanned(txn, Direction::kBackward), "m=M1 k=K4 j=J1 ");
        return Ok();
      },
      done);
  st->UpdateLater(
      [&](Txn& txn) -> Status {
        if (Status s = txn.PutRaw("test:k", "K5"); !s) return s;
        if (Status s = txn.DeleteRaw("test:m"); !s) return s;
        if (Status s = txn.PutRaw("test:n", "N0"); !s) return s;
        return Fail("refused");
      },
      done);
  st->UpdateLater(
      [&](Txn& txn) -> Status {
        EXPECT_EQ(scanned(txn, Direction::kForward), "j=J1 k=K4 m=M1 ");
        if (Status s = txn.DeleteRaw("test:k"); !s) return s;
        if (Status s = txn.PutRaw("test:n", "N1"); !s) return s;
        if (Status s = txn.PutRaw("test:n", "N2"); !s) return s;
        EXPECT_EQ(raw(txn, "test:k"), "Key not found");
        EXPECT_EQ(scanned(txn, Direction::kForward), "j=J1 m=M1 n=N2 ");
        EXPECT_EQ(scanned(txn, Direction::kBackward), "n=N2 m=M1 j=J1 ");
        return Ok();
      },
      done);
  {
    std::unique_lock<std::mutex> lock(mu);
    release = true;
    cv.notify_all();
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(30), [&] { return answered == 4; }));
  }
  EXPECT_EQ(results, (std::vector<std::string>{"ok", "ok", "refused", "ok"}));
  EXPECT_EQ(scanned(*st, Direction::kForward), "j=J1 m=M1 n=N2 ");
  EXPECT_EQ(raw(*st, "test:k"), "Key not found");
}

// Inside updates accounts and the head are read from typed copies kept
// beside the store. Whatever wrote the record last (a typed save, a raw
// write, a removal, in this update or an earlier one), a read inside an
// update answers what a read of the store answers.
TEST(Store, ReadsInsideUpdatesAnswerWhatIsStored) {
  auto st = open();
  auto inside = [&](auto read) {
    std::string seen;
    EXPECT_TRUE(st->Update([&](Txn& txn) -> Status {
      seen = read(txn);
      return Ok();
    }));
    return seen;
  };
  auto balance = [](const Reader& r) {
    Result<AccountData> a = r.GetAccount("alice");
    return a ? a->balance.Text() : a.error().message();
  };
  auto metadata = [](const Reader& r) {
    Result<AccountData> a = r.GetAccount("alice");
    return a ? a->json_metadata : a.error().message();
  };
  auto head = [](const Reader& r) {
    Result<DynamicProperties> p = r.GetDynamicProperties();
    return p ? std::to_string(p->head_block_number) : p.error().message();
  };
  ASSERT_EQ(inside(balance), "500.000 HIVE");  // now held as a copy

  // A raw write after a typed read and save, in the same update.
  ASSERT_TRUE(st->Update([&](Txn& txn) -> Status {
    AccountData a = *txn.GetAccount("alice");
    a.balance.Read("1.000 HIVE");
    if (Status s = txn.SaveAccount(a); !s) return s;
    if (Status s = txn.PutRaw("acc:alice", R"({"name":"alice","balance":"2.000 HIVE"})"); !s)
      return s;
    EXPECT_EQ(balance(txn), "2.000 HIVE");
    return Ok();
  }));
  EXPECT_EQ(balance(*st), "2.000 HIVE");
  EXPECT_EQ(inside(balance), "2.000 HIVE");

  // A removal, then a save into the same update that fails.
  ASSERT_TRUE(st->DeleteRaw("acc:alice"));
  EXPECT_EQ(inside(balance), "Key not found");
  EXPECT_FALSE(st->Update([&](Txn& txn) -> Status {
    AccountData a;
    a.name = "alice";
    a.balance.Read("3.000 HIVE");
    if (Status s = txn.SaveAccount(a); !s) return s;
    return Fail("stop");
  }));
  EXPECT_EQ(inside(balance), "Key not found");
  EXPECT_EQ(*st->CountAccounts(), 2u);  // bob and initminer

  // The copy is what the stored text reads back as, not what was saved.
  AccountData a;
  a.name = "alice";
  a.json_metadata = "caf\xc3 \xff";
  ASSERT_TRUE(st->SaveAccount(a));
  EXPECT_EQ(metadata(*st), "caf\uFFFD \uFFFD");
  EXPECT_EQ(inside(metadata), metadata(*st));
  EXPECT_EQ(*st->CountAccounts(), 3u);

  // The head, saved typed and raw.
  DynamicProperties props = *st->GetDynamicProperties();
  props.head_block_number = 7;
  ASSERT_TRUE(st->SaveDynamicProperties(props));
  EXPECT_EQ(inside(head), "7");
  ASSERT_TRUE(st->PutRaw("props", R"({"head_block_number":9})"));
  EXPECT_EQ(inside(head), "9");
  EXPECT_EQ(inside(head), head(*st));
}

// A write of a record whose text the State keeps in memory, and what the
// kept text then reads as.
struct KeptTextCase {
  const char* what;
  std::function<Status(State&)> write;
  bool succeeds;
  std::string want;
};

// The head kept in memory is the stored one, whichever way it was last
// written or removed, and a failed update leaves it as it was.
TEST(Store, HeadTextIsTheStoredHead) {
  TempDir dir;
  auto st = open(dir.str());
  auto headTexts = [&] {
    Result<std::shared_ptr<const std::string>> kept = st->HeadText();
    Result<std::string> stored = st->GetDynamicPropertiesText();
    return std::pair(kept ? **kept : kept.error().message(),
                     stored ? *stored : stored.error().message());
  };
  auto withHead = [](uint32_t n) {
    return [n](Writer& w) {
      DynamicProperties props = *w.GetDynamicProperties();
      props.head_block_number = n;
      return w.SaveDynamicProperties(props);
    };
  };
  const KeptTextCase cases[] = {
      {"typed save outside an update", [&](State& s) { return withHead(7)(s); }, true, "7"},
      {"typed save in an update",
       [&](State& s) { return s.Update([&](Txn& txn) { return withHead(8)(txn); }); }, true, "8"},
      {"raw write", [](State& s) { return s.PutRaw("props", R"({"head_block_number":9})"); }, true,
       "9"},
      {"an update that saves and then fails",
       [&](State& s) {
         return s.Update([&](Txn& txn) -> Status {
           if (Status saved = withHead(10)(txn); !saved) return saved;
           return Fail("refused");
         });
       },
       false, "9"},
      {"a removal", [](State& s) { return s.DeleteRaw("props"); }, true, "Key not found"},
      {"a raw write after the removal in one update",
       [](State& s) {
         return s.Update([](Txn& txn) -> Status {
           if (Status put = txn.PutRaw("props", R"({"head_block_number":11})"); !put) return put;
           if (Status gone = txn.DeleteRaw("props"); !gone) return gone;
           return txn.PutRaw("props", R"({"head_block_number":12})");
         });
       },
       true, "12"},
  };
  auto number = [](const std::string& text) {
    if (text == "Key not found") return text;
    Result<DynamicProperties> props = Reader::DecodeDynamicProperties(text);
    return props ? std::to_string(props->head_block_number) : text;
  };
  for (const KeptTextCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.write(*st).has_value(), c.succeeds);
    auto [kept, stored] = headTexts();
    EXPECT_EQ(kept, stored);
    EXPECT_EQ(number(kept), c.want);
  }
  // A store opened again starts from the head it holds.
  ASSERT_TRUE(st->Close());
  EXPECT_EQ(st->HeadText().error().message(), "database is closed");
  st = open(dir.str());
  auto [kept, stored] = headTexts();
  EXPECT_EQ(kept, stored);
  EXPECT_EQ(number(kept), "12");
}

// Readers of the kept head beside many updates of it: each reader sees the
// heads in the order they were written and never one of an update that
// failed; each writer, once answered, sees its own head or a later one.
TEST(Store, ConcurrentHeadReadsSeeWrittenHeadsInOrder) {
  auto st = open();
  DynamicProperties start = *st->GetDynamicProperties();
  start.head_block_number = 0;
  ASSERT_TRUE(st->SaveDynamicProperties(start));
  constexpr uint32_t kRefused = 4000000000u;
  constexpr int kWriters = 4;
  constexpr int kUpdates = 150;
  constexpr int kReaders = 3;
  auto headNumber = [&]() -> int64_t {
    Result<std::shared_ptr<const std::string>> text = st->HeadText();
    if (!text) return -1;
    Result<DynamicProperties> props = Reader::DecodeDynamicProperties(**text);
    return props ? static_cast<int64_t>(props->head_block_number) : -1;
  };
  std::atomic<int> writers_left{kWriters};
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int r = 0; r < kReaders; ++r) {
    threads.emplace_back([&] {
      int64_t seen = 0;
      while (writers_left > 0) {
        const int64_t n = headNumber();
        if (n < seen || n >= kRefused) ++wrong;
        seen = std::max(seen, n);
      }
    });
  }
  for (int w = 0; w < kWriters; ++w) {
    threads.emplace_back([&, w] {
      for (int i = 0; i < kUpdates; ++i) {
        const bool refuse = (w + i) % 4 == 0;
        uint32_t wrote = 0;
        Status s = st->Update([&](Txn& txn) -> Status {
          DynamicProperties props = *txn.GetDynamicProperties();
          if (refuse)
            props.head_block_number = kRefused;
          else
            props.head_block_number += 1;
          wrote = props.head_block_number;
          if (Status saved = txn.SaveDynamicProperties(props); !saved) return saved;
          return refuse ? Fail("refused") : Ok();
        });
        if (s.has_value() == refuse) ++wrong;
        if (s && headNumber() < wrote) ++wrong;
      }
      --writers_left;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
  const int64_t written = kWriters * kUpdates - kWriters * kUpdates / 4;
  EXPECT_EQ(headNumber(), written);
  EXPECT_EQ(**st->HeadText(), *st->GetDynamicPropertiesText());
}

// The account texts kept in memory are the stored ones, whichever way the
// account was last written or removed, for an account already kept and one
// read for the first time alike; a failed update leaves them as they were.
TEST(Store, AccountTextIsTheStoredText) {
  auto st = open();
  auto balances = [&](const std::string& name) {
    auto balanceIn = [&](const std::string& text) {
      Result<AccountData> a = Reader::DecodeAccount(name, text);
      return a ? a->balance.Text() : a.error().message();
    };
    Result<std::shared_ptr<const std::string>> kept = st->AccountText(name);
    Result<std::string> stored = st->GetAccountText(name);
    EXPECT_EQ(kept ? **kept : kept.error().message(), stored ? *stored : stored.error().message());
    return kept ? balanceIn(**kept) : kept.error().message();
  };
  auto withBalance = [](const std::string& name, const std::string& balance) {
    return [=](Writer& w) {
      AccountData a = *w.GetAccount(name);
      a.balance.Read(balance);
      return w.SaveAccount(a);
    };
  };
  const KeptTextCase cases[] = {
      {"typed save outside an update",
       [&](State& s) { return withBalance("alice", "1.000 HIVE")(s); }, true, "1.000 HIVE"},
      {"typed save in an update (its text written at the group's end)",
       [&](State& s) {
         return s.Update([&](Txn& txn) -> Status {
           if (Status saved = withBalance("alice", "1.500 HIVE")(txn); !saved) return saved;
           return withBalance("alice", "2.000 HIVE")(txn);
         });
       },
       true, "2.000 HIVE"},
      {"raw write",
       [](State& s) { return s.PutRaw("acc:alice", R"({"name":"alice","balance":"3.000 HIVE"})"); },
       true, "3.000 HIVE"},
      {"an update that saves and then fails",
       [&](State& s) {
         return s.Update([&](Txn& txn) -> Status {
           if (Status saved = withBalance("alice", "4.000 HIVE")(txn); !saved) return saved;
           return Fail("refused");
         });
       },
       false, "3.000 HIVE"},
      {"a removal", [](State& s) { return s.DeleteRaw("acc:alice"); }, true, "Key not found"},
      {"a raw write after the removal",
       [](State& s) { return s.PutRaw("acc:alice", R"({"name":"alice","balance":"5.000 HIVE"})"); },
       true, "5.000 HIVE"},
  };
  ASSERT_EQ(balances("alice"), "500.000 HIVE");  // kept from here on
  for (const KeptTextCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.write(*st).has_value(), c.succeeds);
    EXPECT_EQ(balances("alice"), c.want);
  }
  // An account first read after it was written, and one never stored.
  ASSERT_TRUE(withBalance("bob", "6.000 HIVE")(*st));
  EXPECT_EQ(balances("bob"), "6.000 HIVE");
  EXPECT_EQ(balances("nobody"), "Key not found");
  ASSERT_TRUE(st->Close());
  EXPECT_EQ(st->AccountText("alice").error().message(), "database is closed");
}

// Readers of kept account texts beside updates of them, over more accounts
// than are kept (so that texts are dropped and read from the store again
// while the accounts are written): each reader sees each account's counter
// move forward only, never to the value of an update that failed; each
// writer, once answered, sees its own value or a later one.
TEST(Store, ConcurrentAccountReadsSeeWrittenTextsInOrder) {
  auto st = open();
  constexpr int kAccounts = 1500;  // more than the State keeps
  constexpr int kCounters = 4;     // the first accounts are counters
  auto nameOf = [](int i) { return "user" + std::to_string(i); };
  ASSERT_TRUE(st->Update([&](Txn& txn) -> Status {
    for (int i = 0; i < kAccounts; ++i) {
      AccountData a;
      a.name = nameOf(i);
      if (Status s = txn.SaveAccount(a); !s) return s;
    }
    return Ok();
  }));
  constexpr int64_t kRefused = -1;
  constexpr int kWriters = 4;
  constexpr int kUpdates = 150;
  constexpr int kReaders = 3;
  auto counter = [&](int i) -> double {
    Result<std::shared_ptr<const std::string>> text = st->AccountText(nameOf(i));
    if (!text) return -2;
    Result<AccountData> a = Reader::DecodeAccount(nameOf(i), **text);
    return a ? static_cast<double>(a->to_withdraw.value_or(0)) : -2;
  };
  std::atomic<int> writers_left{kWriters};
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int r = 0; r < kReaders; ++r) {
    threads.emplace_back([&, r] {
      std::vector<double> seen(kCounters, 0);
      for (int n = r; writers_left > 0; ++n) {
        const int i = n % kCounters;
        const double v = counter(i);
        if (v < seen[i]) ++wrong;
        seen[i] = std::max(seen[i], v);
        // Others, so that the counters' texts are dropped now and then.
        for (int k = 0; k < 8; ++k) {
          if (counter(kCounters + (n * 8 + k) % (kAccounts - kCounters)) != 0) ++wrong;
        }
      }
    });
  }
  for (int w = 0; w < kWriters; ++w) {
    threads.emplace_back([&, w] {
      for (int i = 0; i < kUpdates; ++i) {
        const bool refuse = (w + i) % 4 == 0;
        const int which = (w + i) % kCounters;
        double wrote = 0;
        Status s = st->Update([&](Txn& txn) -> Status {
          AccountData a = *txn.GetAccount(nameOf(which));
          a.to_withdraw = refuse ? kRefused : a.to_withdraw.value_or(0) + 1;
          wrote = static_cast<double>(*a.to_withdraw);
          if (Status saved = txn.SaveAccount(a); !saved) return saved;
          return refuse ? Fail("refused") : Ok();
        });
        if (s.has_value() == refuse) ++wrong;
        if (s && counter(which) < wrote) ++wrong;
      }
      --writers_left;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
  for (int i = 0; i < kCounters; ++i) {
    EXPECT_EQ(**st->AccountText(nameOf(i)), *st->GetAccountText(nameOf(i)));
  }
}

// Concurrent updates are committed in groups; one that fails in a group
// leaves nothing behind, and the ones after it neither see its writes nor
// lose their own.
// An account saved in an update has its text written once, at the end;
// every raw read, scan and raw write in between meets the saved record.
TEST(Store, RawAccessInsideAnUpdateMeetsSavedAccounts) {
  auto st = open();
  auto balanceIn = [](const std::string& text) {
    Result<AccountData> a = Reader::DecodeAccount("alice", text);
    return a ? a->balance.Text() : a.error().message();
  };
  ASSERT_TRUE(st->Update([&](Txn& txn) -> Status {
    AccountData a = *txn.GetAccount("alice");
    a.balance.Read("1.000 HIVE");
    if (Status s = txn.SaveAccount(a); !s) return s;
    EXPECT_EQ(balanceIn(*txn.GetAccountText("alice")), "1.000 HIVE");
    a.balance.Read("2.000 HIVE");
    if (Status s = txn.SaveAccount(a); !s) return s;
    Result<std::vector<AccountData>> listed = txn.AccountsFrom("alice", 1);
    EXPECT_EQ(listed && !listed->empty() ? listed->front().balance.Text() : "none", "2.000 HIVE");
    a.balance.Read("3.000 HIVE");
    return txn.SaveAccount(a);
  }));
  EXPECT_EQ(balanceIn(*st->GetAccountText("alice")), "3.000 HIVE");
  EXPECT_EQ(*st->GetAccountText("alice"), *json::Encode(*st->GetAccount("alice")));

  // A raw write or a removal after a save wins over it; the count follows.
  ASSERT_TRUE(st->Update([&](Txn& txn) -> Status {
    AccountData a = *txn.GetAccount("alice");
    a.balance.Read("4.000 HIVE");
    if (Status s = txn.SaveAccount(a); !s) return s;
    if (Status s = txn.PutRaw("acc:alice", R"({"name":"alice","balance":"5.000 HIVE"})"); !s) {
      return s;
    }
    AccountData b = *txn.GetAccount("bob");
    b.balance.Read("6.000 HIVE");
    if (Status s = txn.SaveAccount(b); !s) return s;
    return txn.DeleteRaw("acc:bob");
  }));
  EXPECT_EQ(st->GetAccount("alice")->balance.Text(), "5.000 HIVE");
  EXPECT_EQ(st->GetAccount("bob").error().message(), "Key not found");
  EXPECT_EQ(*st->CountAccounts(), 2u);  // alice and initminer
}

TEST(Store, FailedUpdatesInAGroupLeaveNothing) {
  auto st = open();
  ASSERT_TRUE(st->PutRaw("acc:counter", R"({"name":"counter","to_withdraw":0})"));
  constexpr int kThreads = 12;
  constexpr int kUpdates = 300;
  std::atomic<int> wrong{0};
  std::atomic<int> succeeded{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kUpdates; ++i) {
        bool fail = (t + i) % 3 == 0;
        std::string mark = "acc:mark-" + std::to_string(t) + "-" + std::to_string(i);
        Status s = st->Update([&](Txn& txn) -> Status {
          Result<AccountData> a = txn.GetAccount("counter");
          if (!a) return Fail(a.error());
          // A failed update's counter value must never be seen.
          if (a->to_withdraw.value_or(0) < 0) ++wrong;
          a->to_withdraw = a->to_withdraw.value_or(0) + (fail ? -1000000 : 1);
          if (Status saved = txn.SaveAccount(*a); !saved) return saved;
          if (Status put = txn.PutRaw(mark, R"({"name":"m"})"); !put) return put;
          if (fail) return Fail("refused");
          return Ok();
        });
        if (fail) {
          if (s || s.error().message() != "refused") ++wrong;
        } else if (s) {
          ++succeeded;
        } else {
          ++wrong;
        }
        // What an update wrote is there as soon as it returns, and only then.
        if (st->GetRaw(mark).has_value() != !fail) ++wrong;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(st->GetAccount("counter")->to_withdraw.value_or(0), succeeded.load());
  EXPECT_EQ(succeeded.load(), kThreads * kUpdates - kThreads * kUpdates / 3);
}

TEST(Store, DirectoryPersistsAndResets) {
  TempDir dir;
  std::string alice_key;
  {
    auto st = open(dir.str());
    alice_key = ActiveKey(*st->GetAccount("alice"));
    ASSERT_TRUE(
        st->SaveContent(PostData{"alice", "kept", "", "", "", "", "", "", "t", std::nullopt}));
    ASSERT_TRUE(st->Close());
  }
  EXPECT_EQ(fs::status(dir.path()).permissions() & fs::perms::all, fs::perms::owner_all);
  {
    auto st = open(dir.str());
    EXPECT_EQ(ActiveKey(*st->GetAccount("alice")), alice_key) << "same keys after a restart";
    EXPECT_TRUE(st->GetContent("alice", "kept").has_value());
  }
  {
    auto st = open(dir.str(), /*reset=*/true);
    EXPECT_NE(ActiveKey(*st->GetAccount("alice")), alice_key) << "reset seeds anew";
    EXPECT_FALSE(st->GetContent("alice", "kept").has_value());
  }
  // Reset with an empty path opens an empty in-memory store and removes nothing.
  auto memory = open("", true);
  EXPECT_TRUE(memory->GetAccount("alice").has_value());
}

TEST(Store, ResetRefusesForeignDirectories) {
  TempDir dir;
  fs::create_directories(dir.path());
  { std::ofstream(dir.path() / "precious.txt") << "not a store"; }
  Result<std::unique_ptr<State>> st = State::NewState(dir.str(), true, chain::PlaceInHistories);
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().message().rfind("failed to reset database path: ", 0), 0u)
      << st.error().message();
  EXPECT_TRUE(fs::exists(dir.path() / "precious.txt"));
}

// A directory given to -db: what is found there decides whether we may use
// it. Refused directories keep their files and their mode.
TEST(Store, DirectoryOfOthersIsRefused) {
  auto foreignRocksDB = [](const fs::path& dir) {
    rocksdb::Options options;
    options.create_if_missing = true;
    rocksdb::DB* raw = nullptr;
    ASSERT_TRUE(rocksdb::DB::Open(options, dir.string(), &raw).ok());
    std::unique_ptr<rocksdb::DB> db(raw);
    ASSERT_TRUE(db->Put(rocksdb::WriteOptions(), "their-key", "their-value").ok());
  };
  auto storeWithoutMarker = [](const fs::path& dir) {
    {
      auto st = open(dir.string());
      ASSERT_TRUE(st != nullptr);
      ASSERT_TRUE(st->Close());
    }
    fs::remove(dir / ".quillfin-store");
  };
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> fill;
    bool usable;
  };
  const Case cases[] = {
      {"empty directory", [](const fs::path&) {}, true},
      {"user files", [](const fs::path& d) { std::ofstream(d / "notes.txt") << "mine"; }, false},
      {"hidden user file", [](const fs::path& d) { std::ofstream(d / ".profile") << "mine"; },
       false},
      {"sub-directory", [](const fs::path& d) { fs::create_directory(d / "src"); }, false},
      {"file named CURRENT",
       [](const fs::path& d) { std::ofstream(d / "CURRENT") << "MANIFEST-000001\n"; }, false},
      {"another program's RocksDB store", foreignRocksDB, false},
      {"our store written before the marker", storeWithoutMarker, true},
      {"our marker", [](const fs::path& d) { std::ofstream(d / ".quillfin-store") << "x"; }, true},
  };
  for (const Case& c : cases) {
    for (bool reset : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (reset ? " with reset" : ""));
      TempDir dir;
      fs::create_directories(dir.path());
      fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read |
                                      fs::perms::group_exec | fs::perms::others_read |
                                      fs::perms::others_exec);
      c.fill(dir.path());
      std::vector<fs::path> before;
      for (const auto& e : fs::directory_iterator(dir.path()))
        before.push_back(e.path().filename());
      std::sort(before.begin(), before.end());

      Result<std::unique_ptr<State>> st =
          State::NewState(dir.str(), reset, chain::PlaceInHistories);
      if (c.usable) {
        ASSERT_TRUE(st.has_value()) << st.error().message();
        EXPECT_TRUE((*st)->GetAccount("alice").has_value());
        EXPECT_TRUE(fs::exists(dir.path() / ".quillfin-store"));
        ASSERT_TRUE((*st)->Close());
        continue;
      }
      ASSERT_FALSE(st.has_value());
      std::string want = reset ? "failed to reset database path: refusing to wipe " + dir.str()
                               : "failed to open database: refusing to use " + dir.str();
      EXPECT_EQ(st.error().message(),
                want + ": the directory is not empty and is not a quillfin store");
      std::vector<fs::path> after;
      for (const auto& e : fs::directory_iterator(dir.path())) after.push_back(e.path().filename());
      std::sort(after.begin(), after.end());
      EXPECT_EQ(after, before) << "nothing written or removed";
      EXPECT_EQ(fs::status(dir.path()).permissions() & fs::perms::all,
                fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                    fs::perms::others_read | fs::perms::others_exec);
    }
  }
}

// A directory store holds private keys: one the user made open to others is
// tightened to 0700 like one the store makes.
TEST(Store, DirectoryStoresAreTheOwnersOnly) {
  TempDir dir;
  fs::create_directories(dir.path());
  fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  ASSERT_TRUE(open(dir.str()) != nullptr);
  EXPECT_EQ(fs::status(dir.path()).permissions() & fs::perms::all, fs::perms::owner_all);
  fs::path created = dir.path() / "store";
  ASSERT_TRUE(open(created.string()) != nullptr);
  EXPECT_EQ(fs::status(created).permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST(Store, InMemoryStartsDifferEachTime) {
  auto a = open();
  auto b = open();
  EXPECT_NE(ActiveKey(*a->GetAccount("alice")), ActiveKey(*b->GetAccount("alice")));
}

}  // namespace
}  // namespace quillfin::state
