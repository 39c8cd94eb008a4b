#include "keycodec/secp256k1_context.h"

#include <secp256k1.h>
#include <sys/random.h>

#include <array>
#include <cstdint>

namespace quillfin::keycodec {

const secp256k1_context_struct* SharedSecp256k1Context() {
  static const secp256k1_context* const context = [] {
    secp256k1_context* ctx = secp256k1_context_create(SECP256K1_CONTEXT_NONE);
    // Blinding protects the private-key multiplication against timing side
    // channels; without a seed the context still works, merely unblinded.
    std::array<uint8_t, 32> seed{};
    if (getrandom(seed.data(), seed.size(), 0) == static_cast<ssize_t>(seed.size())) {
      [[maybe_unused]] const int randomized = secp256k1_context_randomize(ctx, seed.data());
    }
    return ctx;
  }();
  return context;
}

}  // namespace quillfin::keycodec
