// Random params sent to every method name the server knows: the method table
// and the catalogue. The first two bytes pick the name, the rest is the
// params text.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_rpc.h"
#include "rpc/known_methods.h"

namespace {

const std::vector<std::string>& methodNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> all;
    for (const auto& [name, fn] : quillfin::fuzz::Handler().routes()) all.push_back(name);
    for (const std::string& name : quillfin::rpc::catalogue().knownHiveAPIMethods) {
      all.push_back(name);
    }
    std::sort(all.begin(), all.end());
    all.erase(std::unique(all.begin(), all.end()), all.end());
    return all;
  }();
  return names;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const std::vector<std::string>& names = methodNames();
  const std::string& method = names[(data[0] << 8 | data[1]) % names.size()];
  std::string params(reinterpret_cast<const char*>(data) + 2, size - 2);
  std::string body =
      R"({"jsonrpc":"2.0","method":")" + method + R"(","params":)" + params + R"(,"id":1})";
  (void)quillfin::fuzz::Handler().ServeJSONRPC(body);
  return 0;
}
