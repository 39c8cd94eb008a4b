// The method catalogue, its canned examples and the method table, driven
// through RPCHandler::route as the endpoint drives them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "chain/history_placement.h"
#include "json/parse.h"
#include "json/write.h"
#include "rpc/endpoint.h"
#include "rpc/known_methods.h"
#include "state/state.h"

namespace quillfin::rpc {
namespace {

// The catalogue's data file as it lies in the source tree.
std::string dataFileText() {
  // QUILLFIN_SOURCE_DIR is a string literal supplied by the build, so the compiler joins it with
  // the path and the test does not depend on the working directory. A file that cannot be opened
  // raises no error here: nothing is copied and the returned text is empty, which callers then
  // have to notice when they parse it.
  std::ifstream in(QUILLFIN_SOURCE_DIR "/src/rpc/openapi_mock_responses.json");
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The member names of the data file, in the file's order with any repeats
// kept: every name the catalogue knows. Empty when the file does not read as
// a JSON object (which the first test reports).
const std::vector<std::string>& catalogueNames() {
  // The lambda runs once, on the first call, and later calls get a reference to the same list for
  // the rest of the process. Names are copied out as strings because the parsed document is a
  // local of the lambda and is gone once it returns.
  static const std::vector<std::string> names = [] {
    std::vector<std::string> out;
    Result<json::Document> doc = json::Parse(dataFileText());
    // The test on doc comes first, so root() is not reached through a failed result.
    if (!doc || !doc->root().is_object()) return out;
    for (const json::Member& m : doc->root().members()) out.push_back(m.first);
    return out;
  }();
  return names;
}

// Names the catalogue answers because no table entry serves them.
const std::vector<std::string> kCatalogueOnly = {
    "condenser_api.get_next_scheduled_hardfork",
    "condenser_api.get_witness_schedule",
    "database_api.get_hardfork_properties",
    "database_api.get_witness_schedule",
    "debug_node_api.debug_get_future_witness_schedule",
    "debug_node_api.debug_get_hardfork_property_object",
    "debug_node_api.debug_get_witness_schedule",
};

// Names the method table serves although the catalogue does not know them.
const std::vector<std::string> kTableOnly = {
    "bridge.get_account_posts_by_tag",
    "condenser_api.get_blog_authors",
    "database_api.get_accounts",
    "database_api.get_block",
    "database_api.get_block_header",
    "database_api.list_comments",
    "network_broadcast_api.broadcast_block",
    "network_broadcast_api.broadcast_transaction_synchronous",
    "quillfin_api.get_node_info",
    "rewards_api.simulate_curve_payouts",
    "test_api.create_account",
    "test_api.dump_state",
    "test_api.impersonate",
    "test_api.increase_time",
    "test_api.load_state",
    "test_api.mine",
    "test_api.reset",
    "test_api.revert",
    "test_api.set_balance",
    "test_api.set_next_block_time",
    "test_api.snapshot",
    "test_api.stop_impersonating",
    "witness_api.get_account_bandwidth",
};

// Names of our own that jsonrpc.get_methods lists beside the catalogue's.
bool listedOwn(const std::string& name) { return name.starts_with("test_api."); }

// Table entries that answer with their canned example unchanged.
const std::vector<std::string> kDirectCanned = {
    "rc_api.get_rc_operation_stats",
    "rc_api.get_rc_stats",
    "rc_api.get_resource_params",
    "rc_api.get_resource_pool",
    "debug_node_api.debug_get_json_schema",
    "condenser_api.get_config",
    "database_api.get_config",
};

// Exact, case-sensitive comparison by linear scan; an absent name is simply false, not an error.
bool contains(const std::vector<std::string>& list, const std::string& name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

// Folds the possible outcomes of a call into one string, so tests can compare failures and answers
// with the same EXPECT_EQ. The markers for failures start with "<", which cannot begin a JSON
// text, so a failure can't be mistaken for an answer; a test may check for that first character.
std::string text(const RpcResult& r) {
  if (!r) return "<error " + std::to_string(r.error().code) + " " + r.error().message + ">";
  // Absence is settled before writing, which keeps "no result" apart from a result of null: the
  // first gives the marker, the second the text null.
  if (r->is_absent()) return "<no result>";
  Result<std::string> s = json::Write(*r);
  return s ? *s : "<unwritable>";
}

// Walks a parsed value; calls fn on every number.
template <class Fn>
void eachNumber(const json::Value& v, Fn fn) {
  // Depth-first and without branching on the kind: items() and members() are both walked for
  // whatever value comes in, so scalars depend on these being empty. The callable is passed by
  // value down the recursion, so a functor that counts in its own members would lose its count;
  // capture a reference instead.
  if (v.is_number()) fn(v);
  for (const json::Value& item : v.items()) eachNumber(item, fn);
  for (const json::Member& m : v.members()) eachNumber(m.second, fn);
}

class MethodCatalogue : public ::testing::Test {
 protected:
  void SetUp() override {
    auto st = state::State::NewState("", false, chain::PlaceInHistories);
    ASSERT_TRUE(st) << st.error().message();
    state_ = std::move(*st);
    handler_ = std::make_unique<RPCHandler>(*state_, false);
    handler_->initRoutes();
  }

  // An empty params string stands for a request without params and passes a default Value, whereas
  // "null" is parsed and passes an explicit null. The parsed document is a local that lives until
  // the answer has been turned into text. Malformed params give a marker starting with "<", which
  // no expected answer equals.
  std::string call(const std::string& method, const std::string& params = "") const {
    if (params.empty()) return text(handler_->route(method, json::Value()));
    Result<json::Document> doc = json::Parse(params);
    if (!doc) return "<bad test params>";
    return text(handler_->route(method, doc->root()));
  }

  std::string example(const std::string& method) const {
    return text(OpenAPIExample(catalogue(), method));
  }

  // Declared before the handler and so destroyed after it: the store outlives the handler that was
  // built on it.
  std::unique_ptr<state::State> state_;
  std::unique_ptr<RPCHandler> handler_;
};

// Ties three things together: the data file on disk, the set of known names and the map of stored
// responses. The names are distinct and both containers have the same size as the list, so finding
// each name in both proves that neither holds an extra one.
TEST_F(MethodCatalogue, DataFileHoldsExactlyTheKnownNamesInOrder) {
  // The file's own member order, repeats included: 215 names, each greater
  // than the one before it (byte-wise), so none is repeated.
  Result<json::Document> doc = json::Parse(dataFileText());
  ASSERT_TRUE(doc) << doc.error().message();
  ASSERT_TRUE(doc->root().is_object());
  const std::vector<std::string>& names = catalogueNames();
  // Fatal on purpose: catalogueNames() is empty when the file cannot be read, and the loops below
  // would then pass without checking anything.
  ASSERT_EQ(names.size(), 215u);
  for (size_t i = 1; i < names.size(); ++i) {
    EXPECT_LT(names[i - 1], names[i]) << "member " << i;
  }

  const Catalogue& cat = catalogue();
  EXPECT_EQ(cat.knownHiveAPIMethods.size(), 215u);
  EXPECT_EQ(cat.openAPIMockResponses.size(), 215u);
  for (const std::string& name : catalogueNames()) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(cat.knownHiveAPIMethods.contains(name));
    auto it = cat.openAPIMockResponses.find(name);
    // Must be fatal, since the next line reads through the iterator.
    ASSERT_NE(it, cat.openAPIMockResponses.end());
    Result<json::Value> v = json::ParseValue(it->second);
    ASSERT_TRUE(v) << v.error().message();
    // No number lies beyond 2^53, so each one survives the trip through a double.
    eachNumber(
        *v, [](const json::Value& n) { EXPECT_LE(std::fabs(n.as_double()), 9007199254740992.0); });
  }

  // Looked up in the file's document rather than in the catalogue, to show that this example is an
  // object without members and not null or a missing name.
  const json::Value* stats = doc->root().Find("rc_api.get_rc_operation_stats");
  ASSERT_NE(stats, nullptr);
  EXPECT_TRUE(stats->is_object());
  EXPECT_TRUE(stats->members().empty());
  // Compares the stored text itself, byte for byte, without parsing or rewriting it.
  EXPECT_EQ(cat.openAPIMockResponses.at("jsonrpc.get_signature"),
            R"({"args":{"method":""},"ret":{"args":null,"ret":null}})");
}

TEST_F(MethodCatalogue, TableHoldsItsNamesOnce) {
  // 208 catalogue names served by the table, plus the twenty-three it alone serves.
  std::set<std::string> want(kTableOnly.begin(), kTableOnly.end());
  for (const std::string& name : catalogueNames()) {
    if (!contains(kCatalogueOnly, name)) want.insert(name);
  }
  ASSERT_EQ(want.size(), 231u);

  std::set<std::string> got;
  for (const auto& [name, fn] : handler_->routes()) got.insert(name);
  EXPECT_EQ(got, want);
  EXPECT_EQ(handler_->routes().size(), 231u);
  for (const std::string& name : kTableOnly) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(catalogue().knownHiveAPIMethods.contains(name));
  }
  for (const std::string& name : kDirectCanned) EXPECT_TRUE(got.contains(name)) << name;
}

TEST_F(MethodCatalogue, CatalogueOnlyAndDirectNamesAnswerTheirExample) {
  std::vector<std::string> names = kCatalogueOnly;
  names.insert(names.end(), kDirectCanned.begin(), kDirectCanned.end());
  ASSERT_EQ(names.size(), 14u);
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    std::string want = example(name);
    ASSERT_EQ(want.rfind("<", 0), std::string::npos) << want;
    // The params are never read.
    EXPECT_EQ(call(name), want);
    EXPECT_EQ(call(name, R"([1,{"x":null},"y"])"), want);
    EXPECT_EQ(call(name, "null"), want);
  }
}

TEST_F(MethodCatalogue, WrittenOutExamplesAnswerExactly) {
  struct Case {
    std::string method;
    std::string want;
  };
  // Expected texts are the exact output form: no spaces, and object members sorted by name. The
  // feed answers give one price in two notations: "0.250 HBD" is the amount 250 at precision 3,
  // that is 250 / 1000, and "1.000 HIVE" is 1000 at precision 3.
  const Case cases[] = {
      {"condenser_api.get_market_history_buckets", "[15,60,300,3600,86400]"},
      {"market_history_api.get_market_history_buckets",
       R"({"bucket_sizes":[15,60,300,3600,86400]})"},
      // One non-zero median price in every feed answer.
      {"condenser_api.get_current_median_history_price",
       R"({"base":"0.250 HBD","quote":"1.000 HIVE"})"},
      {"condenser_api.get_next_scheduled_hardfork",
       R"({"hf_version":"0.0.0","live_time":"1970-01-01T00:00:00"})"},
      // Stored with "hive_volume" first; answered sorted.
      {"condenser_api.get_volume", R"({"hbd_volume":"0.000 HIVE","hive_volume":"0.000 HIVE"})"},
      {"market_history_api.get_volume",
       R"({"hbd_volume":{"amount":"0","nai":"@@000000013","precision":3},"hive_volume":{"amount":"0","nai":"@@000000021","precision":3}})"},
      {"database_api.get_current_price_feed",
       R"({"base":{"amount":"250","nai":"@@000000013","precision":3},"quote":{"amount":"1000","nai":"@@000000021","precision":3}})"},
      {"condenser_api.get_feed_history",
       R"({"current_max_history":{"base":"0.250 HBD","quote":"1.000 HIVE"},"current_median_history":{"base":"0.250 HBD","quote":"1.000 HIVE"},"current_min_history":{"base":"0.250 HBD","quote":"1.000 HIVE"},"id":0,"market_median_history":{"base":"0.250 HBD","quote":"1.000 HIVE"},"price_history":[{"base":"0.250 HBD","quote":"1.000 HIVE"}]})"},
      {"database_api.get_feed_history",
       R"({"current_max_history":{"base":{"amount":"250","nai":"@@000000013","precision":3},"quote":{"amount":"1000","nai":"@@000000021","precision":3}},"current_median_history":{"base":{"amount":"250","nai":"@@000000013","precision":3},"quote":{"amount":"1000","nai":"@@000000021","precision":3}},"current_min_history":{"base":{"amount":"250","nai":"@@000000013","precision":3},"quote":{"amount":"1000","nai":"@@000000021","precision":3}},"id":0,"market_median_history":{"base":{"amount":"250","nai":"@@000000013","precision":3},"quote":{"amount":"1000","nai":"@@000000021","precision":3}},"price_history":[{"base":{"amount":"250","nai":"@@000000013","precision":3},"quote":{"amount":"1000","nai":"@@000000021","precision":3}}]})"},
      {"rc_api.get_resource_pool",
       R"({"resource_pool":{"resource_execution_time":{"fill_level":9408,"pool":65162846521},"resource_history_bytes":{"fill_level":8577,"pool":23203524655},"resource_market_bytes":{"fill_level":9824,"pool":1968640138},"resource_new_accounts":{"fill_level":904,"pool":14261095},"resource_state_bytes":{"fill_level":8994,"pool":24411731610059}}})"},
      {"rc_api.get_rc_operation_stats", "{}"},
      {"debug_node_api.debug_get_json_schema", R"({"schema":""})"},
      // The bare values; the table answers most of these names itself, so
      // they are seen only through the example.
      {"bridge.does_user_follow_any_lists", "false"},
      {"condenser_api.is_known_transaction", "false"},
      {"condenser_api.verify_authority", "false"},
      {"debug_node_api.debug_has_hardfork", "false"},
      {"condenser_api.get_account_count", "0"},
      {"condenser_api.get_witness_count", "123"},
      {"condenser_api.get_hardfork_version", R"("0.0.0")"},
      {"condenser_api.get_transaction_hex", R"("")"},
      // A stored null is a result of null, not a missing result.
      {"condenser_api.get_escrow", "null"},
      {"condenser_api.get_recovery_request", "null"},
      {"debug_node_api.debug_get_head_block", "null"},
      {"jsonrpc.get_signature", R"({"args":{"method":""},"ret":{"args":null,"ret":null}})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    EXPECT_EQ(example(c.method), c.want);
    // Routing is compared only for names that either list says are answered with the example.
    // Others may differ: the example of condenser_api.get_hardfork_version is "0.0.0", while a
    // served request for it gives "1.28.6".
    if (contains(kCatalogueOnly, c.method) || contains(kDirectCanned, c.method)) {
      EXPECT_EQ(call(c.method), c.want);
    }
  }
}

// The figures client libraries read from the examples answered directly.
TEST_F(MethodCatalogue, ExamplesCarryWhatClientsRead) {
  for (const char* method : {"condenser_api.get_config", "database_api.get_config"}) {
    SCOPED_TRACE(method);
    Result<json::Value> config = json::ParseValue(call(method));
    ASSERT_TRUE(config);
    struct Member {
      const char* name;
      const char* json;
    };
    for (const Member& m : {
             Member{"HIVE_BLOCKCHAIN_HARDFORK_VERSION", R"("1.28.0")"},
             Member{"HIVE_BLOCKCHAIN_VERSION", R"("1.28.6")"},
             Member{"HIVE_CHAIN_ID",
                    R"("beeab0de00000000000000000000000000000000000000000000000000000000")"},
             Member{"HIVE_ADDRESS_PREFIX", R"("STM")"},
             Member{"HIVE_BLOCK_INTERVAL", "3"},
             Member{"HIVE_100_PERCENT", "10000"},
             Member{"HIVE_VOTING_MANA_REGENERATION_SECONDS", "432000"},
         }) {
      SCOPED_TRACE(m.name);
      const json::Value* v = config->Find(m.name);
      ASSERT_NE(v, nullptr);
      Result<std::string> text = json::Write(*v);
      ASSERT_TRUE(text);
      EXPECT_EQ(*text, m.json);
    }
  }
  // The resource parameters sit at the top, as real nodes answer them.
  Result<json::Value> params = json::ParseValue(call("rc_api.get_resource_params"));
  ASSERT_TRUE(params);
  std::vector<std::string> members;
  for (const json::Member& m : params->members()) members.push_back(m.first);
  EXPECT_EQ(members, (std::vector<std::string>{"resource_names", "resource_params", "size_info"}));
}

TEST_F(MethodCatalogue, ExamplesAreWrittenByTheServicesRules) {
  // Counts the examples that really exercise the escaping, so that the loop cannot pass merely
  // because no stored text holds such a character.
  int escaped = 0;
  for (const std::string& name : catalogueNames()) {
    SCOPED_TRACE(name);
    const std::string& stored = catalogue().openAPIMockResponses.at(name);
    std::string answer = example(name);
    EXPECT_EQ(answer.find_first_of("<>&"), std::string::npos);
    if (stored.find_first_of("<>&") != std::string::npos) {
      ++escaped;
      // One of the three escapes is enough, because a stored text need not contain all three
      // characters.
      EXPECT_TRUE(answer.find("\\u003c") != std::string::npos ||
                  answer.find("\\u003e") != std::string::npos ||
                  answer.find("\\u0026") != std::string::npos);
    }
  }
  EXPECT_GT(escaped, 0);

  // The one stored 0.0 comes out in shortest form.
  const std::string& stored = catalogue().openAPIMockResponses.at("search_api.find_text");
  std::string answer = example("search_api.find_text");
  EXPECT_NE(stored.find(R"("payout":0.0,)"), std::string::npos);
  EXPECT_EQ(answer.find(R"("payout":0.0)"), std::string::npos);
  // The comma belongs to the pattern: it ends the number, so "payout":0, matches a plain 0 but
  // would not match 0.0 or 0.5.
  EXPECT_NE(answer.find(R"("payout":0,)"), std::string::npos);
}

// Two refusals with different codes. Asking for an example that the catalogue lacks gives -32603,
// even for database_api.get_accounts, which the table does serve. Routing a name found in neither
// place gives -32601, the JSON-RPC code for an unknown method.
TEST_F(MethodCatalogue, ExampleOfUnknownNameFails) {
  for (const std::string name : {"no.such", "database_api.get_accounts", ""}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(example(name), "<error -32603 invalid OpenAPI mock response for " + name + ">");
  }
  EXPECT_EQ(call("tags_api.get_discussions_by_feed"),
            "<error -32601 Method not found: tags_api.get_discussions_by_feed>");
}

TEST_F(MethodCatalogue, GetMethodsListsTheCatalogue) {
  for (const std::string params : {"", "[]", R"({"x":1})"}) {
    SCOPED_TRACE(params);
    RpcResult r = params.empty()
                      ? handler_->route("jsonrpc.get_methods", json::Value())
                      : handler_->route("jsonrpc.get_methods", *json::ParseValue(params));
    ASSERT_TRUE(r);
    ASSERT_TRUE(r->is_array());
    std::vector<std::string> names;
    for (const json::Value& v : r->items()) names.push_back(v.as_string());
    std::vector<std::string> want = catalogueNames();
    for (const std::string& name : kTableOnly) {
      if (listedOwn(name)) want.push_back(name);
    }
    std::sort(want.begin(), want.end());
    EXPECT_EQ(names, want);
    for (const std::string& name : kTableOnly) {
      EXPECT_EQ(contains(names, name), listedOwn(name)) << name;
    }
  }
}

// A signature repeats the requested name in args, adds a fixed params text and places the method's
// example in ret. Names are looked up in the catalogue, which is why one that only the table
// serves is reported as not found.
TEST_F(MethodCatalogue, GetSignature) {
  // The example part is taken from the catalogue at run time, so this test pins the wrapping and
  // leaves the ticker's own content to the data file.
  const std::string ticker =
      std::string(
          R"({"args":{"method":"condenser_api.get_ticker","params":"see https://developers.hive.io/apidefinitions/"},"ret":)") +
      example("condenser_api.get_ticker") + "}";
  struct Case {
    const char* name;
    std::string params;  // empty: no params at all
    std::string want;
  };
  // A missing or unusable name gives -32602, whereas a well-formed but unknown name gives -32601.
  // In a list only the first element counts: [{},{"method":"condenser_api.get_ticker"}] is refused
  // although its second element has a valid name, and an unknown second element does no harm after
  // a good first one.
  const Case cases[] = {
      {"object", R"({"method":"condenser_api.get_ticker"})", ticker},
      {"list of objects", R"([{"method":"condenser_api.get_ticker"}])", ticker},
      {"other members and elements ignored",
       R"([{"method":"condenser_api.get_ticker","x":1},{"method":"hive.get_info"}])", ticker},
      {"member name folds", R"({"METHOD":"condenser_api.get_ticker"})", ticker},
      {"empty object name falls back to the list", R"({"method":""})",
       "<error -32602 Invalid parameters>"},
      {"its own example", R"({"method":"jsonrpc.get_signature"})",
       R"({"args":{"method":"jsonrpc.get_signature","params":"see https://developers.hive.io/apidefinitions/"},"ret":{"args":{"method":""},"ret":{"args":null,"ret":null}}})"},
      {"null example stays in ret", R"({"method":"condenser_api.get_escrow"})",
       R"({"args":{"method":"condenser_api.get_escrow","params":"see https://developers.hive.io/apidefinitions/"},"ret":null})"},
      {"table-only name", R"({"method":"database_api.get_accounts"})",
       "<error -32601 Method not found: database_api.get_accounts>"},
      {"unknown name", R"([{"method":"no.such"}])", "<error -32601 Method not found: no.such>"},
      {"no params", "", "<error -32602 Invalid parameters>"},
      {"null", "null", "<error -32602 Invalid parameters>"},
      {"empty object", "{}", "<error -32602 Invalid parameters>"},
      {"empty list", "[]", "<error -32602 Invalid parameters>"},
      {"list of empty object", "[{}]", "<error -32602 Invalid parameters>"},
      {"first element without name", R"([{},{"method":"condenser_api.get_ticker"}])",
       "<error -32602 Invalid parameters>"},
      {"name of wrong kind", R"({"method":5})", "<error -32602 Invalid parameters>"},
      {"bare text", R"("condenser_api.get_ticker")", "<error -32602 Invalid parameters>"},
      {"list of texts", R"(["condenser_api.get_ticker"])", "<error -32602 Invalid parameters>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(call("jsonrpc.get_signature", c.params), c.want);
  }
}

}  // namespace
}  // namespace quillfin::rpc

namespace quillfin::rpc {
namespace {

// Constant answers are encoded once at start-up; each must stay exactly what
// dispatching the call answers, and the id is still the caller's.
TEST_F(MethodCatalogue, PrecomputedAnswersAreWhatDispatchAnswers) {
  std::set<std::string> names;
  for (const auto& [name, result] : handler_->precomputedResults()) {
    SCOPED_TRACE(name);
    names.insert(name);
    RpcResult reference = handler_->route(name, json::Value());
    ASSERT_TRUE(reference);
    EXPECT_EQ(result, text(reference));
    EXPECT_EQ(handler_->ServeJSONRPC(R"({"jsonrpc":"2.0","method":")" + name + R"(","id":7})"),
              R"({"jsonrpc":"2.0","result":)" + text(reference) + R"(,"id":7})");
  }
  // Fixed, canned, empty-list and catalogue-only names; nothing that reads
  // the store or the clock.
  for (const char* name : {"condenser_api.get_version", "condenser_api.get_config",
                           "condenser_api.get_witness_schedule", "bridge.get_follow_list"}) {
    EXPECT_TRUE(names.contains(name)) << name;
  }
  for (const char* name :
       {"condenser_api.get_dynamic_global_properties", "condenser_api.get_reward_fund",
        "condenser_api.get_accounts", "bridge.unread_notifications", "bridge.list_subscribers",
        "condenser_api.get_block_header", "jsonrpc.get_methods",
        "debug_node_api.debug_throw_exception", "condenser_api.get_witnesses"}) {
    EXPECT_FALSE(names.contains(name)) << name;
  }

  struct Case {
    std::string id_text, want_id;
  };
  const Case cases[] = {{R"("abc")", R"("abc")"},
                        {"1.0", "1.0"},
                        {"null", "null"},
                        {"", "null"},
                        {R"("\u0041")", R"("\u0041")"}};
  std::string version = text(handler_->route("condenser_api.get_version", json::Value()));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id_text);
    std::string body = R"({"jsonrpc":"2.0","method":"condenser_api.get_version","params":[])";
    if (!c.id_text.empty()) body += R"(,"id":)" + c.id_text;
    body += "}";
    EXPECT_EQ(handler_->ServeJSONRPC(body),
              R"({"jsonrpc":"2.0","result":)" + version + R"(,"id":)" + c.want_id + "}");
  }

  // The answer size limit holds for them as for every answer.
  handler_->SetMaxAnswerBytes(10);
  EXPECT_EQ(handler_->ServeJSONRPC(
                R"({"jsonrpc":"2.0","method":"condenser_api.get_hardfork_version","id":1})"),
            R"({"jsonrpc":"2.0","result":"1.28.6","id":1})");
  std::string refused =
      handler_->ServeJSONRPC(R"({"jsonrpc":"2.0","method":"condenser_api.get_version","id":1})");
  EXPECT_NE(refused.find(
                R"("code":-32603,"message":"answer of condenser_api.get_version is too large: )"),
            std::string::npos)
      << refused;
}

}  // namespace
}  // namespace quillfin::rpc
