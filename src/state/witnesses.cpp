#include "state/witnesses.h"

#include "state/keys.h"
#include "state/record_codec.h"

namespace quillfin::state {

Result<WitnessData> GetWitness(const Reader& r, std::string_view owner) {
  return getRecord<WitnessData>(r, keys::Witness(owner));
}

Status SaveWitness(Writer& w, const WitnessData& witness) {
  return saveRecord(w, keys::Witness(witness.owner), witness);
}

Result<std::vector<WitnessData>> WitnessesFrom(const Reader& r, std::string_view lower_bound,
                                               size_t limit) {
  return decodeAll<WitnessData>(
      r.ScanRange(keys::kWitnessPrefix, keys::Witness(lower_bound), Direction::kForward, limit));
}

Result<uint64_t> CountWitnesses(const Reader& r) {
  uint64_t n = 0;
  Status s = r.Scan(keys::kWitnessPrefix, "", Direction::kForward, kNoLimit,
                    [&](std::string_view, std::string_view) {
                      ++n;
                      return true;
                    });
  if (!s) return Fail(s.error());
  return n;
}

Status SaveWitnessVote(Writer& w, const WitnessVoteData& vote) {
  return saveRecord(w, keys::WitnessVote(vote.account, vote.witness), vote);
}

Status DeleteWitnessVote(Writer& w, std::string_view account, std::string_view witness) {
  return w.DeleteRaw(keys::WitnessVote(account, witness));
}

Result<std::vector<WitnessVoteData>> WitnessVotesFrom(const Reader& r, std::string_view account,
                                                      std::string_view witness, size_t limit) {
  return decodeAll<WitnessVoteData>(r.ScanRange(
      keys::kWitnessVotePrefix, keys::WitnessVote(account, witness), Direction::kForward, limit));
}

Status SaveProxyEntry(Writer& w, std::string_view proxy, std::string_view account) {
  return w.PutRaw(keys::ProxyEntry(proxy, account), "");
}

Status DeleteProxyEntry(Writer& w, std::string_view proxy, std::string_view account) {
  return w.DeleteRaw(keys::ProxyEntry(proxy, account));
}

Result<std::vector<std::string>> ProxiersOf(const Reader& r, std::string_view proxy) {
  const std::string prefix = keys::ByAccount(keys::kProxyPrefix, proxy);
  std::vector<std::string> out;
  Status s =
      r.Scan(prefix, "", Direction::kForward, kNoLimit, [&](std::string_view k, std::string_view) {
        std::string_view rest = k.substr(prefix.size());
        if (std::optional<std::string> name = keys::TakeOrderedText(rest)) {
          out.push_back(std::move(*name));
        }
        return true;
      });
  if (!s) return Fail(s.error());
  return out;
}

}  // namespace quillfin::state
