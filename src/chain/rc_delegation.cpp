#include "chain/rc_delegation.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "chain/held_money.h"
#include "chain/mana.h"
#include "json/bind.h"
#include "json/parse.h"

namespace quillfin::chain {
namespace {

constexpr size_t kMaxDelegatees = 100;

struct DelegateRCPayload {
  std::string from;
  std::vector<std::string> delegatees;
  int64_t max_rc = 0;
  static constexpr auto JsonFields() {
    return json::Fields(json::F("from", &DelegateRCPayload::from),
                        json::F("delegatees", &DelegateRCPayload::delegatees),
                        json::F("max_rc", &DelegateRCPayload::max_rc));
  }
};

// The delegate_rc of an "rc" custom_json, or nullopt for any other shape.
std::optional<DelegateRCPayload> delegateRC(const crypto::CustomJsonBody& op) {
  if (!IsRCJson(op)) return std::nullopt;
  Result<json::Document> doc = json::Parse(op.json);
  if (!doc) return std::nullopt;
  const json::Value& root = doc->root();
  if (!root.is_array() || root.items().size() != 2 || !root.items()[0].is_string() ||
      root.items()[0].as_string() != "delegate_rc") {
    return std::nullopt;
  }
  DelegateRCPayload p;
  if (!json::ReadsCleanly(root.items()[1], p) || p.from.empty()) return std::nullopt;
  return p;
}

// What `lender` lends `to` now: 0 when nothing.
int64_t lent(const state::AccountData& lender, const std::string& to) {
  if (!lender.rc_delegations) return 0;
  for (const state::RCDelegationData& d : *lender.rc_delegations) {
    if (d.to == to) return d.max_rc;
  }
  return 0;
}

// Sets what `lender` lends `to` to `max_rc` (0 removes the entry), the list
// kept by name.
void setLent(state::AccountData& lender, const std::string& to, int64_t max_rc) {
  std::vector<state::RCDelegationData> list =
      lender.rc_delegations.value_or(std::vector<state::RCDelegationData>{});
  std::erase_if(list, [&](const state::RCDelegationData& d) { return d.to == to; });
  if (max_rc > 0) {
    auto at = std::lower_bound(
        list.begin(), list.end(), to,
        [](const state::RCDelegationData& d, const std::string& name) { return d.to < name; });
    list.insert(at, state::RCDelegationData{to, max_rc});
  }
  if (list.empty()) {
    lender.rc_delegations.reset();
  } else {
    lender.rc_delegations = std::move(list);
  }
}

void addTo(std::optional<int64_t>& total, int64_t delta) {
  const int64_t now = total.value_or(0) + delta;
  if (now == 0) {
    total.reset();
  } else {
    total = now;
  }
}

}  // namespace

bool IsRCJson(const crypto::CustomJsonBody& op) { return op.id == "rc"; }

Status validateRCJson(const state::Reader& st, const crypto::CustomJsonBody& op) {
  std::optional<DelegateRCPayload> p = delegateRC(op);
  if (!p) return Ok();
  if (std::find(op.required_posting_auths.begin(), op.required_posting_auths.end(), p->from) ==
      op.required_posting_auths.end()) {
    return Fail(fmt::format("delegate_rc: {} must sign with its posting authority", p->from));
  }
  if (p->delegatees.empty() || p->delegatees.size() > kMaxDelegatees) {
    return Fail("delegate_rc: 1 to 100 delegatees");
  }
  if (p->max_rc < 0) return Fail("delegate_rc: max_rc must not be negative");
  Result<std::optional<state::AccountData>> from = findAccount(st, p->from);
  if (!from) return Fail(from.error());
  if (!*from) return Fail(fmt::format("delegate_rc: account {} does not exist", p->from));
  int64_t more = 0;
  for (const std::string& to : p->delegatees) {
    if (to == p->from) return Fail("delegate_rc: cannot delegate to oneself");
    Result<std::optional<state::AccountData>> delegatee = findAccount(st, to);
    if (!delegatee) return Fail(delegatee.error());
    if (!*delegatee) return Fail(fmt::format("delegate_rc: account {} does not exist", to));
    more += std::max<int64_t>(0, p->max_rc - lent(**from, to));
  }
  Result<int64_t> now = HeadTime(st);
  if (!now) return Fail(now.error());
  const int64_t has = RCAt(**from, *now);
  if (more > has) {
    return Fail(
        fmt::format("delegate_rc: {} has {} RC, lending needs {} RC more", p->from, has, more));
  }
  return Ok();
}

Status mutateRCJson(state::Writer& st, const crypto::CustomJsonBody& op, MutationLog& log) {
  std::optional<DelegateRCPayload> p = delegateRC(op);
  if (!p || p->max_rc < 0) return Ok();
  Result<int64_t> now = HeadTime(st);
  if (!now) return Fail(now.error());
  for (const std::string& to : p->delegatees) {
    if (to == p->from) continue;
    Result<std::optional<state::AccountData>> from = findAccount(st, p->from);
    if (!from) return Fail(from.error());
    Result<std::optional<state::AccountData>> delegatee = findAccount(st, to);
    if (!delegatee) return Fail(delegatee.error());
    if (!*from || !*delegatee) continue;
    const int64_t delta = p->max_rc - lent(**from, to);
    if (delta == 0) continue;
    const state::AccountData from_before = **from;
    const state::AccountData to_before = **delegatee;
    setLent(**from, to, p->max_rc);
    addTo((*from)->delegated_rc, delta);
    addTo((*delegatee)->received_delegated_rc, delta);
    // Lending more moves the credits at once; lending less takes them back
    // from the delegatee and gives the lender the size only.
    AdjustRC(**from, from_before, delta > 0 ? -delta : 0, *now);
    AdjustRC(**delegatee, to_before, delta, *now);
    if (Status s = st.SaveAccount(**from); !s) return s;
    if (Status s = st.SaveAccount(**delegatee); !s) return s;
  }
  log.push_back(fmt::format("State Mutated (RC Delegation): {} -> [{}] ({} RC)", p->from,
                            fmt::join(p->delegatees, ","), p->max_rc));
  return Ok();
}

}  // namespace quillfin::chain
