// The store's records of what falls due in time (pending savings
// withdrawals, each with entries keyed by the time it is paid and by its
// recipient) and the
// virtual operations the chain's timed processing leaves, by block.
#include <algorithm>

#include "state/head.h"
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

namespace {

// The withdrawals that entries of a savings index name, in entry order. An
// entry key holds, after `prefix`, the texts `skip` names (the recipient,
// the time) and then the account and request id.
Result<std::vector<SavingsWithdrawData>> withdrawsOfEntries(const Reader& r,
                                                            const std::vector<KeyValue>& entries,
                                                            size_t prefix, int skip) {
  std::vector<SavingsWithdrawData> out;
  out.reserve(entries.size());
  for (const KeyValue& e : entries) {
    std::string_view rest = std::string_view(e.key).substr(prefix);
    bool read = true;
    for (int i = 0; i < skip && read; ++i) read = keys::TakeOrderedText(rest).has_value();
    std::optional<std::string> from = read ? keys::TakeOrderedText(rest) : std::nullopt;
    if (!from || rest.size() != 4) {
      return Fail("malformed savings index entry " + keys::Printable(e.key));
    }
    Result<SavingsWithdrawData> w = r.GetSavingsWithdraw(*from, keys::ReadBE32(rest));
    if (!w) return Fail(w.error().Wrap("savings index entry " + keys::Printable(e.key)));
    out.push_back(std::move(*w));
  }
  return out;
}

}  // namespace

Result<std::vector<SavingsWithdrawData>> Reader::SavingsWithdrawsDueBy(std::string_view complete,
                                                                       size_t limit) const {
  std::vector<KeyValue> due;
  if (limit == 0) return std::vector<SavingsWithdrawData>{};
  Status s = Scan(keys::kSavingsDuePrefix, "", Direction::kForward, kNoLimit,
                  [&](std::string_view k, std::string_view) {
                    // Entries of a later time sort after every entry of
                    // `complete` and before: stop at the first.
                    std::string_view rest = k.substr(keys::kSavingsDuePrefix.size());
                    std::optional<std::string> time = keys::TakeOrderedText(rest);
                    if (!time || *time > complete) return false;
                    due.push_back(KeyValue{std::string(k), ""});
                    return due.size() < limit;
                  });
  if (!s) return Fail(s.error());
  return withdrawsOfEntries(*this, due, keys::kSavingsDuePrefix.size(), 1);
}

Result<std::vector<SavingsWithdrawData>> Reader::SavingsWithdrawsFrom(std::string_view from,
                                                                      uint32_t request_id,
                                                                      size_t limit) const {
  return decodeAll<SavingsWithdrawData>(ScanRange(keys::kSavingsWithdrawPrefix,
                                                  keys::SavingsWithdraw(from, request_id),
                                                  Direction::kForward, limit));
}

Result<std::vector<SavingsWithdrawData>> Reader::SavingsWithdrawsByTime(std::string_view complete,
                                                                        std::string_view from,
                                                                        uint32_t request_id,
                                                                        size_t limit) const {
  Result<std::vector<KeyValue>> entries =
      ScanRange(keys::kSavingsDuePrefix, keys::SavingsDue(complete, from, request_id),
                Direction::kForward, limit);
  if (!entries) return Fail(entries.error());
  return withdrawsOfEntries(*this, *entries, keys::kSavingsDuePrefix.size(), 1);
}

Result<std::vector<SavingsWithdrawData>> Reader::SavingsWithdrawsTo(std::string_view to) const {
  const std::string prefix = keys::SavingsToPrefix(to);
  Result<std::vector<KeyValue>> entries = ScanRange(prefix, "", Direction::kForward, kNoLimit);
  if (!entries) return Fail(entries.error());
  return withdrawsOfEntries(*this, *entries, prefix.size(), 1);
}

namespace {

// Block n's producer_reward from the span holding it.
VirtualOpData producerReward(const ProducerRewardSpan& span, uint32_t n, std::string timestamp) {
  int64_t vests = 0;
  for (const ProducerRewardPart& part : span.parts) {
    if (part.from > n) break;
    vests = part.vests;
  }
  VirtualOpData op;
  op.block = n;
  op.timestamp = std::move(timestamp);
  const std::string& producer = span.producers[n % span.producers.size()];
  op.op = json::Value::Array(
      {json::Value::String("producer_reward"),
       json::Value::Record()
           .Set("producer", json::Value::String(producer))
           .Set("vesting_shares", json::Value::String(Amount::Vests(vests).String()))});
  return op;
}

}  // namespace

Result<std::vector<VirtualOpData>> Reader::StoredVirtualOps(uint32_t first, uint32_t last,
                                                            size_t limit) const {
  std::vector<VirtualOpData> stored;
  if (first > last || limit == 0) return stored;
  Status inner = Ok();
  Status s = Scan(keys::kVirtualOpPrefix, keys::VirtualOpsPrefix(first), Direction::kForward, limit,
                  [&](std::string_view k, std::string_view v) {
                    std::string_view rest = k.substr(keys::kVirtualOpPrefix.size());
                    if (rest.size() < 4 || keys::ReadBE32(rest) > last) return false;
                    Result<VirtualOpData> op = decode<VirtualOpData>(k, v);
                    if (!op) {
                      inner = Fail(op.error());
                      return false;
                    }
                    stored.push_back(std::move(*op));
                    return true;
                  });
  if (!s) return Fail(s.error());
  if (!inner) return Fail(inner.error());
  return stored;
}

Result<std::vector<VirtualOpData>> Reader::VirtualOps(uint32_t first, uint32_t last,
                                                      size_t limit) const {
  Result<std::vector<VirtualOpData>> read = StoredVirtualOps(first, last, limit);
  if (!read) return read;
  std::vector<VirtualOpData> stored = std::move(*read);
  if (first > last || limit == 0) return stored;
  Result<std::vector<ProducerRewardSpan>> spans = ProducerRewardSpans(first, last);
  if (!spans) return Fail(spans.error());
  if (spans->empty()) return stored;
  Result<DynamicProperties> head = GetDynamicProperties();
  if (!head) return Fail(head.error());

  // Merged block by block: each block's stored ops, then its producer
  // reward, so that a stored op's place in its block is its stored number.
  std::vector<VirtualOpData> out;
  out.reserve(std::min(limit, stored.size() + 64));
  size_t next = 0;
  auto storedUpTo = [&](uint32_t block) {
    while (out.size() < limit && next < stored.size() && stored[next].block <= block) {
      out.push_back(std::move(stored[next++]));
    }
  };
  for (const ProducerRewardSpan& span : *spans) {
    if (span.producers.empty()) continue;
    const uint32_t from = std::max(first, span.first);
    const uint32_t to = std::min(last, span.last);
    for (uint32_t n = from; out.size() < limit; ++n) {
      storedUpTo(n);
      if (out.size() == limit) break;
      out.push_back(producerReward(span, n, BlockTimeText(*head, n)));
      if (n == to) break;
    }
  }
  storedUpTo(last);
  return out;
}

Status Writer::SaveSavingsWithdraw(const SavingsWithdrawData& w) {
  if (Status s = DeleteSavingsWithdraw(w.from, w.request_id); !s) return s;
  Result<std::string> text = encode(w);
  if (!text) return Fail(text.error());
  if (Status s = PutRaw(keys::SavingsWithdraw(w.from, w.request_id), *text); !s) return s;
  if (Status s = PutRaw(keys::SavingsTo(w.to, w.complete, w.from, w.request_id), ""); !s) {
    return s;
  }
  return PutRaw(keys::SavingsDue(w.complete, w.from, w.request_id), "");
}

Status Writer::DeleteSavingsWithdraw(std::string_view from, uint32_t request_id) {
  Result<SavingsWithdrawData> stored = GetSavingsWithdraw(from, request_id);
  if (!stored) return stored.error().IsNotFound() ? Ok() : Fail(stored.error());
  if (Status s = DeleteRaw(keys::SavingsDue(stored->complete, from, request_id)); !s) return s;
  if (Status s = DeleteRaw(keys::SavingsTo(stored->to, stored->complete, from, request_id)); !s) {
    return s;
  }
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

Status Writer::HoldVirtualOp(VirtualOpData op) { return AppendVirtualOp(op); }

Status Txn::HoldVirtualOp(VirtualOpData op) {
  held_vops_.push_back(std::move(op));
  return Ok();
}

Status Txn::appendHeldVirtualOps(const TransactionData* tx) {
  std::vector<VirtualOpData> held = std::move(held_vops_);
  held_vops_.clear();
  const uint32_t ops = tx && tx->operations ? static_cast<uint32_t>(tx->operations->size()) : 0;
  for (size_t i = 0; i < held.size(); ++i) {
    VirtualOpData& op = held[i];
    if (tx) {
      op.block = tx->block_num;
      op.trx_id = tx->transaction_id;
      op.trx_in_block = tx->transaction_num;
      op.op_in_trx = ops + static_cast<uint32_t>(i);
    }
    if (Status s = AppendVirtualOp(op); !s) return s;
  }
  return Ok();
}

}  // namespace quillfin::state
