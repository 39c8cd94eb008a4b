// Test support for the account, resource-credit, witness and follow handlers:
// one fresh in-memory store seen through a permissive and a strict handler,
// calls with params given as JSON text, and a way to compare answers that
// carry the current time or the seeded accounts' random keys.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <regex>
#include <string>
#include <string_view>

#include "account_keys.h"
#include "base/timetext.h"
#include "json/parse.h"
#include "json/write.h"
#include "rpc/endpoint.h"
#include "state/state.h"
#include "unit/rpc_harness.h"

namespace quillfin::testing {

class AccountsHarness : public RpcHarness {
 public:
  state::AccountData Account(const std::string& name) {
    Result<state::AccountData> a = st().GetAccount(name);
    EXPECT_TRUE(a.has_value()) << name;
    return a ? *a : state::AccountData{};
  }

  void Save(const state::AccountData& a) {
    Status s = st().SaveAccount(a);
    EXPECT_TRUE(s.has_value()) << (s ? "" : s.error().message());
  }

  // Puts an undecodable account record in the store, so listing accounts fails.
  void Corrupt(const std::string& name) {
    Status s = st().PutRaw("acc:" + name, "{not json");
    EXPECT_TRUE(s.has_value());
  }

  // Call() with every "last_update_time" replaced by NOW after checking it
  // is about the current time (seeding stamped the stored accounts a moment
  // before the call), and the seeded accounts' keys replaced by
  // ALICE_ACTIVE, ALICE_POSTING, BOB_ACTIVE and BOB_POSTING.
  std::string Stable(const std::string& method, std::string_view params, bool strict = false) {
    int64_t before = NowUnix();
    std::string text = Call(method, params, strict);
    int64_t after = NowUnix();
    static const std::regex stamp("\"last_update_time\":(-?[0-9]+)");
    std::string out;
    auto begin = std::sregex_iterator(text.begin(), text.end(), stamp);
    size_t last = 0;
    for (auto it = begin; it != std::sregex_iterator(); ++it) {
      int64_t t = std::atoll((*it)[1].str().c_str());
      EXPECT_TRUE(t >= before - kSlackSeconds && t <= after)
          << "stamp " << t << " is not now in " << text;
      out.append(text, last, it->position() - last).append("\"last_update_time\":NOW");
      last = it->position() + it->length();
    }
    out.append(text, last);
    for (const char* name : {"alice", "bob"}) {
      Result<state::AccountData> a = st().GetAccount(name);
      if (!a) continue;
      std::string upper = name[0] == 'a' ? "ALICE" : "BOB";
      replaceAll(out, ActiveKey(*a), upper + "_ACTIVE");
      replaceAll(out, PostingKey(*a), upper + "_POSTING");
    }
    return out;
  }

 private:
  static constexpr int64_t kSlackSeconds = 30;

  static void replaceAll(std::string& s, const std::string& from, const std::string& to) {
    if (from.empty()) return;
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) {
      s.replace(at, from.size(), to);
    }
  }
};

}  // namespace quillfin::testing
