// Bytes from a client, split into reads at points the input chooses, through
// the request reader; every complete request goes on to the root handler as
// the server would pass it.
#include <boost/beast/core/flat_buffer.hpp>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "fuzz_rpc.h"
#include "http/request_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using quillfin::http::RequestReader;
  if (size == 0) return 0;
  // The first byte sets the size of each read (1 to 256 bytes).
  size_t chunk = static_cast<size_t>(data[0]) + 1;
  std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);

  boost::beast::flat_buffer buffer;
  RequestReader reader;
  reader.Start();
  size_t fed = 0;
  for (;;) {
    RequestReader::Step step;
    try {
      step = reader.Feed(buffer);
    } catch (const std::exception&) {
      // The server answers this with 431 or 500 and closes: no more requests.
      return 0;
    }
    // After the interim answer to Expect: 100-continue the server reads on
    // as for more bytes.
    if (step == RequestReader::Step::kNeedMore || step == RequestReader::Step::kContinue) {
      if (fed == input.size()) return 0;
      size_t n = std::min(chunk, input.size() - fed);
      auto space = buffer.prepare(n);
      std::memcpy(space.data(), input.data() + fed, n);
      buffer.commit(n);
      fed += n;
      continue;
    }
    if (step == RequestReader::Step::kRefused) return 0;
    bool too_large = step == RequestReader::Step::kBodyTooLarge;
    (void)quillfin::fuzz::Root()(reader.request());
    if (too_large || !reader.keep_alive()) return 0;
    reader.Start();
  }
}
