#include "state/money_requests.h"

#include "state/keys.h"
#include "state/record_codec.h"

namespace quillfin::state {
namespace {

constexpr std::string_view kConvertPrefix = "cvr:";
constexpr std::string_view kConvertDuePrefix = "cvrd:";
constexpr std::string_view kCollateralizedPrefix = "ccv:";
constexpr std::string_view kCollateralizedDuePrefix = "ccvd:";
constexpr std::string_view kEscrowPrefix = "esc:";
constexpr std::string_view kEscrowDuePrefix = "escd:";
constexpr std::string_view kRecurrentPrefix = "rtr:";
constexpr std::string_view kRecurrentDuePrefix = "rtrd:";
constexpr std::string_view kSequencePrefix = "seq:";
constexpr std::string_view kRecurrentDoneKey = "seq:rtr-done";

// The key of a record of one name and one 32-bit number.
std::string nameNumberKey(std::string_view prefix, std::string_view name, uint32_t n) {
  std::string key = std::string(prefix).append(keys::OrderedText(name));
  keys::AppendBE32(key, n);
  return key;
}

std::string namePrefix(std::string_view prefix, std::string_view name) {
  return std::string(prefix).append(keys::OrderedText(name));
}

std::string dueKey(std::string_view prefix, std::string_view time, uint64_t id) {
  std::string key = std::string(prefix).append(keys::OrderedText(time));
  keys::AppendBE64(key, id);
  return key;
}

std::string recurrentKey(std::string_view from, std::string_view to, uint8_t pair_id) {
  std::string key = namePrefix(kRecurrentPrefix, from).append(keys::OrderedText(to));
  key.push_back(static_cast<char>(pair_id));
  return key;
}

// Writes `record` under `key`, with its time entry when `due` is given,
// after removing the time entry of the record stored there before.
template <class T>
Status saveTimed(Writer& w, const std::string& key, const T& record, std::string_view due_prefix,
                 std::optional<std::string_view> due, std::string_view (*time_of)(const T&)) {
  Result<T> old = getRecord<T>(w, key);
  if (old) {
    if (Status s = w.DeleteRaw(dueKey(due_prefix, time_of(*old), old->id)); !s) return s;
  } else if (!old.error().IsNotFound()) {
    return Fail(old.error());
  }
  if (Status s = saveRecord(w, key, record); !s) return s;
  if (!due) return Ok();
  return w.PutRaw(dueKey(due_prefix, *due, record.id), key);
}

template <class T>
Status deleteTimed(Writer& w, const std::string& key, std::string_view due_prefix,
                   std::string_view (*time_of)(const T&)) {
  Result<T> old = getRecord<T>(w, key);
  if (!old) return old.error().IsNotFound() ? Ok() : Fail(old.error());
  if (Status s = w.DeleteRaw(dueKey(due_prefix, time_of(*old), old->id)); !s) return s;
  return w.DeleteRaw(key);
}

// The records the time entries from (time, id) on point to, up to `limit`,
// stopping at the first entry later than `by` when it is given.
template <class T>
Result<std::vector<T>> byTime(const Reader& r, std::string_view due_prefix, std::string_view time,
                              uint64_t id, size_t limit, std::optional<std::string_view> by) {
  std::vector<T> out;
  if (limit == 0) return out;
  std::vector<std::string> record_keys;
  std::string start = dueKey(due_prefix, time, id);
  Status s = r.Scan(due_prefix, start, Direction::kForward, kNoLimit,
                    [&](std::string_view k, std::string_view v) {
                      if (by) {
                        std::string_view rest = k.substr(due_prefix.size());
                        std::optional<std::string> at = keys::TakeOrderedText(rest);
                        if (!at || *at > *by) return false;
                      }
                      record_keys.emplace_back(v);
                      return record_keys.size() < limit;
                    });
  if (!s) return Fail(s.error());
  out.reserve(record_keys.size());
  for (const std::string& k : record_keys) {
    Result<T> record = getRecord<T>(r, k);
    if (!record) return Fail(record.error().Wrap("time entry of " + keys::Printable(k)));
    out.push_back(std::move(*record));
  }
  return out;
}

std::string_view convertDate(const ConvertRequestData& c) { return c.conversion_date; }
std::string_view collateralizedDate(const CollateralizedConvertData& c) {
  return c.conversion_date;
}
std::string_view escrowDeadline(const EscrowData& e) { return e.ratification_deadline; }
std::string_view recurrentTrigger(const RecurrentTransferData& t) { return t.trigger_date; }

}  // namespace

Result<uint64_t> TakeMoneyRequestId(Writer& w, std::string_view kind) {
  const std::string key = std::string(kSequencePrefix).append(kind);
  uint64_t next = 0;
  Result<std::string> raw = w.GetRaw(key);
  if (raw && raw->size() == 8) {
    next = keys::ReadBE64(*raw);
  } else if (!raw && !raw.error().IsNotFound()) {
    return Fail(raw.error());
  }
  std::string value;
  keys::AppendBE64(value, next + 1);
  if (Status s = w.PutRaw(key, value); !s) return Fail(s.error());
  return next;
}

// ---- HBD conversions ----

Result<ConvertRequestData> GetConvertRequest(const Reader& r, std::string_view owner,
                                             uint32_t requestid) {
  return getRecord<ConvertRequestData>(r, nameNumberKey(kConvertPrefix, owner, requestid));
}

Status SaveConvertRequest(Writer& w, const ConvertRequestData& c) {
  return saveTimed<ConvertRequestData>(w, nameNumberKey(kConvertPrefix, c.owner, c.requestid), c,
                                       kConvertDuePrefix, c.conversion_date, &convertDate);
}

Status DeleteConvertRequest(Writer& w, std::string_view owner, uint32_t requestid) {
  return deleteTimed<ConvertRequestData>(w, nameNumberKey(kConvertPrefix, owner, requestid),
                                         kConvertDuePrefix, &convertDate);
}

Result<std::vector<ConvertRequestData>> ConvertRequestsFrom(const Reader& r, std::string_view owner,
                                                            uint32_t requestid, size_t limit) {
  return decodeAll<ConvertRequestData>(r.ScanRange(
      kConvertPrefix, nameNumberKey(kConvertPrefix, owner, requestid), Direction::kForward, limit));
}

Result<std::vector<ConvertRequestData>> ConvertRequestsOf(const Reader& r, std::string_view owner) {
  return decodeAll<ConvertRequestData>(
      r.ScanRange(namePrefix(kConvertPrefix, owner), "", Direction::kForward, kNoLimit));
}

Result<std::vector<ConvertRequestData>> ConvertRequestsByDate(const Reader& r,
                                                              std::string_view date, uint64_t id,
                                                              size_t limit,
                                                              std::optional<std::string_view> by) {
  return byTime<ConvertRequestData>(r, kConvertDuePrefix, date, id, limit, by);
}

// ---- Collateralized conversions ----

Result<CollateralizedConvertData> GetCollateralizedConvert(const Reader& r, std::string_view owner,
                                                           uint32_t requestid) {
  return getRecord<CollateralizedConvertData>(
      r, nameNumberKey(kCollateralizedPrefix, owner, requestid));
}

Status SaveCollateralizedConvert(Writer& w, const CollateralizedConvertData& c) {
  return saveTimed<CollateralizedConvertData>(
      w, nameNumberKey(kCollateralizedPrefix, c.owner, c.requestid), c, kCollateralizedDuePrefix,
      c.conversion_date, &collateralizedDate);
}

Status DeleteCollateralizedConvert(Writer& w, std::string_view owner, uint32_t requestid) {
  return deleteTimed<CollateralizedConvertData>(
      w, nameNumberKey(kCollateralizedPrefix, owner, requestid), kCollateralizedDuePrefix,
      &collateralizedDate);
}

Result<std::vector<CollateralizedConvertData>> CollateralizedConvertsFrom(const Reader& r,
                                                                          std::string_view owner,
                                                                          uint32_t requestid,
                                                                          size_t limit) {
  return decodeAll<CollateralizedConvertData>(
      r.ScanRange(kCollateralizedPrefix, nameNumberKey(kCollateralizedPrefix, owner, requestid),
                  Direction::kForward, limit));
}

Result<std::vector<CollateralizedConvertData>> CollateralizedConvertsOf(const Reader& r,
                                                                        std::string_view owner) {
  return decodeAll<CollateralizedConvertData>(
      r.ScanRange(namePrefix(kCollateralizedPrefix, owner), "", Direction::kForward, kNoLimit));
}

Result<std::vector<CollateralizedConvertData>> CollateralizedConvertsByDate(
    const Reader& r, std::string_view date, uint64_t id, size_t limit,
    std::optional<std::string_view> by) {
  return byTime<CollateralizedConvertData>(r, kCollateralizedDuePrefix, date, id, limit, by);
}

// ---- Escrows ----

Result<EscrowData> GetEscrow(const Reader& r, std::string_view from, uint32_t escrow_id) {
  return getRecord<EscrowData>(r, nameNumberKey(kEscrowPrefix, from, escrow_id));
}

Status SaveEscrow(Writer& w, const EscrowData& e) {
  std::optional<std::string_view> due;
  if (!e.Approved()) due = e.ratification_deadline;
  return saveTimed<EscrowData>(w, nameNumberKey(kEscrowPrefix, e.from, e.escrow_id), e,
                               kEscrowDuePrefix, due, &escrowDeadline);
}

Status DeleteEscrow(Writer& w, std::string_view from, uint32_t escrow_id) {
  return deleteTimed<EscrowData>(w, nameNumberKey(kEscrowPrefix, from, escrow_id), kEscrowDuePrefix,
                                 &escrowDeadline);
}

Result<std::vector<EscrowData>> EscrowsFrom(const Reader& r, std::string_view from,
                                            uint32_t escrow_id, size_t limit) {
  return decodeAll<EscrowData>(r.ScanRange(
      kEscrowPrefix, nameNumberKey(kEscrowPrefix, from, escrow_id), Direction::kForward, limit));
}

Result<std::vector<EscrowData>> EscrowsOf(const Reader& r, std::string_view from) {
  return decodeAll<EscrowData>(
      r.ScanRange(namePrefix(kEscrowPrefix, from), "", Direction::kForward, kNoLimit));
}

Result<std::vector<EscrowData>> UnapprovedEscrowsByDeadline(const Reader& r,
                                                            std::string_view deadline, uint64_t id,
                                                            size_t limit,
                                                            std::optional<std::string_view> by) {
  return byTime<EscrowData>(r, kEscrowDuePrefix, deadline, id, limit, by);
}

// ---- Recurrent transfers ----

Result<RecurrentTransferData> GetRecurrentTransfer(const Reader& r, std::string_view from,
                                                   std::string_view to, uint8_t pair_id) {
  return getRecord<RecurrentTransferData>(r, recurrentKey(from, to, pair_id));
}

Status SaveRecurrentTransfer(Writer& w, const RecurrentTransferData& t) {
  return saveTimed<RecurrentTransferData>(w, recurrentKey(t.from, t.to, t.pair_id), t,
                                          kRecurrentDuePrefix, t.trigger_date, &recurrentTrigger);
}

Status DeleteRecurrentTransfer(Writer& w, std::string_view from, std::string_view to,
                               uint8_t pair_id) {
  return deleteTimed<RecurrentTransferData>(w, recurrentKey(from, to, pair_id), kRecurrentDuePrefix,
                                            &recurrentTrigger);
}

Result<std::vector<RecurrentTransferData>> RecurrentTransfersOf(const Reader& r,
                                                                std::string_view from) {
  return decodeAll<RecurrentTransferData>(
      r.ScanRange(namePrefix(kRecurrentPrefix, from), "", Direction::kForward, kNoLimit));
}

Result<std::vector<RecurrentTransferData>> RecurrentTransfersDueBy(const Reader& r,
                                                                   std::string_view by,
                                                                   size_t limit) {
  Result<std::string> done = r.GetRaw(kRecurrentDoneKey);
  if (!done && !done.error().IsNotFound()) return Fail(done.error());
  return byTime<RecurrentTransferData>(r, kRecurrentDuePrefix, done ? *done : "", 0, limit, by);
}

Status SetRecurrentTransfersDoneBefore(Writer& w, std::string_view time) {
  Result<std::string> done = w.GetRaw(kRecurrentDoneKey);
  if (done && *done >= time) return Ok();
  if (!done && !done.error().IsNotFound()) return Fail(done.error());
  return w.PutRaw(kRecurrentDoneKey, time);
}

}  // namespace quillfin::state
