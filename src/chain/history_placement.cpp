#include "chain/history_placement.h"

#include <algorithm>

#include "crypto/virtual_operations.h"

namespace quillfin::chain {
namespace {

// Hive account names are at most 16 characters; longer texts name nobody.
constexpr size_t kMaxHistoryName = 16;

void collectTexts(const json::Value& v, std::vector<std::string>& out) {
  switch (v.kind()) {
    case json::Kind::kString:
      if (!v.as_string().empty() && v.as_string().size() <= kMaxHistoryName &&
          std::find(out.begin(), out.end(), v.as_string()) == out.end()) {
        out.push_back(v.as_string());
      }
      return;
    case json::Kind::kArray:
      for (const json::Value& item : v.items()) collectTexts(item, out);
      return;
    case json::Kind::kObject:
      for (const json::Member& m : v.members()) collectTexts(m.second, out);
      return;
    default:
      return;
  }
}

const json::Value* operationBody(const json::Value& op) {
  if (op.is_array() && op.items().size() >= 2 && op.items()[0].is_string()) return &op.items()[1];
  if (op.is_object()) {
    const json::Value* type = op.Find("type");
    const json::Value* value = op.Find("value");
    if (type && type->is_string() && value) return value;
  }
  return &op;
}

}  // namespace

bool CanBeAccountName(std::string_view text) {
  if (text.size() < 3 || text.size() > kMaxHistoryName) return false;
  return std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
  });
}

std::string OperationName(const json::Value& op) {
  if (op.is_array() && !op.items().empty() && op.items()[0].is_string()) {
    return op.items()[0].as_string();
  }
  if (op.is_object()) {
    const json::Value* type = op.Find("type");
    if (type && type->is_string()) {
      std::string name = type->as_string();
      constexpr std::string_view kSuffix = "_operation";
      if (name.size() > kSuffix.size() && name.ends_with(kSuffix)) {
        name.resize(name.size() - kSuffix.size());
      }
      return name;
    }
  }
  return {};
}

std::vector<std::string> HistoryTexts(const json::Value& op) {
  std::vector<std::string> texts;
  collectTexts(*operationBody(op), texts);
  return texts;
}

std::vector<std::string> VirtualOpAccounts(const crypto::VirtualOperationKind& kind,
                                           const json::Value& op) {
  std::vector<std::string> out;
  const json::Value* body = operationBody(op);
  if (!body->is_object()) return out;
  for (std::string_view member : kind.accounts) {
    if (member.empty()) continue;
    const json::Value* name = body->Find(member);
    if (name == nullptr || !name->is_string() || name->as_string().empty()) continue;
    if (std::find(out.begin(), out.end(), name->as_string()) == out.end()) {
      out.push_back(name->as_string());
    }
  }
  return out;
}

std::vector<std::string> HistoryNames(const json::Value& op) {
  std::vector<std::string> names = HistoryTexts(op);
  std::erase_if(names, [](const std::string& text) { return !CanBeAccountName(text); });
  return names;
}

std::vector<state::HistoryPlacement> PlaceInHistories(const std::vector<json::Value>& operations) {
  std::vector<state::HistoryPlacement> out;
  out.reserve(operations.size());
  for (size_t i = 0; i < operations.size(); ++i) {
    const json::Value& op = operations[i];
    state::HistoryPlacement placement{static_cast<uint32_t>(i), OperationName(op), {}};
    if (const crypto::VirtualOperationKind* vop =
            crypto::FindVirtualOperationKind(placement.op_name)) {
      for (std::string& name : VirtualOpAccounts(*vop, op)) {
        placement.texts.push_back(state::HistoryText{std::move(name), true});
      }
      out.push_back(std::move(placement));
      continue;
    }
    std::vector<std::string> texts = HistoryTexts(op);
    placement.texts.reserve(texts.size());
    for (std::string& text : texts) {
      const bool always = CanBeAccountName(text);
      placement.texts.push_back(state::HistoryText{std::move(text), always});
    }
    out.push_back(std::move(placement));
  }
  return out;
}

}  // namespace quillfin::chain
