#include "keycodec/digest.h"

#include <openssl/evp.h>
#include <openssl/provider.h>

#include <cstdio>
#include <cstdlib>

namespace quillfin::keycodec {
namespace {

// Looks a digest up once. OpenSSL 3 builds that keep RIPEMD-160 only in the
// legacy provider get that provider loaded (next to the default one) on
// first use.
const EVP_MD* fetchDigest(const char* name) {
  EVP_MD* md = EVP_MD_fetch(nullptr, name, nullptr);
  if (md == nullptr) {
    OSSL_PROVIDER_load(nullptr, "default");
    OSSL_PROVIDER_load(nullptr, "legacy");
    md = EVP_MD_fetch(nullptr, name, nullptr);
  }
  if (md == nullptr) {
    // Without these digests no key text can be made; there is no useful way
    // to carry on.
    std::fprintf(stderr, "libcrypto offers no %s digest\n", name);
    std::abort();
  }
  return md;
}

const EVP_MD* sha256Md() {
  static const EVP_MD* md = fetchDigest("SHA256");
  return md;
}

const EVP_MD* ripemd160Md() {
  static const EVP_MD* md = fetchDigest("RIPEMD160");
  return md;
}

template <size_t N>
std::array<uint8_t, N> digestParts(const EVP_MD* md, std::span<const uint8_t> first,
                                   std::span<const uint8_t> second) {
  // Each thread keeps one context and re-initializes it for every digest,
  // rather than allocating one per call.
  struct ThreadContext {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    ~ThreadContext() { EVP_MD_CTX_free(ctx); }
  };
  thread_local ThreadContext local;
  std::array<uint8_t, N> out{};
  EVP_MD_CTX* ctx = local.ctx;
  unsigned int len = 0;
  bool ok = ctx != nullptr && EVP_DigestInit_ex(ctx, md, nullptr) == 1 &&
            EVP_DigestUpdate(ctx, first.data(), first.size()) == 1 &&
            EVP_DigestUpdate(ctx, second.data(), second.size()) == 1 &&
            EVP_DigestFinal_ex(ctx, out.data(), &len) == 1 && len == N;
  if (!ok) {
    // Only an allocation failure inside libcrypto gets here.
    std::fprintf(stderr, "libcrypto digest failed\n");
    std::abort();
  }
  return out;
}

}  // namespace

Sha256Digest Sha256(std::span<const uint8_t> data) { return digestParts<32>(sha256Md(), data, {}); }

Sha256Digest Sha256(std::span<const uint8_t> first, std::span<const uint8_t> second) {
  return digestParts<32>(sha256Md(), first, second);
}

Sha256Digest DoubleSha256(std::span<const uint8_t> data) {
  Sha256Digest once = Sha256(data);
  return Sha256(once);
}

Ripemd160Digest Ripemd160(std::span<const uint8_t> data) {
  return digestParts<20>(ripemd160Md(), data, {});
}

}  // namespace quillfin::keycodec
