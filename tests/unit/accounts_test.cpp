// The account view and the account-reading methods, driven through
// RPCHandler::route on a freshly seeded in-memory store.
#include "rpc/accounts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "account_keys.h"
#include "accounts_harness.h"
#include "crypto/asset.h"
#include "json/bind.h"
#include "json/parse.h"

namespace quillfin::rpc {
namespace {

using testing::AccountsHarness;
using testing::ActiveKey;
using testing::OwnerKey;
using testing::PostingKey;

// The key is spliced in unescaped, so it must need no JSON escaping. A threshold of 1 and one key
// of weight 1 mean that this key alone satisfies the authority.
std::string authority(const std::string& key) {
  return R"({"weight_threshold":1,"account_auths":[],"key_auths":[[")" + key + R"(",1]]})";
}

// What differs between the views of the tests' accounts.
struct ViewParts {
  std::string name;
  // Spliced in without quotes, so this is the text of a JSON number and may hold a fraction, such
  // as 9876.5.
  std::string voting_power = "10000";
  // Counted in millionths of a vest: the default 5000000.000000 VESTS gives 5000000 * 1000000 =
  // 5000000000000. The downvote bar below is a quarter of that, 1250000000000. A test that changes
  // vesting_shares must set both bars to match.
  std::string mana = "5000000000000";  // upvote bar
  std::string downvote_mana = "1250000000000";
  // NOW is the word AccountsHarness::Stable puts in place of a current time. Answers fetched with
  // plain Call need the real number here. Both bars print this same stamp.
  std::string stamp = "NOW";
  std::string last_vote_time = "1970-01-01T00:00:00";
  std::string balance, hbd_balance;
  std::string vesting_shares = "5000000.000000 VESTS";
  // Printed twice, as created and as last_account_update.
  std::string created;
  std::string savings_balance = "0.000 HIVE", savings_hbd_balance = "0.000 HBD";
  // Either literal key texts or the placeholders that Stable writes over the seeded accounts'
  // random keys.
  std::string owner, active, posting, memo;
};

// An asset member in either form; `legacy` is how the legacy form writes it.
std::string assetText(const std::string& legacy, bool appbase) {
  if (!appbase) return "\"" + legacy + "\"";
  // A text that is no asset, such as an empty balance, falls back to the quoted text, which is
  // what the appbase answers are expected to hold as well.
  Result<json::Value> object = crypto::AssetObject(legacy);
  if (!object) return "\"" + legacy + "\"";
  Result<std::string> text = json::Write(*object);
  // This marker can't equal a real member, so a failed write shows up as a mismatch in the
  // comparing test.
  return text ? *text : std::string("<unwritable>");
}

// A manabar's mana as a Hive node writes it: a number within 32 bits, a
// text above.
std::string manaText(const std::string& mana) {
  return std::stod(mana) > 4294967295.0 ? "\"" + mana + "\"" : mana;
}

// The whole view text in the legacy form, or in the appbase form (no
// voting_power or reputation; last_post_edit and is_smt).
std::string viewText(const ViewParts& p, bool appbase = false) {
  auto asset = [appbase](const std::string& legacy) { return assetText(legacy, appbase); };
  std::string out = "{";
  out += R"("id":0,"name":")" + p.name + R"(","owner":)" + authority(p.owner) + R"(,"active":)" +
         authority(p.active) + R"(,"posting":)" + authority(p.posting) + R"(,"memo_key":")" +
         p.memo + R"(","json_metadata":"{}","posting_json_metadata":"{}",)";
  out += R"("proxy":"","previous_owner_update":"1970-01-01T00:00:00",)"
         R"("last_owner_update":"1970-01-01T00:00:00","last_account_update":")" +
         p.created + R"(","created":")" + p.created +
         R"(","mined":false,"recovery_account":"","last_account_recovery":"1970-01-01T00:00:00",)"
         R"("reset_account":"null","comment_count":0,"lifetime_vote_count":0,"post_count":0,)"
         R"("can_vote":true,"voting_manabar":{"current_mana":)" +
         manaText(p.mana) + R"(,"last_update_time":)" + p.stamp +
         R"(},"downvote_manabar":{"current_mana":)" + manaText(p.downvote_mana) +
         R"(,"last_update_time":)" + p.stamp + "},";
  if (!appbase) out += R"("voting_power":)" + p.voting_power + ",";
  out += R"("balance":)" + asset(p.balance) + R"(,"savings_balance":)" + asset(p.savings_balance) +
         R"(,"hbd_balance":)" + asset(p.hbd_balance) +
         R"(,"hbd_seconds":"0","hbd_seconds_last_update":"1970-01-01T00:00:00",)"
         R"("hbd_last_interest_payment":"1970-01-01T00:00:00","savings_hbd_balance":)" +
         asset(p.savings_hbd_balance) +
         R"(,"savings_hbd_seconds":"0","savings_hbd_seconds_last_update":"1970-01-01T00:00:00",)"
         R"("savings_hbd_last_interest_payment":"1970-01-01T00:00:00",)"
         R"("savings_withdraw_requests":0,"reward_hbd_balance":)" +
         asset("0.000 HBD") + R"(,"reward_hive_balance":)" + asset("0.000 HIVE") +
         R"(,"reward_vesting_balance":)" + asset("0.000000 VESTS") + R"(,"reward_vesting_hive":)" +
         asset("0.000 HIVE") + R"(,"vesting_shares":)" + asset(p.vesting_shares) +
         R"(,"delegated_vesting_shares":)" + asset("0.000000 VESTS") +
         R"(,"received_vesting_shares":)" + asset("0.000000 VESTS") +
         R"(,"vesting_withdraw_rate":)" + asset("0.000000 VESTS") + R"(,"post_voting_power":)" +
         asset(p.vesting_shares) + ",";
  out += R"("next_vesting_withdrawal":"1969-12-31T23:59:59","withdrawn":0,"to_withdraw":0,)"
         R"("withdraw_routes":0,"pending_transfers":0,"curation_rewards":0,"posting_rewards":0,)"
         R"("proxied_vsf_votes":[0,0,0,0],"witnesses_voted_for":0,)"
         R"("last_post":"1970-01-01T00:00:00",)" +
         std::string(appbase ? R"("last_post_edit":"1970-01-01T00:00:00",)" : "") +
         R"("last_root_post":"1970-01-01T00:00:00",)"
         R"("last_vote_time":")" +
         p.last_vote_time +
         R"(","post_bandwidth":0,"pending_claimed_accounts":0,)"
         R"("governance_vote_expiration_ts":"1969-12-31T23:59:59","delayed_votes":[],)"
         R"("open_recurrent_transfers":0,)";
  if (appbase) {
    out += R"("is_smt":false})";
  } else {
    out += R"("vesting_balance":"0.000 HIVE","reputation":0,)"
           R"("transfer_history":[],"market_history":[],"post_history":[],"vote_history":[],)"
           R"("other_history":[],"witness_votes":[],"tags_usage":[],"guest_bloggers":[]})";
  }
  return out;
}

// Describes alice as the store seeds her. The result is a copy, so a test can change fields to
// follow its own writes without touching the shared texts below.
ViewParts aliceParts() {
  ViewParts p;
  p.name = "alice";
  p.balance = "500.000 HIVE";
  p.hbd_balance = "100.000 HBD";
  p.created = "2016-03-24T16:00:00";
  // Stable replaces a key's text wherever it occurs, so owner and memo_key, which show the same
  // text as the active key, also come out as ALICE_ACTIVE.
  p.owner = p.active = p.memo = "ALICE_ACTIVE";
  p.posting = "ALICE_POSTING";
  return p;
}

const std::string kAliceView = viewText(aliceParts());
// lookup_account_names: the plain account, without the ten extended members
// from vesting_balance on.
const std::string kAlicePlainView =
    kAliceView.substr(0, kAliceView.find(R"(,"vesting_balance")")) + "}";
const std::string kAliceAppbaseView = viewText(aliceParts(), /*appbase=*/true);

// The view that permissive mode makes up for a name with no readable record: fixed balances and
// creation time, default keys, and the full mana bars of ViewParts.
std::string defaultView(const std::string& name, bool appbase = false) {
  ViewParts p;
  p.name = name;
  p.balance = "100.000 HIVE";
  p.hbd_balance = "10.000 HBD";
  p.created = "2018-01-01T00:00:00";
  p.owner = p.active = p.memo = kDefaultAccountKey;
  p.posting = kDefaultPostingKey;
  return viewText(p, appbase);
}

// The "name" of every view in a JSON array (or in the "accounts" member of
// an object), "null" for a null entry.
std::vector<std::string> viewNames(const std::string& text) {
  Result<json::Value> v = json::ParseValue(text);
  // EXPECT with an explicit return, because gtest's ASSERT macros return void and can't be used in
  // a function that returns a value.
  EXPECT_TRUE(v.has_value()) << text;
  if (!v) return {};
  const json::Value* list = &*v;
  // Accepts both answer shapes: a bare array, as condenser_api gives, and an object whose accounts
  // member holds the list. The pointer refers into v, which outlives the loop.
  if (v->is_object()) list = v->Find("accounts");
  std::vector<std::string> names;
  // Returning the answer inside a marker makes the caller's comparison fail with the offending
  // text on show, where an empty vector could pass for an empty list.
  if (!list || !list->is_array()) return {"<no list in " + text + ">"};
  for (const json::Value& view : list->items()) {
    // An object without a name member also yields "null", so that word alone doesn't prove that
    // the entry was a JSON null.
    const json::Value* name = view.is_object() ? view.Find("name") : nullptr;
    names.push_back(name ? name->as_string() : "null");
  }
  return names;
}

TEST(AccountView, SeededAccountInDeclaredOrder) {
  AccountsHarness h;
  EXPECT_EQ(h.Stable("condenser_api.get_accounts", R"([["alice"]])"), "[" + kAliceView + "]");
  EXPECT_EQ(h.Stable("database_api.get_accounts", R"([["alice"]])"), "[" + kAliceAppbaseView + "]");
  EXPECT_EQ(h.Stable("database_api.find_accounts", R"({"accounts":["alice"]})"),
            R"({"accounts":[)" + kAliceAppbaseView + "]}");
  EXPECT_EQ(h.Stable("condenser_api.lookup_account_names", R"([["alice"]])"),
            "[" + kAlicePlainView + "]");
}

// post_count counts every post and reply of the account; reputation is the
// raw one its posts' votes gave, as condenser writes a 64-bit integer.
TEST(AccountView, PostCountAndReputationFollowThePosts) {
  AccountsHarness h;
  auto figure = [&](const char* name, const char* key) {
    Result<json::Value> v = json::ParseValue(
        h.Call("condenser_api.get_accounts", std::string(R"([[")") + name + R"("]])"));
    if (!v || !v->is_array() || v->items().empty()) return std::string("<none>");
    const json::Value* m = v->items()[0].Find(key);
    return m ? json::Write(*m).value_or("") : std::string("<missing>");
  };
  EXPECT_EQ(figure("alice", "post_count"), "0");
  for (const char* permlink : {"p1", "p2"}) {
    state::PostData p;
    p.author = "alice";
    p.permlink = permlink;
    p.created = "2024-01-01T00:00:00";
    ASSERT_TRUE(h.st().SaveContent(p).has_value());
  }
  state::PostData reply;
  reply.author = "alice";
  reply.permlink = "r1";
  reply.parent_author = "alice";
  reply.parent_permlink = "p1";
  reply.created = "2024-01-01T00:00:01";
  ASSERT_TRUE(h.st().SaveContent(reply).has_value());
  EXPECT_EQ(figure("alice", "post_count"), "3");
  EXPECT_EQ(figure("alice", "reputation"), "0");
  // 64 × 2^33 rshares make a raw reputation of 2^33: written as a text.
  state::VoteData vote;
  vote.voter = "bob";
  vote.author = "alice";
  vote.permlink = "p1";
  vote.rshares = int64_t{64} << 33;
  ASSERT_TRUE(h.st().SaveVote(vote).has_value());
  EXPECT_EQ(figure("alice", "reputation"), R"("8589934592")");
  vote.rshares = 64 * 1000;
  ASSERT_TRUE(h.st().SaveVote(vote).has_value());
  EXPECT_EQ(figure("alice", "reputation"), "1000");
  Result<json::Value> found =
      json::ParseValue(h.Call("database_api.find_accounts", R"({"accounts":["alice"]})"));
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(json::Write(*found->Find("accounts")->items()[0].Find("post_count")).value_or(""), "3");
}

TEST(AccountView, StoredFiguresAndKeyDefaults) {
  AccountsHarness h;
  state::AccountData carol;
  carol.name = "carol";
  carol.voting_manabar = state::Manabar{12, 1700000000};
  carol.balance.Read("");  // an empty balance stays empty
  carol.hbd_balance.Read("1.000 HBD");
  carol.savings_balance.Read("3.000 HIVE");
  carol.savings_hbd_balance.Read("4.000 HBD");
  carol.legacy_owner_key = "STM-owner";
  carol.legacy_active_key = "STM-active";
  carol.memo_key = "STM-memo";
  carol.active_private_key = "5KsecretActive";
  carol.posting_private_key = "5KsecretPosting";
  h.Save(carol);

  ViewParts want;
  want.name = "carol";
  want.voting_power = "0";
  // No vests: both bars are empty whatever they held, taken at the head.
  want.mana = "0";
  want.downvote_mana = "0";
  want.last_vote_time = "";
  want.hbd_balance = "1.000 HBD";
  want.vesting_shares = "";
  want.savings_balance = "3.000 HIVE";
  want.savings_hbd_balance = "4.000 HBD";
  want.owner = "STM-owner";
  want.active = "STM-active";
  want.posting = kDefaultPostingKey;
  want.memo = "STM-memo";
  EXPECT_EQ(h.Stable("condenser_api.get_accounts", R"([["carol"]])"), "[" + viewText(want) + "]");
  // An empty text is no asset and stays a text in the appbase form too.
  EXPECT_EQ(h.Stable("database_api.find_accounts", R"({"accounts":["carol"]})"),
            R"({"accounts":[)" + viewText(want, /*appbase=*/true) + "]}");

  // The stored bar regenerates to the time asked for: a quarter of 5 days
  // after it held a quarter of 2 VESTS' mana, it holds half, and the
  // downvote bar never used is full at a quarter of the voting bar.
  carol.vesting_shares.Read("2.000000 VESTS");
  carol.voting_manabar = state::Manabar{500000, 1700000000};
  h.Save(carol);
  EnrichedAccountData partly = enrichAccount(h.Account("carol"), 1700000000 + 108000);
  EXPECT_EQ(partly.voting_manabar.current_mana, 1000000);
  EXPECT_EQ(partly.voting_manabar.last_update_time, 1700000000 + 108000);
  EXPECT_EQ(partly.voting_power, 5000);
  EXPECT_EQ(partly.downvote_manabar.current_mana, 500000);
  EXPECT_EQ(partly.post_voting_power, "2.000000 VESTS");

  state::AccountData keyless;
  keyless.name = "dave";
  EnrichedAccountData view = enrichAccount(keyless, 0);
  EXPECT_EQ(view.owner.key_auths[0].name, kDefaultAccountKey);
  EXPECT_EQ(view.active.key_auths[0].name, kDefaultAccountKey);
  EXPECT_EQ(view.posting.key_auths[0].name, kDefaultPostingKey);
  EXPECT_EQ(view.memo_key, kDefaultAccountKey);
}

TEST(AccountView, ShowsTheWholeAuthorityOfEachRole) {
  AccountsHarness h;
  state::AccountData carol = h.Account("alice");
  carol.name = "carol";
  state::Authority active;
  active.weight_threshold = 2;
  active.account_auths = {{"bob", 1}};
  active.key_auths = {{"STM-a1", 1}, {"STM-a2", 3}};
  state::SetRoleAuthority(carol, state::AuthorityRole::kActive, active);
  state::Authority open;
  open.weight_threshold = 0;
  open.account_auths = {{"alice", 1}};
  state::SetRoleAuthority(carol, state::AuthorityRole::kPosting, open);
  h.Save(carol);
  const std::string want_active = R"("active":{"weight_threshold":2,"account_auths":[["bob",1]],)"
                                  R"("key_auths":[["STM-a1",1],["STM-a2",3]]},)";
  const std::string want_posting =
      R"("posting":{"weight_threshold":0,"account_auths":[["alice",1]],"key_auths":[]},)";
  for (const auto& [method, params] : std::vector<std::pair<std::string, std::string>>{
           {"condenser_api.get_accounts", R"([["carol"]])"},
           {"database_api.find_accounts", R"({"accounts":["carol"]})"},
       }) {
    SCOPED_TRACE(method);
    const std::string answer = h.Call(method, params);
    EXPECT_NE(answer.find(want_active + want_posting), std::string::npos) << answer;
    // The owner authority stays alice's one key.
    EXPECT_NE(answer.find(R"("owner":{"weight_threshold":1,"account_auths":[],"key_auths":[[")" +
                          OwnerKey(carol) + R"(",1]]},)"),
              std::string::npos)
        << answer;
  }
}

// Views of an unchanged record are answered from a cache: every change of the
// record, whatever wrote it, must show in the very next answer, in each form,
// and a record that became unreadable must not be answered from before.
TEST(AccountView, RepeatedReadsFollowEveryChange) {
  AccountsHarness h;
  struct Form {
    const char* method;
    bool appbase;
  } forms[] = {{"condenser_api.get_accounts", false}, {"database_api.get_accounts", true}};
  auto read = [&](const Form& f) { return h.Stable(f.method, R"([["alice"]])"); };
  ViewParts alice = aliceParts();
  for (const Form& f : forms) {
    SCOPED_TRACE(f.method);
    EXPECT_EQ(read(f), "[" + viewText(alice, f.appbase) + "]");
    EXPECT_EQ(read(f), "[" + viewText(alice, f.appbase) + "]");
  }

  state::AccountData stored = h.Account("alice");
  stored.balance.Read("499.999 HIVE");
  h.Save(stored);
  alice.balance = "499.999 HIVE";
  for (const Form& f : forms) {
    SCOPED_TRACE(f.method);
    EXPECT_EQ(read(f), "[" + viewText(alice, f.appbase) + "]");
  }
  // A raw write of the record counts as much as a typed save.
  Result<std::string> text = h.st().GetAccountText("alice");
  ASSERT_TRUE(text.has_value());
  size_t at = text->find("499.999 HIVE");
  ASSERT_NE(at, std::string::npos);
  ASSERT_TRUE(h.st().PutRaw("acc:alice", text->replace(at, 12, "1.000 HIVE")));
  alice.balance = "1.000 HIVE";
  EXPECT_EQ(read(forms[0]), "[" + viewText(alice) + "]");

  h.Corrupt("alice");
  EXPECT_EQ(h.Call("condenser_api.get_accounts", R"([["alice"]])", /*strict=*/true), "[]");
  EXPECT_EQ(h.Call("condenser_api.lookup_account_names", R"([["alice"]])"), "[null]");
  EXPECT_EQ(h.Stable("condenser_api.get_accounts", R"([["alice"]])"),
            "[" + defaultView("alice") + "]");
}

TEST(AccountView, PrivateKeysNeverAnswered) {
  AccountsHarness h;
  state::AccountData alice = h.Account("alice");
  state::AccountData bob = h.Account("bob");
  ASSERT_FALSE(alice.active_private_key.empty());
  struct Case {
    const char* method;
    const char* params;
  } cases[] = {
      {"condenser_api.get_accounts", R"([["alice","bob"]])"},
      {"database_api.find_accounts", R"({"accounts":["alice","bob"]})"},
      {"condenser_api.lookup_account_names", R"([["alice","bob"]])"},
      {"database_api.list_accounts", R"({"limit":2})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    std::string text = h.Call(c.method, c.params);
    EXPECT_EQ(viewNames(text), (std::vector<std::string>{"alice", "bob"}));
    for (const std::string& secret : {alice.active_private_key, alice.posting_private_key,
                                      bob.active_private_key, bob.posting_private_key}) {
      EXPECT_EQ(text.find(secret), std::string::npos);
    }
    EXPECT_EQ(text.find("private"), std::string::npos);
  }
}

TEST(GetAccounts, UnknownNamesByMode) {
  AccountsHarness h;
  EXPECT_EQ(h.Stable("condenser_api.get_accounts", R"([["alice","nobody"]])"),
            "[" + kAliceView + "," + defaultView("nobody") + "]");
  // Strict mode leaves an unknown name out, as a real node does.
  EXPECT_EQ(h.Stable("condenser_api.get_accounts", R"([["alice","nobody"]])", /*strict=*/true),
            "[" + kAliceView + "]");
  EXPECT_EQ(h.Stable("database_api.find_accounts", R"({"accounts":["nobody"]})"),
            R"({"accounts":[)" + defaultView("nobody", /*appbase=*/true) + "]}");
  // Nothing is stored for a made-up account.
  EXPECT_FALSE(h.st().GetAccount("nobody").has_value());
  EXPECT_EQ(h.Call("condenser_api.get_account_count", ""), "3");
}

// Whether an empty list is usable depends on the method: find_accounts and get_key_references
// refuse one, while get_accounts takes [[]] and answers an empty list, as NameListForms shows.
TEST(AccountQueries, UnusableParams) {
  AccountsHarness h;
  // The harness renders an error answer as this text; -32602 is the JSON-RPC code for invalid
  // params.
  const std::string bad = "<error -32602 Invalid parameters>";
  struct Case {
    const char* method;
    const char* params;
  } cases[] = {
      {"condenser_api.get_accounts", ""},
      {"condenser_api.get_accounts", "null"},
      {"condenser_api.get_accounts", "[]"},
      {"condenser_api.get_accounts", R"(["alice"])"},
      {"condenser_api.get_accounts", R"([["alice",5]])"},
      {"condenser_api.get_accounts", R"({"accounts":["alice"]})"},
      {"database_api.find_accounts", ""},
      {"database_api.find_accounts", "{}"},
      {"database_api.find_accounts", R"({"accounts":[]})"},
      {"database_api.find_accounts", "[]"},
      {"database_api.find_accounts", R"([{"accounts":[]}])"},
      {"database_api.find_accounts", R"([["alice"]])"},
      {"condenser_api.lookup_accounts", ""},
      {"condenser_api.lookup_accounts", "[]"},
      {"condenser_api.lookup_accounts", R"({"lower_bound":"a"})"},
      {"condenser_api.lookup_account_names", R"(["alice"])"},
      {"condenser_api.lookup_account_names", "[]"},
      {"condenser_api.get_key_references", ""},
      {"condenser_api.get_key_references", "[]"},
      {"condenser_api.get_key_references", "[[]]"},
      {"condenser_api.get_key_references", R"({"keys":[]})"},
      {"account_by_key_api.get_key_references", R"({"keys":[]})"},
      {"account_by_key_api.get_key_references", R"(["STM1"])"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.params);
    EXPECT_EQ(h.Call(c.method, c.params), bad);
    // The same refusal is expected in strict mode, which changes how unknown names are answered
    // but not which params are accepted.
    EXPECT_EQ(h.Call(c.method, c.params, /*strict=*/true), bad);
  }
}

// The rows show the accepted shapes: extra positional params are ignored, the named object may be
// wrapped in an array, and the member name matches in any case, as with "Accounts". Answers keep
// the requested order.
TEST(AccountQueries, NameListForms) {
  AccountsHarness h;
  struct Case {
    const char* method;
    const char* params;
    bool strict;
    const char* want;  // names of the answered views, or a whole answer text
  } cases[] = {
      // Every list answer is a list, an empty one too.
      {"condenser_api.get_accounts", "[[]]", false, "[]"},
      {"condenser_api.get_accounts", "[[]]", true, "[]"},
      {"condenser_api.get_accounts", R"([["nobody"]])", true, "[]"},
      {"condenser_api.get_accounts", R"([["bob"], "ignored", 7])", false, "bob"},
      {"database_api.find_accounts", R"({"accounts":["nobody"]})", true, R"({"accounts":[]})"},
      {"database_api.find_accounts", R"({"accounts":["nobody","bob"]})", true, "bob"},
      {"database_api.find_accounts", R"({"accounts":["nobody","bob"]})", false, "nobody bob"},
      {"database_api.find_accounts", R"([{"accounts":["alice"]}])", true, "alice"},
      {"database_api.find_accounts", R"({"Accounts":["bob"]})", false, "bob"},
      {"condenser_api.lookup_account_names", R"([["nobody","alice"]])", false, "null alice"},
      {"condenser_api.lookup_account_names", R"([["nobody","alice"]])", true, "null alice"},
      {"condenser_api.lookup_account_names", "[[]]", false, "[]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.params + (c.strict ? " strict" : ""));
    std::string text = h.Call(c.method, c.params, c.strict);
    std::string want = c.want;
    // A want that opens with a bracket or brace is compared with the raw answer. Anything else is
    // a list of names joined by spaces, so "null alice" means a null entry followed by alice's
    // view.
    if (want.empty() || want[0] == '[' || want[0] == '{' || want == "null") {
      EXPECT_EQ(text, want);
      continue;
    }
    std::string got;
    for (const std::string& name : viewNames(text)) got += (got.empty() ? "" : " ") + name;
    EXPECT_EQ(got, want);
  }
}

TEST(AccountQueries, LookupAndListWalks) {
  AccountsHarness h;
  for (const char* name : {"carol", "b.x"}) {
    state::AccountData a;
    a.name = name;
    h.Save(a);
  }
  // Stored names in byte order: alice, b.x, bob, carol.
  struct Case {
    const char* method;
    const char* params;
    const char* want;  // lookup: the answer; list: the names of the views
  } cases[] = {
      {"condenser_api.lookup_accounts", R"(["b", 1])", R"(["b.x"])"},
      {"condenser_api.lookup_accounts", R"(["bo", 1])", R"(["bob"])"},
      {"condenser_api.lookup_accounts", R"(["", 0])",
       R"(["alice","b.x","bob","carol","initminer"])"},
      {"condenser_api.lookup_accounts", R"([""])", R"(["alice","b.x","bob","carol","initminer"])"},
      {"condenser_api.lookup_accounts", "[5]", R"(["alice","b.x","bob","carol","initminer"])"},
      {"condenser_api.lookup_accounts", R"(["a", 2.9])", R"(["alice","b.x"])"},
      {"condenser_api.lookup_accounts", R"(["a", -3])",
       R"(["alice","b.x","bob","carol","initminer"])"},
      {"condenser_api.lookup_accounts", R"(["a", "2"])",
       R"(["alice","b.x","bob","carol","initminer"])"},
      // A fraction below one truncates to a limit of zero, which still lets
      // the first name through.
      {"condenser_api.lookup_accounts", R"(["c", 0.5])", R"(["carol"])"},
      {"condenser_api.lookup_accounts", R"(["bob"])", R"(["bob","carol","initminer"])"},
      {"condenser_api.lookup_accounts", R"(["d"])", R"(["initminer"])"},
      {"database_api.list_accounts", R"({"start":{"name":"bo"},"limit":1})", "bob"},
      {"database_api.list_accounts", R"({"start":"bob"})", "bob carol initminer"},
      {"database_api.list_accounts", R"({"start":["zz"],"order":"by_last_update"})",
       "alice b.x bob carol initminer"},
      {"database_api.list_accounts", R"({"start":{"name":5},"limit":2})", "alice b.x"},
      {"database_api.list_accounts", R"({"start":7})", "alice b.x bob carol initminer"},
      {"database_api.list_accounts", "", "alice b.x bob carol initminer"},
      {"database_api.list_accounts", "null", "alice b.x bob carol initminer"},
      {"database_api.list_accounts", R"([{"start":"c","limit":10}])", "carol initminer"},
      // Positional params match neither form and keep the defaults.
      {"database_api.list_accounts", R"(["carol", 1])", "alice b.x bob carol initminer"},
      // A member of the wrong kind stays at its default; the others are kept.
      {"database_api.list_accounts", R"({"start":"bob","limit":"x"})", "bob carol initminer"},
      {"database_api.list_accounts", R"({"start":"bob","limit":-1})", "bob carol initminer"},
      {"database_api.list_accounts", R"({"start":"zz"})", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.params);
    std::string text = h.Call(c.method, c.params);
    if (std::string(c.method) == "condenser_api.lookup_accounts") {
      EXPECT_EQ(text, c.want);
      continue;
    }
    std::string got;
    for (const std::string& name : viewNames(text)) got += (got.empty() ? "" : " ") + name;
    EXPECT_EQ(got, c.want);
  }
  EXPECT_EQ(h.Call("database_api.list_accounts", R"({"start":"zz"})"), R"({"accounts":[]})");
  EXPECT_EQ(h.Call("condenser_api.get_account_count", "[1,2]"), "5");
}

TEST(AccountQueries, ListsStopAtAThousand) {
  AccountsHarness h;
  Status s = h.st().Update([](state::Txn& txn) -> Status {
    for (int i = 0; i < 1005; ++i) {
      state::AccountData a;
      a.name = "user" + std::to_string(10000 + i);
      if (Status saved = txn.SaveAccount(a); !saved) return saved;
    }
    return Ok();
  });
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(h.Call("condenser_api.get_account_count", ""), "1008");
  for (const char* params : {R"(["", 1000])", R"([""])"}) {
    SCOPED_TRACE(params);
    Result<json::Value> names = json::ParseValue(h.Call("condenser_api.lookup_accounts", params));
    ASSERT_TRUE(names.has_value());
    EXPECT_EQ(names->items().size(), 1000u);
  }
  // A larger limit is refused, not cut.
  EXPECT_EQ(h.Call("condenser_api.lookup_accounts", R"(["", 1001])"),
            "<error -32602 Invalid parameters: limit 1001 is over the maximum of 1000>");
  EXPECT_EQ(h.Call("database_api.list_accounts", R"({"limit":5000})"),
            "<error -32602 Invalid parameters: limit 5000 is over the maximum of 1000>");
  for (const char* params : {R"({"limit":1000})", R"({"limit":0})", ""}) {
    SCOPED_TRACE(params);
    std::vector<std::string> views = viewNames(h.Call("database_api.list_accounts", params));
    ASSERT_EQ(views.size(), 1000u);
    EXPECT_EQ(views.front(), "alice");
    EXPECT_EQ(views.back(), "user10996");  // after alice, bob and initminer
  }
  EXPECT_EQ(
      viewNames(h.Call("database_api.list_accounts", R"({"limit":1000,"start":"user11004"})")),
      std::vector<std::string>{"user11004"});
}

TEST(KeyReferences, FoundFirstThenPadding) {
  AccountsHarness h;
  const std::string alice_active = ActiveKey(h.Account("alice"));
  const std::string alice_posting = PostingKey(h.Account("alice"));
  const std::string bob_active = ActiveKey(h.Account("bob"));
  const std::string unknown = "STM6unregisteredKeyUnregisteredKeyUnregisteredKey11";
  struct Case {
    std::string params;
    std::string want;
  } cases[] = {
      {R"([[")" + unknown + R"(",")" + alice_active + R"("]])", R"([["alice"],[]])"},
      {R"({"keys":[")" + bob_active + R"(",")" + alice_posting + R"("]})",
       R"([["bob"],["alice"]])"},
      {R"({"KEYS":[")" + unknown + R"("]})", "[[]]"},
      {R"([[")" + unknown + R"(",")" + unknown + R"(",")" + bob_active + R"("],["ignored"]])",
       R"([["bob"],[],[]])"},
      {R"([{"keys":[")" + alice_active + R"("]}])", "<error -32602 Invalid parameters>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    EXPECT_EQ(h.Call("condenser_api.get_key_references", c.params), c.want);
    std::string wrapped = c.want[0] == '<' ? c.want : R"({"accounts":)" + c.want + "}";
    EXPECT_EQ(h.Call("account_by_key_api.get_key_references", c.params), wrapped);
  }
}

TEST(AccountQueries, AnUnreadableRecordIsLeftOutOfListings) {
  AccountsHarness h;
  struct Case {
    const char* method;
    const char* params;
  } cases[] = {
      {"condenser_api.get_account_count", ""},
      {"condenser_api.lookup_accounts", R"([""])"},
      {"database_api.list_accounts", "{}"},
  };
  std::vector<std::string> before;
  for (const Case& c : cases) before.push_back(h.Stable(c.method, c.params));
  h.Corrupt("mallory");
  Result<std::vector<state::AccountData>> listed = h.st().ListAccounts();
  ASSERT_TRUE(listed.has_value());
  EXPECT_EQ(listed->size(), 3u);
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].method);
    EXPECT_EQ(h.Stable(cases[i].method, cases[i].params), before[i]);
  }
  // A store that cannot be read answers its error.
  ASSERT_TRUE(h.st().Close());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    EXPECT_EQ(h.Call(c.method, c.params), "<error -32603 database is closed>");
  }
}

}  // namespace
}  // namespace quillfin::rpc
