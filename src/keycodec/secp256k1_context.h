// The one secp256k1 context shared by every unit that multiplies or recovers
// curve points.
//
// The context is created (and randomized against side channels) on first use
// and never changed afterwards, so it may be used from any number of threads
// at once. Callers include <secp256k1.h> themselves; this header only
// forward-declares the context type so that it stays free of the library's
// headers.
#pragma once

struct secp256k1_context_struct;

namespace quillfin::keycodec {

// The process-wide secp256k1 context; never null, lives until exit.
const secp256k1_context_struct* SharedSecp256k1Context();

}  // namespace quillfin::keycodec
