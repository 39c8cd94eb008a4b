// Fresh random secp256k1 key pairs for seeded accounts.
//
// Thread safety: GenerateRandomKeyPair may be called from any number of
// threads at once.
#pragma once

#include <string>

#include "base/result.h"

namespace quillfin::keycodec {

struct KeyPair {
  std::string wif;         // private key, 51-character WIF beginning with "5"
  std::string public_key;  // 53-character "STM" text
};

// A new key pair from the operating system's secure random source. Draws of
// 32 bytes that are not a valid secp256k1 private key (zero, or not below the
// group order) are discarded and drawn again, so every key signs in every
// client. The WIF is written without the compression marker (the form Hive
// wallets and client libraries accept). Fails with "failed to read random
// bytes: <reason>" when the random source fails, or with WIFToPublicKey's
// error.
[[nodiscard]] Result<KeyPair> GenerateRandomKeyPair();

}  // namespace quillfin::keycodec
