#include "state/recovery.h"

#include <charconv>

#include "state/keys.h"
#include "state/record_codec.h"

namespace quillfin::state {
namespace {

// The next id of `kind`, handed out.
Result<uint64_t> takeId(Writer& w, std::string_view kind) {
  const std::string key = std::string(keys::kSequencePrefix).append(kind);
  uint64_t next = 0;
  Result<std::string> raw = w.GetRaw(key);
  if (raw) {
    auto [end, ec] = std::from_chars(raw->data(), raw->data() + raw->size(), next);
    if (ec != std::errc() || end != raw->data() + raw->size()) {
      return Fail(fmt::format("the next {} id does not read: {}", kind, *raw));
    }
  } else if (!raw.error().IsNotFound()) {
    return Fail(raw.error());
  }
  if (Status s = w.PutRaw(key, std::to_string(next + 1)); !s) return Fail(s.error());
  return next;
}

// The records kept one per account, each with an entry by its due time.
template <class T>
struct perAccount {
  std::string_view prefix;
  std::string_view due_prefix;
  std::string_view kind;
  std::string T::*account;
  std::string T::*due;

  Result<std::optional<T>> get(const Reader& r, std::string_view name) const {
    Result<T> got = getRecord<T>(r, keys::ByAccount(prefix, name));
    if (got) return std::optional<T>(std::move(*got));
    if (got.error().IsNotFound()) return std::optional<T>();
    return Fail(got.error());
  }

  Result<std::vector<T>> list(const Reader& r) const {
    return decodeAll<T>(r.ScanRange(prefix, "", Direction::kForward, kNoLimit));
  }

  Status erase(Writer& w, std::string_view name) const {
    Result<std::optional<T>> stored = get(w, name);
    if (!stored) return Fail(stored.error());
    if (!*stored) return Ok();
    if (Status s = w.DeleteRaw(keys::ByDueTime(due_prefix, (**stored).*due, name)); !s) return s;
    return w.DeleteRaw(keys::ByAccount(prefix, name));
  }

  Status save(Writer& w, T record) const {
    Result<std::optional<T>> stored = get(w, record.*account);
    if (!stored) return Fail(stored.error());
    if (*stored) {
      if (record.id == 0) record.id = (**stored).id;
      if (Status s = erase(w, record.*account); !s) return s;
    } else if (record.id == 0) {
      Result<uint64_t> id = takeId(w, kind);
      if (!id) return Fail(id.error());
      record.id = *id;
    }
    if (Status s = saveRecord(w, keys::ByAccount(prefix, record.*account), record); !s) return s;
    return w.PutRaw(keys::ByDueTime(due_prefix, record.*due, record.*account), "");
  }

  Result<std::vector<T>> dueBy(const Reader& r, std::string_view by, size_t limit) const {
    std::vector<T> out;
    if (limit == 0) return out;
    std::vector<std::string> names;
    Status s = r.Scan(due_prefix, "", Direction::kForward, kNoLimit,
                      [&](std::string_view k, std::string_view) {
                        std::string_view rest = k.substr(due_prefix.size());
                        std::optional<std::string> time = keys::TakeOrderedText(rest);
                        if (!time || *time > by) return false;
                        std::optional<std::string> name = keys::TakeOrderedText(rest);
                        if (name) names.push_back(std::move(*name));
                        return names.size() < limit;
                      });
    if (!s) return Fail(s.error());
    for (const std::string& name : names) {
      Result<std::optional<T>> got = get(r, name);
      if (!got) return Fail(got.error());
      if (!*got) return Fail(fmt::format("a due {} entry names {}, who has none", kind, name));
      out.push_back(std::move(**got));
    }
    return out;
  }
};

constexpr perAccount<RecoveryRequestData> kRequests{
    keys::kRecoveryRequestPrefix, keys::kRecoveryDuePrefix, "recovery request",
    &RecoveryRequestData::account_to_recover, &RecoveryRequestData::expires};
constexpr perAccount<ChangeRecoveryData> kChanges{
    keys::kChangeRecoveryPrefix, keys::kChangeRecoveryDuePrefix, "recovery change",
    &ChangeRecoveryData::account_to_recover, &ChangeRecoveryData::effective_on};
constexpr perAccount<DeclineVotingData> kDeclines{
    keys::kDeclineVotingPrefix, keys::kDeclineVotingDuePrefix, "voting decline",
    &DeclineVotingData::account, &DeclineVotingData::effective_date};

std::string historyKey(std::string_view account, uint64_t id) {
  std::string key = keys::ByAccount(keys::kOwnerHistoryPrefix, account);
  keys::AppendBE64(key, id);
  return key;
}

std::string historyDueKey(const OwnerHistoryData& h) {
  std::string id;
  keys::AppendBE64(id, h.id);
  return keys::ByDueTime(keys::kOwnerHistoryDuePrefix, h.last_valid_time, h.account, id);
}

}  // namespace

Result<std::optional<RecoveryRequestData>> GetRecoveryRequest(const Reader& r,
                                                              std::string_view account) {
  return kRequests.get(r, account);
}
Result<std::vector<RecoveryRequestData>> ListRecoveryRequests(const Reader& r) {
  return kRequests.list(r);
}
Status SaveRecoveryRequest(Writer& w, RecoveryRequestData request) {
  return kRequests.save(w, std::move(request));
}
Status DeleteRecoveryRequest(Writer& w, std::string_view account) {
  return kRequests.erase(w, account);
}
Result<std::vector<RecoveryRequestData>> RecoveryRequestsDueBy(const Reader& r, std::string_view by,
                                                               size_t limit) {
  return kRequests.dueBy(r, by, limit);
}

Result<std::optional<ChangeRecoveryData>> GetChangeRecovery(const Reader& r,
                                                            std::string_view account) {
  return kChanges.get(r, account);
}
Result<std::vector<ChangeRecoveryData>> ListChangeRecoveries(const Reader& r) {
  return kChanges.list(r);
}
Status SaveChangeRecovery(Writer& w, ChangeRecoveryData change) {
  return kChanges.save(w, std::move(change));
}
Status DeleteChangeRecovery(Writer& w, std::string_view account) {
  return kChanges.erase(w, account);
}
Result<std::vector<ChangeRecoveryData>> ChangeRecoveriesDueBy(const Reader& r, std::string_view by,
                                                              size_t limit) {
  return kChanges.dueBy(r, by, limit);
}

Result<std::optional<DeclineVotingData>> GetDeclineVoting(const Reader& r,
                                                          std::string_view account) {
  return kDeclines.get(r, account);
}
Result<std::vector<DeclineVotingData>> ListDeclineVotings(const Reader& r) {
  return kDeclines.list(r);
}
Status SaveDeclineVoting(Writer& w, DeclineVotingData decline) {
  return kDeclines.save(w, std::move(decline));
}
Status DeleteDeclineVoting(Writer& w, std::string_view account) {
  return kDeclines.erase(w, account);
}
Result<std::vector<DeclineVotingData>> DeclineVotingsDueBy(const Reader& r, std::string_view by,
                                                           size_t limit) {
  return kDeclines.dueBy(r, by, limit);
}

Status AddOwnerHistory(Writer& w, std::string_view account, const Authority& previous,
                       std::string_view replaced) {
  Result<uint64_t> id = takeId(w, "owner history");
  if (!id) return Fail(id.error());
  OwnerHistoryData h{*id, std::string(account), previous, std::string(replaced)};
  if (Status s = saveRecord(w, historyKey(account, h.id), h); !s) return s;
  return w.PutRaw(historyDueKey(h), "");
}

Result<std::vector<OwnerHistoryData>> OwnerHistoryOf(const Reader& r, std::string_view account) {
  return decodeAll<OwnerHistoryData>(r.ScanRange(
      keys::ByAccount(keys::kOwnerHistoryPrefix, account), "", Direction::kForward, kNoLimit));
}

Result<std::vector<OwnerHistoryData>> ListOwnerHistories(const Reader& r) {
  return decodeAll<OwnerHistoryData>(
      r.ScanRange(keys::kOwnerHistoryPrefix, "", Direction::kForward, kNoLimit));
}

Status DeleteOwnerHistory(Writer& w, const OwnerHistoryData& entry) {
  if (Status s = w.DeleteRaw(historyDueKey(entry)); !s) return s;
  return w.DeleteRaw(historyKey(entry.account, entry.id));
}

Result<std::vector<OwnerHistoryData>> OwnerHistoriesDueBy(const Reader& r, std::string_view by,
                                                          size_t limit) {
  std::vector<OwnerHistoryData> out;
  if (limit == 0) return out;
  std::vector<std::pair<std::string, uint64_t>> found;
  Status s = r.Scan(keys::kOwnerHistoryDuePrefix, "", Direction::kForward, kNoLimit,
                    [&](std::string_view k, std::string_view) {
                      std::string_view rest = k.substr(keys::kOwnerHistoryDuePrefix.size());
                      std::optional<std::string> time = keys::TakeOrderedText(rest);
                      if (!time || *time > by) return false;
                      std::optional<std::string> name = keys::TakeOrderedText(rest);
                      if (name && rest.size() == 8) found.emplace_back(*name, keys::ReadBE64(rest));
                      return found.size() < limit;
                    });
  if (!s) return Fail(s.error());
  for (const auto& [name, id] : found) {
    Result<OwnerHistoryData> h = getRecord<OwnerHistoryData>(r, historyKey(name, id));
    if (!h) return Fail(h.error().Wrap("owner history due entry of " + name));
    out.push_back(std::move(*h));
  }
  return out;
}

}  // namespace quillfin::state
