#include "crypto/asset.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

#include "base/text.h"
#include "crypto/serialize.h"
#include "json/bind.h"

namespace quillfin::crypto {
namespace {

// The views refer to string literals, so a pointer to a row and the symbol in it stay valid for
// the whole run.
struct NaiSymbol {
  std::string_view nai;
  std::string_view symbol;
  uint32_t number;  // n of the hf26 symbol number
};

constexpr NaiSymbol kNaiTable[] = {
    {"@@000000013", "HBD", 1},
    {"@@000000021", "HIVE", 2},
    {"@@000000037", "VESTS", 3},
};

// The object shape {"amount", "precision", "nai"}.
struct appbaseAsset {
  std::string amount;
  uint8_t precision = 0;
  std::string nai;
  static constexpr auto JsonFields() {
    return json::Fields(json::F("amount", &appbaseAsset::amount),
                        json::F("precision", &appbaseAsset::precision),
                        json::F("nai", &appbaseAsset::nai));
  }
};

// Serves the error message in ReadJson: uses the value's raw text when there is one and writes the
// value out otherwise. If that writing fails too, the message just ends after its prefix.
std::string jsonText(const json::Value& v) {
  if (!v.raw().empty()) return std::string(v.raw());
  Result<std::string> text = json::Write(v);
  return text ? *text : std::string();
}

// Compares with the ASCII digits directly, so the locale plays no part and a negative char is
// simply not a digit.
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A signed 64-bit decimal integer: an optional sign, then digits only.
Result<int64_t> parseInt64(std::string_view s) {
  // The error text is made only when it is needed.
  auto syntax = [&] { return "parsing " + quoteText(s) + ": invalid syntax"; };
  std::string_view digits = s;
  bool negative = false;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
    negative = digits[0] == '-';
    digits.remove_prefix(1);
  }
  // Catches a lone sign as well as the empty text.
  if (digits.empty()) return Fail(syntax());
  uint64_t magnitude = 0;
  // Overflow is noted and the loop goes on, because a bad character further along must still be
  // reported as invalid syntax rather than as out of range.
  bool overflow = false;
  for (char c : digits) {
    if (!isDigit(c)) return Fail(syntax());
    // The bound, 1844674407370955160, leaves room for one more digit: times 10 plus 9 it still
    // fits in 64 unsigned bits, so the next line cannot wrap.
    if (magnitude > (std::numeric_limits<uint64_t>::max() - 9) / 10) overflow = true;
    if (!overflow) magnitude = magnitude * 10 + static_cast<uint64_t>(c - '0');
  }
  // The negative side reaches one further: 9223372036854775808 is accepted with "-" and refused
  // without it.
  const uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
  if (overflow || magnitude > limit)
    return Fail("parsing " + quoteText(s) + ": value out of range");
  // Negating in unsigned arithmetic avoids signed overflow for the most negative value, whose
  // magnitude has no positive int64_t.
  return negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
}

// A decimal floating-point number: optional sign, digits with an optional
// fraction (at least one digit in all), optional exponent. Infinities,
// not-a-number and hexadecimal forms are not amounts and are refused.
Result<double> parseDecimal(std::string_view s) {
  auto syntax = [&] { return "parsing " + quoteText(s) + ": invalid syntax"; };
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  const size_t mantissa_start = i;
  // The scan checks the whole grammar before any conversion; these counts serve to tell a huge
  // number from a tiny one if from_chars reports a range error.
  size_t int_digits = 0, frac_digits = 0, leading_zeros = 0;
  bool seen_nonzero = false;
  while (i < s.size() && isDigit(s[i])) {
    if (s[i] != '0') seen_nonzero = true;
    ++int_digits;
    ++i;
  }
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && isDigit(s[i])) {
      if (s[i] != '0') seen_nonzero = true;
      if (!seen_nonzero) ++leading_zeros;
      ++frac_digits;
      ++i;
    }
  }
  // Lets "5." and ".5" through but refuses "." and a bare sign.
  if (int_digits + frac_digits == 0) return Fail(syntax());
  long exponent = 0;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    bool exp_negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) exp_negative = s[i++] == '-';
    if (i == s.size() || !isDigit(s[i])) return Fail(syntax());
    while (i < s.size() && isDigit(s[i])) {
      // Growth stops once the exponent has reached 100000, so a long run of digits cannot overflow
      // it while the rest is still consumed.
      if (exponent < 100000) exponent = exponent * 10 + (s[i] - '0');
      ++i;
    }
    if (exp_negative) exponent = -exponent;
  }
  if (i != s.size()) return Fail(syntax());

  double value = 0;
  // Starts after the sign because from_chars does not accept a leading "+"; the sign is applied on
  // return.
  std::from_chars_result r = std::from_chars(s.data() + mantissa_start, s.data() + s.size(), value);
  if (r.ec == std::errc::result_out_of_range) {
    // Tiny values read as zero; huge ones are out of range.
    long magnitude = exponent + (int_digits > 0 ? static_cast<long>(int_digits)
                                                : -static_cast<long>(leading_zeros));
    // For "1e400" the estimate is 400 + 1 = 401, which fails; for "1e-400" it is -399 and the
    // amount becomes 0.
    if (magnitude > 0) return Fail("parsing " + quoteText(s) + ": value out of range");
    value = 0;
  } else if (r.ec != std::errc() || r.ptr != s.data() + s.size()) {
    return Fail(syntax());
  }
  return s[0] == '-' ? -value : value;
}

}  // namespace

Result<std::string> formatAppbaseAsset(std::string_view amount, uint8_t precision,
                                       std::string_view nai) {
  const NaiSymbol* known = nullptr;
  for (const NaiSymbol& entry : kNaiTable) {
    if (entry.nai == nai) known = &entry;
  }
  if (known == nullptr) return Fail("unsupported asset NAI: " + std::string(nai));

  Result<int64_t> value = parseInt64(amount);
  if (!value) {
    return Fail(value.error().Wrap("invalid appbase asset amount " + quoteText(amount)));
  }
  const bool negative = *value < 0;
  // The magnitude as unsigned, so that the most negative amount has one too.
  const uint64_t magnitude =
      negative ? 0 - static_cast<uint64_t>(*value) : static_cast<uint64_t>(*value);

  // Decimal digits placed around the point by text rather than by dividing
  // by 10^precision, which would overflow 64 bits beyond precision 18.
  std::string digits = std::to_string(magnitude);
  std::string text = negative ? "-" : "";
  if (precision == 0) {
    text += digits;
  } else {
    // Zeros in front guarantee a digit before the point: amount 5 with precision 3 becomes "0005"
    // and then "0.005".
    if (digits.size() < static_cast<size_t>(precision) + 1) {
      digits.insert(0, static_cast<size_t>(precision) + 1 - digits.size(), '0');
    }
    text.append(digits, 0, digits.size() - precision);
    text.push_back('.');
    text.append(digits, digits.size() - precision, precision);
  }
  text.push_back(' ');
  text += known->symbol;
  return text;
}

Result<json::Value> AssetObject(std::string_view legacy_text) {
  const std::string bad = "invalid asset format: " + std::string(legacy_text);
  std::vector<std::string_view> fields = SplitFields(legacy_text);
  if (fields.size() != 2) return Fail(bad);
  const NaiSymbol* known = nullptr;
  for (const NaiSymbol& entry : kNaiTable) {
    if (entry.symbol == fields[1]) known = &entry;
  }
  if (known == nullptr) return Fail(bad);
  const size_t precision = known->symbol == "VESTS" ? 6 : 3;

  std::string_view number = fields[0];
  bool negative = false;
  if (!number.empty() && (number[0] == '-' || number[0] == '+')) {
    negative = number[0] == '-';
    number.remove_prefix(1);
  }
  const size_t point = number.find('.');
  std::string_view whole = number.substr(0, point);
  std::string_view fraction =
      point == std::string_view::npos ? std::string_view() : number.substr(point + 1);
  // Refuses a lone sign or point, while "5." and ".5" pass with one part empty.
  if (whole.empty() && fraction.empty()) return Fail(bad);
  // The split was made at the first point, so a second point or an exponent ends up in one of the
  // parts and fails here.
  for (std::string_view part : {whole, fraction}) {
    for (char c : part) {
      if (!isDigit(c)) return Fail(bad);
    }
  }
  std::string digits(whole);
  // "1.2345 HIVE" gives "1" + "234" = "1234"; "1.2 HIVE" gives "12" and is padded to "1200" below.
  digits.append(fraction.substr(0, std::min(fraction.size(), precision)));
  if (fraction.size() < precision) digits.append(precision - fraction.size(), '0');
  // Leading zeros go, so "0005" becomes "5"; a text of zeros alone has no such position and
  // becomes "0", which also keeps the minus sign off a zero amount.
  const size_t first = digits.find_first_not_of('0');
  digits = first == std::string::npos ? "0" : digits.substr(first);
  if (negative && digits != "0") digits = "-" + digits;

  return json::Value::Record()
      .Set("amount", json::Value::String(std::move(digits)))
      .Set("precision", json::Value::Uint(precision))
      .Set("nai", json::Value::String(std::string(known->nai)));
}

// The text is assigned only after a shape has been accepted, so a failure leaves the asset as it
// was.
Status ReadJson(const json::Value& v, Asset& asset) {
  if (v.is_string()) {
    asset.text = v.as_string();
    return Ok();
  }
  if (v.is_null()) {
    asset.text.clear();
    return Ok();
  }

  appbaseAsset object;
  // An object that does not read cleanly or has an empty amount falls through to the array test
  // and fails there with the general message.
  if (v.is_object() && json::ReadsCleanly(v, object) && !object.amount.empty()) {
    Result<std::string> text = formatAppbaseAsset(object.amount, object.precision, object.nai);
    if (!text) return Fail(text.error());
    asset.text = std::move(*text);
    return Ok();
  }

  if (!v.is_array() || v.items().size() != 3) return Fail("invalid asset: " + jsonText(v));
  std::string amount;
  uint8_t precision = 0;
  std::string nai;
  if (Status s = json::ReadInto(v.items()[0], amount); !s) {
    return Fail(s.error().Wrap("invalid appbase asset amount"));
  }
  if (Status s = json::ReadInto(v.items()[1], precision); !s) {
    return Fail(s.error().Wrap("invalid appbase asset precision"));
  }
  if (Status s = json::ReadInto(v.items()[2], nai); !s) {
    return Fail(s.error().Wrap("invalid appbase asset NAI"));
  }
  Result<std::string> text = formatAppbaseAsset(amount, precision, nai);
  if (!text) return Fail(text.error());
  asset.text = std::move(*text);
  return Ok();
}

// Writes a string whichever shape was read, so an asset decoded from an object comes back out as
// legacy text.
void WriteJson(json::Writer& w, const Asset& asset) { w.String(asset.text); }

Status serializeAsset(Bytes& out, std::string_view text, AssetForm form) {
  std::vector<std::string_view> fields = SplitFields(text);
  if (fields.size() != 2) return Fail("invalid asset format: " + std::string(text));

  Result<double> number = parseDecimal(fields[0]);
  if (!number) return Fail(number.error().Wrap("invalid asset value"));

  const std::string_view symbol = fields[1];
  const int precision = symbol == "VESTS" ? 6 : 3;
  // 10^precision, exact either way (as std::pow gives it).
  const double scale = precision == 6 ? 1e6 : 1e3;
  const double scaled = std::round(*number * scale);
  // 2^63 is exactly representable; anything from there up does not fit.
  if (!(scaled < 9223372036854775808.0 && scaled >= -9223372036854775808.0)) {
    return Fail("invalid asset value: parsing " + quoteText(fields[0]) + ": value out of range");
  }
  const int64_t amount = static_cast<int64_t>(scaled);

  if (form == AssetForm::kHf26) {
    const NaiSymbol* known = nullptr;
    for (const NaiSymbol& entry : kNaiTable) {
      if (entry.symbol == symbol) known = &entry;
    }
    if (known == nullptr) {
      return Fail("asset symbol has no numeric identifier: " + std::string(symbol));
    }
    writeUint64(out, static_cast<uint64_t>(amount));
    writeUint32(out, ((99999999u + known->number) << 5) | static_cast<uint32_t>(precision));
    return Ok();
  }

  std::string_view wire = symbol;
  if (symbol == "HIVE") wire = "STEEM";
  if (symbol == "HBD") wire = "SBD";
  if (wire.size() > 7) return Fail("asset symbol exceeds 7 characters: " + std::string(wire));
  writeUint64(out, static_cast<uint64_t>(amount));
  out.push_back(static_cast<uint8_t>(precision));
  out.insert(out.end(), wire.begin(), wire.end());
  out.insert(out.end(), 7 - wire.size(), 0);
  return Ok();
}

}  // namespace quillfin::crypto
