#include "rpc/test_controls.h"

namespace quillfin::rpc {

bool Impersonation::Add(std::string_view account) {
  std::lock_guard<std::mutex> lock(mu_);
  return names_.emplace(account).second;
}

bool Impersonation::Remove(std::string_view account) {
  std::lock_guard<std::mutex> lock(mu_);
  auto found = names_.find(account);
  if (found == names_.end()) return false;
  names_.erase(found);
  return true;
}

bool Impersonation::Contains(std::string_view account) const {
  std::lock_guard<std::mutex> lock(mu_);
  return names_.contains(account);
}

bool Impersonation::Empty() const {
  std::lock_guard<std::mutex> lock(mu_);
  return names_.empty();
}

std::vector<std::string> Impersonation::Names() const {
  std::lock_guard<std::mutex> lock(mu_);
  return {names_.begin(), names_.end()};
}

}  // namespace quillfin::rpc
