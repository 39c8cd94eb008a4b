// What the test_api methods change about how this node runs, beyond the
// store: whether each accepted transaction gets a block of its own, and the
// accounts whose authority strict mode does not ask signatures for.
//
// Built once at start-up, before serving; the handlers share it through
// their Context.
//
// Thread safety: every member may be called from any number of threads.
#pragma once

#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace quillfin::rpc {

// The accounts being impersonated: under -strict, an operation's authority
// of one of them needs no signature (every other check still applies).
class Impersonation {
 public:
  // Adds `account`; false when it was already impersonated.
  bool Add(std::string_view account);
  // Removes `account`; false when it was not impersonated.
  bool Remove(std::string_view account);
  [[nodiscard]] bool Contains(std::string_view account) const;
  [[nodiscard]] bool Empty() const;
  // The names, ascending.
  [[nodiscard]] std::vector<std::string> Names() const;

 private:
  mutable std::mutex mu_;
  std::set<std::string, std::less<>> names_;  // guarded by mu_
};

struct TestControls {
  // A block right after each accepted transaction, holding it (-instant-blocks).
  bool instant_blocks = false;
  Impersonation impersonated;
  // The node's -keys-seed: accounts created without keys get keys derived
  // from it as the seeded accounts' are (empty: random keys).
  std::string keys_seed;
};

}  // namespace quillfin::rpc
