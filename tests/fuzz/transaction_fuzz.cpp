// A transaction as a client sends it, serialized in both forms (legacy asset
// texts and the hf26 numeric assets), as signing and verifying do, and
// validated as the chain validates it before any state is read.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "chain/validation.h"
#include "crypto/transaction.h"
#include "json/bind.h"
#include "json/parse.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quillfin;
  auto doc = json::Parse(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!doc) return 0;
  crypto::Transaction tx;
  if (!json::ReadInto(doc->root(), tx)) return 0;
  const Result<crypto::Bytes> bytes = tx.Serialize(crypto::AssetForm::kLegacy);
  (void)chain::ValidateTransaction(tx, chain::SignedTransactionSize(tx, bytes));
  (void)tx.Serialize(crypto::AssetForm::kHf26);
  if (tx.operations) {
    for (const json::Value& op : *tx.operations) (void)crypto::ParseOperation(op);
  }
  return 0;
}
