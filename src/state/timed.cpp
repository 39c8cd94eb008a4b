// The store's records of what falls due in time (pending savings
// withdrawals, each with an entry keyed by the time it is paid) and the
// virtual operations the chain's timed processing leaves, by block.
#include "state/keys.h"
#include "state/record_codec.h"
#include "state/state.h"

namespace quillfin::state {

Result<SavingsWithdrawData> Reader::GetSavingsWithdraw(std::string_view from,
                                                       uint32_t request_id) const {
  const std::string key = keys::SavingsWithdraw(from, request_id);
  Result<std::string> raw = GetRaw(key);
  if (!raw) return Fail(raw.error());
  return decode<SavingsWithdrawData>(key, *raw);
}

Result<std::vector<SavingsWithdrawData>> Reader::SavingsWithdrawsOf(std::string_view from) const {
  return decodeAll<SavingsWithdrawData>(
      ScanRange(keys::SavingsWithdrawsPrefix(from), "", Direction::kForward, kNoLimit));
}

Result<std::vector<SavingsWithdrawData>> Reader::SavingsWithdrawsDueBy(std::string_view complete,
                                                                       size_t limit) const {
  std::vector<SavingsWithdrawData> out;
  if (limit == 0) return out;
  std::vector<std::string> due;
  Status s = Scan(keys::kSavingsDuePrefix, "", Direction::kForward, kNoLimit,
                  [&](std::string_view k, std::string_view) {
                    // Entries of a later time sort after every entry of
                    // `complete` and before: stop at the first.
                    std::string_view rest = k.substr(keys::kSavingsDuePrefix.size());
                    std::optional<std::string> time = keys::TakeOrderedText(rest);
                    if (!time || *time > complete) return false;
                    due.emplace_back(k);
                    return due.size() < limit;
                  });
  if (!s) return Fail(s.error());
  for (const std::string& k : due) {
    std::string_view rest = std::string_view(k).substr(keys::kSavingsDuePrefix.size());
    std::optional<std::string> time = keys::TakeOrderedText(rest);
    std::optional<std::string> from = keys::TakeOrderedText(rest);
    if (!time || !from || rest.size() != 4) {
      return Fail("malformed savings due entry " + keys::Printable(k));
    }
    Result<SavingsWithdrawData> w = GetSavingsWithdraw(*from, keys::ReadBE32(rest));
    if (!w) return Fail(w.error().Wrap("savings due entry " + keys::Printable(k)));
    out.push_back(std::move(*w));
  }
  return out;
}

Result<std::vector<VirtualOpData>> Reader::VirtualOps(uint32_t first, uint32_t last) const {
  std::vector<VirtualOpData> out;
  if (first > last) return out;
  Status inner = Ok();
  Status s = Scan(keys::kVirtualOpPrefix, keys::VirtualOpsPrefix(first), Direction::kForward,
                  kNoLimit, [&](std::string_view k, std::string_view v) {
                    std::string_view rest = k.substr(keys::kVirtualOpPrefix.size());
                    if (rest.size() < 4 || keys::ReadBE32(rest) > last) return false;
                    Result<VirtualOpData> op = decode<VirtualOpData>(k, v);
                    if (!op) {
                      inner = Fail(op.error());
                      return false;
                    }
                    out.push_back(std::move(*op));
                    return true;
                  });
  if (!s) return Fail(s.error());
  if (!inner) return Fail(inner.error());
  return out;
}

Status Writer::SaveSavingsWithdraw(const SavingsWithdrawData& w) {
  if (Status s = DeleteSavingsWithdraw(w.from, w.request_id); !s) return s;
  Result<std::string> text = encode(w);
  if (!text) return Fail(text.error());
  if (Status s = PutRaw(keys::SavingsWithdraw(w.from, w.request_id), *text); !s) return s;
  return PutRaw(keys::SavingsDue(w.complete, w.from, w.request_id), "");
}

Status Writer::DeleteSavingsWithdraw(std::string_view from, uint32_t request_id) {
  Result<SavingsWithdrawData> stored = GetSavingsWithdraw(from, request_id);
  if (!stored) return stored.error().IsNotFound() ? Ok() : Fail(stored.error());
  if (Status s = DeleteRaw(keys::SavingsDue(stored->complete, from, request_id)); !s) return s;
  return DeleteRaw(keys::SavingsWithdraw(from, request_id));
}

Status Writer::AppendVirtualOp(const VirtualOpData& op) {
  // The next number of the block: one past its last stored operation.
  uint32_t next = 0;
  Status s = Scan(keys::VirtualOpsPrefix(op.block), "", Direction::kBackward, 1,
                  [&](std::string_view k, std::string_view) {
                    next = keys::ReadBE32(k.substr(k.size() - 4)) + 1;
                    return false;
                  });
  if (!s) return s;
  Result<std::string> text = encode(op);
  if (!text) return Fail(text.error());
  return PutRaw(keys::VirtualOp(op.block, next), *text);
}

}  // namespace quillfin::state
