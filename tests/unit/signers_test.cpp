// Authority evaluation as the chain does it at hardfork 28: weights against
// thresholds, accounts approving through their own authorities, the depth
// and size limits, exactly one role per requirement, and the keys that count.
#include "chain/signers.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "state/state.h"

namespace quillfin::chain {
namespace {

using crypto::AuthorityLevel;
using state::Authority;
using state::AuthorityEntry;
using state::AuthorityRole;

using Entries = std::vector<AuthorityEntry>;

Authority auth(uint32_t threshold, Entries keys, Entries accounts = {}) {
  Authority a;
  a.weight_threshold = threshold;
  a.key_auths = std::move(keys);
  a.account_auths = std::move(accounts);
  return a;
}

// Key texts are compared as texts, so short names stand for keys here.
class SignersTest : public ::testing::Test {
 protected:
  SignersTest() {
    Result<std::unique_ptr<state::State>> st = state::State::NewState("", false, {});
    EXPECT_TRUE(st.has_value());
    st_ = std::move(*st);
  }

  // Stores `name` with the given authorities (owner, active, posting).
  void Account(const std::string& name, Authority owner, Authority active, Authority posting) {
    state::AccountData a = state::FreshAccount(name, Amount::Hive(0), Amount::Hbd(0),
                                               Amount::Vests(0), "2024-01-01T00:00:00");
    state::SetRoleAuthority(a, AuthorityRole::kOwner, std::move(owner));
    state::SetRoleAuthority(a, AuthorityRole::kActive, std::move(active));
    state::SetRoleAuthority(a, AuthorityRole::kPosting, std::move(posting));
    ASSERT_TRUE(st_->SaveAccount(a).has_value());
  }
  // One key per role: <name>-owner, <name>-active, <name>-posting.
  void Plain(const std::string& name) {
    Account(name, auth(1, {{name + "-owner", 1}}), auth(1, {{name + "-active", 1}}),
            auth(1, {{name + "-posting", 1}}));
  }

  std::unique_ptr<state::State> st_;
};

TEST_F(SignersTest, WeighsKeysAndApprovingAccounts) {
  Plain("bob");
  Plain("carl");
  // alice: active 2-of-2; owner 2-of-3 with one key of weight 2; posting
  // open to bob's posting authority.
  Account("alice", auth(2, {{"o-heavy", 2}, {"o1", 1}, {"o2", 1}}), auth(2, {{"a1", 1}, {"a2", 1}}),
          auth(1, {}, {{"bob", 1}}));
  // dave: active needs his key and bob (3 = 1 + 2); owner approved by bob's
  // active authority.
  Account("dave", auth(1, {{"dave-owner", 1}}, {{"bob", 1}}),
          auth(3, {{"dave-active", 1}}, {{"bob", 2}}), auth(0, {}));
  // erin names carl, who names bob: two levels down. fred names erin: bob
  // is then three levels down, too deep.
  Account("erin", auth(1, {{"erin-owner", 1}}), auth(1, {}, {{"carl", 1}}), auth(1, {}));
  Account("carl2", auth(1, {{"x", 1}}), auth(1, {}, {{"bob", 1}}), auth(1, {}));
  Account("gina", auth(1, {{"x", 1}}), auth(1, {}, {{"carl2", 1}}), auth(1, {}));
  Account("fred", auth(1, {{"x", 1}}), auth(1, {}, {{"gina", 1}}), auth(1, {}));
  // hank and ivy name each other.
  Account("hank", auth(1, {{"x", 1}}), auth(1, {}, {{"ivy", 1}}), auth(1, {}));
  Account("ivy", auth(1, {{"x", 1}}), auth(1, {}, {{"hank", 1}}), auth(1, {}));

  struct Case {
    std::string name;
    AuthorityLevel level;
    std::string account;
    std::vector<std::string> keys;
    bool satisfied;
    std::vector<std::string> used;  // the keys that counted, when satisfied
  };
  using enum AuthorityLevel;
  const Case cases[] = {
      {"2-of-2 with one key", kActive, "alice", {"a1"}, false, {}},
      {"2-of-2 with the other key", kActive, "alice", {"a2"}, false, {}},
      {"2-of-2 with both", kActive, "alice", {"a2", "a1"}, true, {"a1", "a2"}},
      {"2-of-3 with the key of weight 2", kOwner, "alice", {"o-heavy"}, true, {"o-heavy"}},
      {"2-of-3 with one key of weight 1", kOwner, "alice", {"o1"}, false, {}},
      {"2-of-3 with two keys of weight 1", kOwner, "alice", {"o2", "o1"}, true, {"o1", "o2"}},
      {"a check stops at the threshold",
       kOwner,
       "alice",
       {"o-heavy", "o1", "o2"},
       true,
       {"o-heavy"}},
      {"an unrelated key", kActive, "alice", {"bob-active"}, false, {}},
      {"no keys", kActive, "alice", {}, false, {}},
      {"posting approved by an account's posting key",
       kPosting,
       "alice",
       {"bob-posting"},
       true,
       {"bob-posting"}},
      {"posting not approved by the account's active key",
       kPosting,
       "alice",
       {"bob-active"},
       false,
       {}},
      {"key and account weights add up",
       kActive,
       "dave",
       {"dave-active", "bob-active"},
       true,
       {"dave-active", "bob-active"}},
      {"the account's weight alone falls short", kActive, "dave", {"bob-active"}, false, {}},
      {"owner approved through an account's active key",
       kOwner,
       "dave",
       {"bob-active"},
       true,
       {"bob-active"}},
      {"owner not through the account's owner key", kOwner, "dave", {"bob-owner"}, false, {}},
      {"threshold 0 is open", kPosting, "dave", {}, true, {}},
      {"the owner key does not stand in for active", kActive, "bob", {"bob-owner"}, false, {}},
      {"the active key does not stand in for posting", kPosting, "bob", {"bob-active"}, false, {}},
      {"two levels down", kActive, "erin", {"carl-active"}, true, {"carl-active"}},
      {"the second level's accounts count", kActive, "gina", {"bob-active"}, true, {"bob-active"}},
      {"three levels down is too deep", kActive, "fred", {"bob-active"}, false, {}},
      {"accounts naming each other", kActive, "hank", {"bob-active"}, false, {}},
      {"an account that does not exist", kActive, "zed", {"zed-active"}, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AuthorityCheck check(*st_);
    check.SignWith(c.keys);
    EXPECT_EQ(check.Satisfies({c.level, c.account}), c.satisfied);
    EXPECT_EQ(check.UsedKeys(), c.used);
  }
}

TEST_F(SignersTest, LooksAtFortyEntriesAndAHundredAndTwentyFiveAccounts) {
  // 41 keys: the 41st is not looked at.
  Entries keys;
  for (int i = 0; i < 41; ++i) keys.push_back({"k" + std::to_string(i), 1});
  Account("wide", auth(1, {{"x", 1}}), auth(1, keys), auth(1, {}));
  // 40 accounts, each naming 3 more, each of those with a key of its own:
  // 160 accounts' authorities to read, but only 125 are.
  Entries top;
  for (int i = 0; i < 40; ++i) {
    const std::string mid = "m" + std::to_string(i);
    top.push_back({mid, 1});
    Entries lower;
    for (int j = 0; j < 3; ++j) {
      const std::string leaf = mid + "n" + std::to_string(j);
      lower.push_back({leaf, 1});
      Account(leaf, auth(1, {{"x", 1}}), auth(1, {{leaf + "-key", 1}}), auth(1, {}));
    }
    Account(mid, auth(1, {{"x", 1}}), auth(1, {}, lower), auth(1, {}));
  }
  Account("deep", auth(1, {{"x", 1}}), auth(1, {}, top), auth(1, {}));

  struct Case {
    std::string account;
    std::string key;
    bool satisfied;
  };
  const Case cases[] = {
      {"wide", "k39", true},
      {"wide", "k40", false},
      // m30's third account is read as the 124th (4 reads per account m).
      {"deep", "m30n2-key", true},
      {"deep", "m31n1-key", false},
      {"deep", "m39n2-key", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.account + " " + c.key);
    AuthorityCheck check(*st_);
    check.SignWith({c.key});
    EXPECT_EQ(check.Satisfies({AuthorityLevel::kActive, c.account}), c.satisfied);
  }
}

TEST_F(SignersTest, PotentialKeysFollowAccountsOfTheSameRole) {
  Plain("bob");
  Account("alice", auth(1, {{"alice-owner", 1}}), auth(2, {{"a2", 1}, {"a1", 1}}, {{"bob", 1}}),
          auth(1, {{"alice-posting", 1}}, {{"bob", 1}}));
  AuthorityCheck check(*st_);
  EXPECT_EQ(check.PotentialKeys({AuthorityLevel::kActive, "alice"}),
            (std::vector<std::string>{"a2", "a1", "bob-active"}));
  EXPECT_EQ(check.PotentialKeys({AuthorityLevel::kPosting, "alice"}),
            (std::vector<std::string>{"alice-posting", "bob-posting"}));
  EXPECT_EQ(check.PotentialKeys({AuthorityLevel::kOwner, "alice"}),
            (std::vector<std::string>{"alice-owner"}));
  EXPECT_EQ(check.PotentialKeys({AuthorityLevel::kActive, "zed"}), std::vector<std::string>{});
}

TEST(SignersOrder, PostingFirstThenActiveThenOwnerEachOnce) {
  using enum AuthorityLevel;
  const std::vector<crypto::RequiredAuthority> required = {
      {kOwner, "a"}, {kActive, "b"}, {kPosting, "c"}, {kActive, "a"}, {kPosting, "c"}};
  EXPECT_EQ(InCheckOrder(required),
            (std::vector<crypto::RequiredAuthority>{
                {kPosting, "c"}, {kActive, "b"}, {kActive, "a"}, {kOwner, "a"}}));
}

}  // namespace
}  // namespace quillfin::chain
