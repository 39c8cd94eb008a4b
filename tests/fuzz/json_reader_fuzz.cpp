// Any text through the JSON reader and the binding into the records the
// server reads from requests and from its store, then written back.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "crypto/transaction.h"
#include "json/bind.h"
#include "json/parse.h"
#include "state/records.h"

namespace {

template <class T>
void bindAndWrite(const quillfin::json::Value& v) {
  T record;
  if (quillfin::json::ReadInto(v, record)) (void)quillfin::json::Encode(record);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quillfin;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)json::Minify(text);
  auto doc = json::Parse(text);
  if (!doc) return 0;
  const json::Value& root = doc->root();
  bindAndWrite<crypto::Transaction>(root);
  bindAndWrite<state::AccountData>(root);
  bindAndWrite<state::PostData>(root);
  bindAndWrite<state::TransactionData>(root);
  bindAndWrite<state::DynamicProperties>(root);
  return 0;
}
