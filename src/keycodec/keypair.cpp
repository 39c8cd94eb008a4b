#include "keycodec/keypair.h"

#include <openssl/crypto.h>
#include <secp256k1.h>
#include <sys/random.h>

#include <cerrno>
#include <cstring>

#include "keycodec/digest.h"
#include "keycodec/secp256k1_context.h"
#include "keycodec/wif.h"

namespace quillfin::keycodec {
namespace {

Status readRandom(std::span<uint8_t> out) {
  size_t filled = 0;
  while (filled < out.size()) {
    ssize_t n = getrandom(out.data() + filled, out.size() - filled, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail(std::string("failed to read random bytes: ") + std::strerror(errno));
    }
    filled += static_cast<size_t>(n);
  }
  return Ok();
}

// The pair of a valid private key; `key` is wiped.
Result<KeyPair> pairOf(PrivateKey& key) {
  KeyPair pair;
  pair.wif = EncodeWIF(key);
  OPENSSL_cleanse(key.data(), key.size());
  Result<std::string> public_key = WIFToPublicKey(pair.wif);
  if (!public_key) return Fail(public_key.error());
  pair.public_key = std::move(*public_key);
  return pair;
}

}  // namespace

Result<KeyPair> DerivedKeyPair(std::string_view text) {
  Sha256Digest digest =
      Sha256(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  PrivateKey key;
  std::memcpy(key.data(), digest.data(), key.size());
  OPENSSL_cleanse(digest.data(), digest.size());
  if (secp256k1_ec_seckey_verify(SharedSecp256k1Context(), key.data()) != 1) {
    return Fail("text derives no private key");
  }
  return pairOf(key);
}

Result<KeyPair> GenerateRandomKeyPair() {
  const secp256k1_context* ctx = SharedSecp256k1Context();
  PrivateKey key;
  // A uniformly random 256-bit value is zero or not below the group order
  // with probability about 2^-128; such a draw is simply repeated.
  do {
    Status read = readRandom(key);
    if (!read) return Fail(read.error());
  } while (secp256k1_ec_seckey_verify(ctx, key.data()) != 1);
  return pairOf(key);
}

}  // namespace quillfin::keycodec
