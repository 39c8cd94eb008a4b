// Strict checks of a transaction as a whole.
#include "chain/transaction_checks.h"

#include <fmt/format.h>

#include <set>

#include "base/timetext.h"
#include "crypto/hex.h"
#include "crypto/signature.h"

namespace quillfin::chain {

uint32_t taposBlock(uint32_t head, uint16_t ref_block_num) {
  const uint32_t behind = static_cast<uint16_t>(static_cast<uint16_t>(head) - ref_block_num);
  return behind >= head ? 0 : head - behind;
}

uint32_t taposPrefix(uint32_t n) {
  Result<crypto::Bytes> id = crypto::HexDecode(state::BlockID(n));
  if (!id || id->size() < 8) return 0;
  return static_cast<uint32_t>((*id)[4]) | static_cast<uint32_t>((*id)[5]) << 8 |
         static_cast<uint32_t>((*id)[6]) << 16 | static_cast<uint32_t>((*id)[7]) << 24;
}

Status validateTransactionHeader(const state::Reader& st, const crypto::Transaction& tx,
                                 std::string_view id) {
  Result<state::TransactionData> stored = st.GetTransaction(id);
  // A stored record of that id that cannot be read is still a stored one.
  if (stored || !stored.error().IsNotFound()) return Fail("duplicate transaction");

  Result<state::DynamicProperties> head = st.GetDynamicProperties();
  if (!head) return Fail(head.error().Wrap("failed to read the chain head"));

  Result<int64_t> expiration = ParseTimeText(tx.expiration);
  if (!expiration) {
    return Fail(expiration.error().Wrap(
        "transaction expiration exception: invalid expiration time format"));
  }
  Result<int64_t> now = ParseTimeText(head->time);
  if (!now) return Fail(now.error().Wrap("failed to read the head block time"));
  if (*expiration <= *now) {
    return Fail(fmt::format(
        "transaction expiration exception: expiration {} is not after the head block time {}",
        tx.expiration, head->time));
  }
  if (*expiration > *now + kMaxTimeUntilExpiration) {
    return Fail(fmt::format(
        "transaction expiration exception: expiration {} is more than {} s after the head block "
        "time {}",
        tx.expiration, kMaxTimeUntilExpiration, head->time));
  }

  const uint32_t block = taposBlock(head->head_block_number, tx.ref_block_num);
  if (block == 0 || taposPrefix(block) != tx.ref_block_prefix) {
    return Fail(fmt::format(
        "transaction tapos exception: ref_block_num {} and ref_block_prefix {} name none of the "
        "last {} blocks",
        tx.ref_block_num, tx.ref_block_prefix, kTaposWindow));
  }
  return Ok();
}

Status validateSignatureForms(const crypto::Transaction& tx,
                              const std::vector<std::string>& signers) {
  if (!tx.signatures) return Ok();
  for (const std::string& signature : *tx.signatures) {
    if (!crypto::IsCanonicalSignature(signature)) return Fail("signature is not canonical");
  }
  std::set<std::string_view> seen;
  for (const std::string& key : signers) {
    if (!seen.insert(key).second) return Fail("Duplicate Signature detected");
  }
  return Ok();
}

}  // namespace quillfin::chain
