// secp256k1 key pairs for seeded accounts: fresh random ones, or ones
// derived from a text.
//
// Thread safety: both functions may be called from any number of threads at
// once.
#pragma once

#include <string>
#include <string_view>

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

// The key pair whose private key is SHA-256 of `text`: the way Hive wallets
// derive an account's keys from its password (text = name + role +
// password, e.g. "aliceactivesecret"), so a client library's login helper
// (dhive's PrivateKey.fromLogin) gives the same keys. Fails with
// "text derives no private key" in the (about 2^-128 likely) case that the
// digest is not a valid private key.
[[nodiscard]] Result<KeyPair> DerivedKeyPair(std::string_view text);

}  // namespace quillfin::keycodec
