#include "state/kept_texts.h"

#include <mutex>

namespace quillfin::state {

std::shared_ptr<const std::string> KeptTexts::Find(std::string_view key) const {
  std::shared_lock<std::shared_mutex> lock(mu_);
  auto it = texts_.find(key);
  return it == texts_.end() ? nullptr : it->second;
}

uint64_t KeptTexts::Mark() const {
  std::shared_lock<std::shared_mutex> lock(mu_);
  return writes_;
}

void KeptTexts::Keep(std::string_view key, std::shared_ptr<const std::string> text, uint64_t mark) {
  std::unique_lock<std::shared_mutex> lock(mu_);
  if (writes_ != mark) return;
  auto it = texts_.find(key);
  if (it != texts_.end()) {
    it->second = std::move(text);
    return;
  }
  if (texts_.size() >= capacity_) texts_.erase(texts_.begin());
  texts_.emplace(std::string(key), std::move(text));
}

void KeptTexts::Written(const std::vector<Write>& writes) {
  if (writes.empty()) return;
  std::unique_lock<std::shared_mutex> lock(mu_);
  ++writes_;
  for (const Write& w : writes) {
    auto it = texts_.find(w.key);
    if (it == texts_.end()) continue;
    if (w.value) {
      it->second = std::make_shared<const std::string>(*w.value);
    } else {
      texts_.erase(it);
    }
  }
}

}  // namespace quillfin::state
