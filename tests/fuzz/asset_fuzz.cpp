// Asset texts and asset JSON values, in every reader and writer of assets.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "crypto/asset.h"
#include "json/parse.h"

// Tries the whole input first as an asset text, then, if it parses as JSON, as an asset value;
// results are dropped, so only a crash or sanitizer report counts as a failure.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quillfin;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  crypto::Bytes out;
  (void)crypto::serializeAsset(out, text, crypto::AssetForm::kLegacy);
  (void)crypto::serializeAsset(out, text, crypto::AssetForm::kHf26);
  (void)crypto::AssetObject(text);
  if (auto v = json::ParseValue(text)) {
    crypto::Asset asset;
    // An asset read from JSON supplies its own text, which need not equal the raw input.
    if (crypto::ReadJson(*v, asset)) {
      (void)crypto::AssetObject(asset.text);
      (void)crypto::serializeAsset(out, asset.text, crypto::AssetForm::kHf26);
    }
  }
  return 0;
}
