// The catalogue of known Hive API methods, each with one canned example
// answer held as compact JSON text.
//
// Built once, on first use (the entry touches it before reading the command
// line), from the data file compiled into the binary; read-only afterwards,
// so any number of threads may read it.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace quillfin::rpc {

struct Catalogue {
  // `knownHiveAPIMethods`: the set of the catalogue's method names.
  std::unordered_set<std::string> knownHiveAPIMethods;
  // `openAPIMockResponses`: method name to compact example text.
  std::unordered_map<std::string, std::string> openAPIMockResponses;
};

// The catalogue; aborts at start-up if the compiled-in data is not a JSON
// object of method names (a build fault, caught by the tests).
const Catalogue& catalogue();

// The fixed "params" text of "jsonrpc.get_signature".
inline constexpr char kSignatureParamsText[] = "see https://developers.hive.io/apidefinitions/";

}  // namespace quillfin::rpc
