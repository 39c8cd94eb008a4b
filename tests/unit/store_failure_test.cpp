// A store that fails, seen through every name of the method table: the
// handlers return the store's error and the table answers it as -32603 with
// the store's message, in both modes and whatever the params.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "rpc_harness.h"

namespace quillfin::rpc {
namespace {

using testing::RpcHarness;

// Params of the shapes the handlers read: none, empty, an account, a list
// of accounts, a post, a block number, a listing.
constexpr const char* kParams[] = {
    "",
    "[]",
    "{}",
    R"(["alice"])",
    R"([["alice","bob"]])",
    R"({"account":"alice","accounts":["alice"]})",
    R"(["alice","hello"])",
    R"({"author":"alice","permlink":"hello"})",
    "[1]",
    R"({"start":"","limit":10})",
};

TEST(StoreFailure, EveryHandlerAnswersItAsAnInternalErrorWithTheStoresMessage) {
  for (bool strict : {false, true}) {
    SCOPED_TRACE(strict ? "strict" : "permissive");
    RpcHarness h(strict);
    std::vector<std::string> names;
    for (const auto& [name, entry] : h.handler(strict).routes()) names.push_back(name);
    std::sort(names.begin(), names.end());

    // What the open store answers: an error there does not depend on the
    // store, and stays the answer once the store fails.
    std::map<std::pair<std::string, std::string>, std::string> open;
    for (const std::string& name : names) {
      for (const char* params : kParams) open[{name, params}] = h.Call(name, params);
    }
    ASSERT_TRUE(h.st().Close());

    const std::string store_error = "<error -32603 database is closed>";
    size_t failed = 0;
    for (const std::string& name : names) {
      for (const char* params : kParams) {
        SCOPED_TRACE(name + " " + params);
        const std::string got = h.Call(name, params);
        if (!got.starts_with("<error ") || got == open[{name, params}]) continue;
        // A broadcast names what it failed to do before the store's words.
        if (got == store_error || got ==
                                      "<error -32603 failed to save transaction: database is "
                                      "closed>") {
          ++failed;
          continue;
        }
        ADD_FAILURE() << "answered " << got << ", with the store open " << open[{name, params}];
      }
    }
    // Most handlers read the store; a few answer without it.
    EXPECT_GT(failed, 400u);
  }
}

}  // namespace
}  // namespace quillfin::rpc
