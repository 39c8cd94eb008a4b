// Base58 texts, WIF private keys and public-key texts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "keycodec/base58.h"
#include "keycodec/wif.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quillfin;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto decoded = keycodec::Base58Decode(text);
  // What decodes encodes back to the same text.
  if (decoded && keycodec::Base58Encode(*decoded) != text) std::abort();
  (void)keycodec::Base58Encode(std::span<const uint8_t>(data, size));
  (void)keycodec::DecodeWIF(text);
  (void)keycodec::WIFToPublicKey(text);
  return 0;
}
