#include "cli/flags.h"

#include <charconv>
#include <climits>
#include <string_view>

namespace quillfin::cli {
namespace {

enum class Type { kString, kInt, kBool };

struct Flag {
  const char* name;
  Type type;
  const char* help;
  // Used for the listing only; changing it does not change the value an option starts with, which
  // comes from Options.
  const char* default_text;  // empty: no default shown
};

// In name order, as the listing shows them.
constexpr Flag kFlags[] = {
    {"block-time", Type::kInt,
     "seconds between produced blocks; 0 produces blocks only when asked (test_api.mine)", "3"},
    {"db", Type::kString, "path to the database directory (default: an in-memory, ephemeral store)",
     ""},
    {"debug", Type::kBool, "enable verbose debug logging (logs every RPC call)", ""},
    {"genesis", Type::kString,
     "seed a fresh store with this file's accounts and head instead of alice and bob", ""},
    {"instant-blocks", Type::kBool,
     "make a block right after each accepted transaction, holding it", ""},
    {"keys-seed", Type::kString,
     "derive the seeded accounts' keys from this text (the same text gives the same keys)", ""},
    {"load-state", Type::kString,
     "start from the chain this state file holds (see test_api.dump_state)", ""},
    {"port", Type::kInt, "port to listen on", "8090"},
    {"reset", Type::kBool, "reset/wipe the database directory on startup", ""},
    {"strict", Type::kBool, "run server in strict mode (verifies state and disables fallbacks)",
     ""},
};

// Names must match in full, with no abbreviations; nullptr means the flag is unknown.
const Flag* findFlag(std::string_view name) {
  for (const Flag& f : kFlags) {
    if (name == f.name) return &f;
  }
  return nullptr;
}

std::string quote(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

// Reads a boolean the way Go's strconv.ParseBool does.
bool parseBool(std::string_view s, bool& out) {
  for (std::string_view t : {"1", "t", "T", "TRUE", "true", "True"}) {
    if (s == t) return out = true, true;
  }
  for (std::string_view f : {"0", "f", "F", "FALSE", "false", "False"}) {
    if (s == f) return out = false, true;
  }
  return false;
}

// Reads an integer with Go's base prefixes (0x, 0o, 0b, leading 0) and
// underscores between digits; returns "" or the reason it failed.
std::string parseInt(std::string_view s, int64_t& out) {
  std::string_view body = s;
  bool negative = false;
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
    negative = body[0] == '-';
    body.remove_prefix(1);
  }
  int base = 10;
  // A lone "0" has no second character and so stays decimal.
  if (body.size() >= 2 && body[0] == '0') {
    char p = body[1];
    if (p == 'x' || p == 'X') base = 16;
    if (p == 'o' || p == 'O') base = 8;
    if (p == 'b' || p == 'B') base = 2;
    if (base != 10) {
      body.remove_prefix(2);
    } else {
      // A leading 0 without a letter means octal, and only that 0 is dropped: "017" is read as
      // "17" in base 8, giving 15.
      base = 8;
      body.remove_prefix(1);
    }
  }
  std::string digits;
  // Starting as true refuses an underscore before the first digit. "1_000" becomes 1000, while
  // "_1" and "1__0" are parse errors.
  bool last_underscore = true;
  for (char c : body) {
    if (c == '_') {
      if (last_underscore) return "parse error";
      last_underscore = true;
      continue;
    }
    last_underscore = false;
    digits.push_back(c);
  }
  if (!body.empty() && body.back() == '_') return "parse error";
  if (digits.empty()) {
    if (base == 8 && body.empty() && s.find('0') != std::string_view::npos) {
      out = 0;
      return "";
    }
    return "parse error";
  }
  long long v = 0;
  auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v, base);
  if (ec == std::errc::result_out_of_range) return "value out of range";
  // from_chars stops at the first character that does not fit the base, so the end must be checked
  // as well: "80a" stops at the a and is refused.
  if (ec != std::errc() || ptr != digits.data() + digits.size()) return "parse error";
  out = negative ? -v : v;
  return "";
}

}  // namespace

// Boolean flags get no type word, since they need no value. The port entry reads "-port int" on
// one line and "port to listen on (default 8090)" on the next.
std::string Usage(const std::string& program) {
  std::string out = "Usage of " + program + ":\n";
  for (const Flag& f : kFlags) {
    out.append("  -").append(f.name);
    if (f.type == Type::kString) out.append(" string");
    if (f.type == Type::kInt) out.append(" int");
    out.append("\n    \t").append(f.help);
    if (f.default_text[0] != '\0') out.append(" (default ").append(f.default_text).append(")");
    out.append("\n");
  }
  return out;
}

ParseOutcome ParseCommandLine(const std::string& program, const std::vector<std::string>& args) {
  ParseOutcome outcome;
  auto fail = [&](const std::string& complaint) {
    outcome.kind = ParseOutcome::Kind::kBadCommandLine;
    outcome.diagnostics = complaint + "\n" + Usage(program);
    outcome.exit_status = 2;
    return outcome;
  };
  Options& o = outcome.options;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    if (arg.size() < 2 || arg[0] != '-') break;
    size_t dashes = 1;
    if (arg[1] == '-') {
      dashes = 2;
      if (arg.size() == 2) break;  // "--" ends the options
    }
    std::string_view name = arg.substr(dashes);
    if (name.empty() || name[0] == '-' || name[0] == '=') {
      return fail("bad flag syntax: " + std::string(arg));
    }
    bool has_value = false;
    std::string_view value;
    if (size_t eq = name.find('='); eq != std::string_view::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
      has_value = true;
    }
    const Flag* flag = findFlag(name);
    if (flag == nullptr) {
      if (name == "help" || name == "h") {
        outcome.kind = ParseOutcome::Kind::kHelp;
        outcome.diagnostics = Usage(program);
        outcome.exit_status = 0;
        return outcome;
      }
      return fail("flag provided but not defined: -" + std::string(name));
    }
    if (flag->type == Type::kBool) {
      bool b = true;
      if (has_value && !parseBool(value, b)) {
        return fail("invalid boolean value " + quote(value) + " for -" + std::string(name) +
                    ": parse error");
      }
      if (name == "reset") o.reset = b;
      if (name == "debug") o.debug = b;
      if (name == "strict") o.strict = b;
      if (name == "instant-blocks") o.instant_blocks = b;
      continue;
    }
    if (!has_value) {
      if (i + 1 >= args.size()) return fail("flag needs an argument: -" + std::string(name));
      value = args[++i];
    }
    if (flag->type == Type::kString) {
      std::string& text = name == "db"          ? o.db
                          : name == "keys-seed" ? o.keys_seed
                          : name == "genesis"   ? o.genesis
                                                : o.load_state;
      text = std::string(value);
      continue;
    }
    int64_t& number = name == "port" ? o.port : o.block_time;
    std::string why = parseInt(value, number);
    if (why.empty() && name == "block-time" && (number < 0 || number > 86400)) {
      why = "must be from 0 to 86400 seconds";
    }
    if (!why.empty()) {
      return fail("invalid value " + quote(value) + " for flag -" + std::string(name) + ": " + why);
    }
  }
  return outcome;
}

}  // namespace quillfin::cli
