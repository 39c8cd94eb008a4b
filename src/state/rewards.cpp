// The store's records of the content rewards: the reward fund, the producer
// reward spans of head moves, and the posts waiting for their payout (by the
// cashout index entries every unpaid post has, state/indexes.cpp).
#include "state/keys.h"
#include "state/record_codec.h"
#include "state/state.h"

namespace quillfin::state {

Result<RewardFundData> Reader::GetRewardFund() const {
  Result<std::string> raw = GetRaw(keys::kRewardFund);
  if (!raw) return Fail(raw.error());
  return decode<RewardFundData>(keys::kRewardFund, *raw);
}

Result<std::vector<ProducerRewardSpan>> Reader::ProducerRewardSpans(uint32_t first,
                                                                    uint32_t last) const {
  std::vector<ProducerRewardSpan> out;
  if (first > last) return out;
  // The span holding `first` starts at or before it: the last one stored
  // at or before it; later ones start within the range.
  std::string from;
  Status back = Scan(keys::kProducerRewardPrefix, keys::ProducerRewards(first),
                     Direction::kBackward, 1, [&](std::string_view k, std::string_view) {
                       from = std::string(k);
                       return false;
                     });
  if (!back) return Fail(back.error());
  if (from.empty()) from = keys::ProducerRewards(first);
  Status inner = Ok();
  Status s = Scan(keys::kProducerRewardPrefix, from, Direction::kForward, kNoLimit,
                  [&](std::string_view k, std::string_view v) {
                    Result<ProducerRewardSpan> span = decode<ProducerRewardSpan>(k, v);
                    if (!span) {
                      inner = Fail(span.error());
                      return false;
                    }
                    if (span->first > last) return false;
                    if (span->last >= first) out.push_back(std::move(*span));
                    return true;
                  });
  if (!s) return Fail(s.error());
  if (!inner) return Fail(inner.error());
  return out;
}

Result<std::vector<PostData>> Reader::PostsUnpaidCreatedBy(std::string_view created,
                                                           size_t limit) const {
  std::vector<PostData> out;
  if (limit == 0) return out;
  std::vector<std::string> records;
  Status s = Scan(keys::kCashoutIndex, "", Direction::kForward, kNoLimit,
                  [&](std::string_view k, std::string_view v) {
                    std::string_view rest = k.substr(keys::kCashoutIndex.size());
                    std::optional<std::string> time = keys::TakeOrderedText(rest);
                    if (!time || *time > created) return false;
                    records.emplace_back(v);
                    return records.size() < limit;
                  });
  if (!s) return Fail(s.error());
  for (const std::string& key : records) {
    Result<std::string> raw = GetRaw(key);
    if (!raw) return Fail(raw.error().Wrap("cashout entry of " + keys::Printable(key)));
    Result<PostData> post = decode<PostData>(key, *raw);
    if (!post) return Fail(post.error());
    out.push_back(std::move(*post));
  }
  return out;
}

Status Writer::SaveRewardFund(const RewardFundData& fund) {
  Result<std::string> text = encode(fund);
  if (!text) return Fail(text.error());
  return PutRaw(keys::kRewardFund, *text);
}

Status Writer::SaveProducerRewardSpan(const ProducerRewardSpan& span) {
  Result<std::string> text = encode(span);
  if (!text) return Fail(text.error());
  return PutRaw(keys::ProducerRewards(span.first), *text);
}

}  // namespace quillfin::state
