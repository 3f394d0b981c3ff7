// The version conversions of construction against references of their rules.
//   digitString: every byte but the full stop, in order.
//   convertInt32: white space (six bytes), a sign, decimal digits; no digit is
//     "invalid stoi argument"; a value outside int32 "stoi argument out of
//     range". The reference counts significant digits rather than
//     accumulating with a limit.
//   convertDouble: strtod in the C locale for the value and the end of the
//     number; no number is "invalid stod argument"; a finite number too large
//     for a double (strtod gives an infinity for text that is not the word
//     INF/INFINITY) or a non-zero number whose nearest double is zero (strtod
//     gives zero for a significand with a non-zero digit) is "stod argument
//     out of range". A subnormal result is a number like any other.
//   chromeTerm and deriveHostKey: truncation for values strictly between
//     -2^31 - 1 and 2^31, INT32_MIN otherwise; the sum wrapped to 32 bits in
//     64-bit arithmetic, its remainder by the modulus negated.
// Input: "node|chrome|napi", each part through the whole construction; the
// raw chrome part goes to convertDouble too, and the first eight bytes, read
// as a double and two int32, go to deriveHostKey.

#include <clocale>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "token/hostkey.h"

namespace {

using qxwire::Conversion;

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

Conversion<std::int32_t> referenceInt32(const std::string& s) {
  std::size_t i = 0;
  while (i < s.size() && isSpace(s[i])) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  const std::size_t begin = i;
  while (i < s.size() && isDigit(s[i])) ++i;
  if (i == begin) return {0, "invalid stoi argument"};
  std::size_t significant = begin;
  while (significant < i && s[significant] == '0') ++significant;
  // Ten digits are below 10^10, well inside int64; eleven are out of range.
  if (i - significant > 10) return {0, "stoi argument out of range"};
  std::int64_t value = 0;
  for (std::size_t k = significant; k < i; ++k) value = value * 10 + (s[k] - '0');
  if (negative) value = -value;
  if (value < std::numeric_limits<std::int32_t>::min() ||
      value > std::numeric_limits<std::int32_t>::max()) {
    return {0, "stoi argument out of range"};
  }
  return {static_cast<std::int32_t>(value), nullptr};
}

bool isHexDigit(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Whether the significand of the number strtod took, [p, end) after the
// sign, has a non-zero digit. It is hexadecimal when strtod went past the
// "0x" (for "0x" alone it takes only the "0"); ".8" counts as well as "8".
bool nonZeroSignificand(const char* p, const char* end) {
  if (end - p > 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
    for (p += 2; p < end && *p != 'p' && *p != 'P'; ++p) {
      if (isHexDigit(*p) && *p != '0') return true;
    }
    return false;
  }
  for (; p < end && *p != 'e' && *p != 'E'; ++p) {
    if (isDigit(*p) && *p != '0') return true;
  }
  return false;
}

Conversion<double> referenceDouble(const std::string& s) {
  const char* begin = s.c_str();
  char* end = nullptr;
  const double value = std::strtod(begin, &end);
  if (end == begin) return {0.0, "invalid stod argument"};
  const char* p = begin;
  while (isSpace(*p)) ++p;
  if (*p == '+' || *p == '-') ++p;
  if (std::isinf(value) && *p != 'i' && *p != 'I') return {0.0, "stod argument out of range"};
  if (value == 0.0 && nonZeroSignificand(p, end)) return {0.0, "stod argument out of range"};
  return {value, nullptr};
}

std::int32_t referenceChromeTerm(double chrome) {
  // In this open interval the conversion truncates toward zero into int32.
  if (chrome > -2147483649.0 && chrome < 2147483648.0) return static_cast<std::int32_t>(chrome);
  return std::numeric_limits<std::int32_t>::min();
}

std::int32_t referenceHostKey(std::int32_t node, double chrome, std::int32_t napi) {
  const std::int64_t sum = std::int64_t{napi} + node + referenceChromeTerm(chrome);
  std::int64_t wrapped = ((sum % 4294967296) + 4294967296) % 4294967296;
  if (wrapped >= 2147483648) wrapped -= 4294967296;
  return static_cast<std::int32_t>(-(wrapped % 2147483647));
}

std::string describe(const std::string& s) {
  return "\"" + s +
         "\" = " + qxwire::fuzz::hexOf(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
}

std::string errorText(const char* e) { return e ? e : "(none)"; }

void checkInt(const std::string& digits) {
  const auto got = qxwire::convertInt32(digits);
  const auto want = referenceInt32(digits);
  qxwire::fuzz::check(
      errorText(got.error) == errorText(want.error) && (got.error || got.value == want.value),
      "convertInt32 differs from the reference", [&] {
        return describe(digits) + "\nexpected " + errorText(want.error) + " " +
               std::to_string(want.value) + "\ngot      " + errorText(got.error) + " " +
               std::to_string(got.value);
      });
}

double checkDouble(const std::string& digits) {
  const auto got = qxwire::convertDouble(digits);
  const auto want = referenceDouble(digits);
  // Bit for bit, so that NaN payloads and the sign of zero count too.
  qxwire::fuzz::check(errorText(got.error) == errorText(want.error) &&
                          (got.error || std::memcmp(&got.value, &want.value, sizeof(double)) == 0),
                      "convertDouble differs from the reference", [&] {
                        return describe(digits) + "\nexpected " + errorText(want.error) + " " +
                               std::to_string(want.value) + "\ngot      " + errorText(got.error) +
                               " " + std::to_string(got.value);
                      });
  return got.error ? 0.0 : got.value;
}

void checkHostKey(std::int32_t node, double chrome, std::int32_t napi) {
  const std::int32_t term = qxwire::chromeTerm(chrome);
  qxwire::fuzz::check(
      term == referenceChromeTerm(chrome), "chromeTerm differs from the reference", [&] {
        return std::to_string(chrome) + ": expected " +
               std::to_string(referenceChromeTerm(chrome)) + " got " + std::to_string(term);
      });
  const std::int32_t key = qxwire::deriveHostKey(node, chrome, napi);
  const std::int32_t want = referenceHostKey(node, chrome, napi);
  qxwire::fuzz::check(key == want, "deriveHostKey differs from the reference", [&] {
    return std::to_string(node) + ", " + std::to_string(chrome) + ", " + std::to_string(napi) +
           ": expected " + std::to_string(want) + " got " + std::to_string(key);
  });
}

std::string referenceDigits(std::string_view version) {
  std::string out;
  for (const char c : version) {
    if (c != '.') out += c;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The reference parses with strtod in the process locale, which stays "C".
  std::setlocale(LC_ALL, "C");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qxwire;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string_view parts[3];
  std::string_view rest = input;
  for (int i = 0; i < 3; ++i) {
    const std::size_t bar = i < 2 ? rest.find('|') : std::string_view::npos;
    parts[i] = rest.substr(0, bar);
    rest = bar == std::string_view::npos ? std::string_view() : rest.substr(bar + 1);
  }

  std::string digits[3];
  for (int i = 0; i < 3; ++i) {
    digits[i] = digitString(parts[i]);
    fuzz::check(digits[i] == referenceDigits(parts[i]), "digitString differs from the reference",
                [&] { return describe(std::string(parts[i])) + " gave " + describe(digits[i]); });
  }
  checkInt(digits[0]);
  checkInt(digits[2]);
  checkDouble(std::string(parts[1]));
  const double chrome = checkDouble(digits[1]);

  const auto node = convertInt32(digits[0]);
  const auto napi = convertInt32(digits[2]);
  checkHostKey(node.error ? 0 : node.value, chrome, napi.error ? 0 : napi.value);

  if (size >= 8) {
    double raw;
    std::int32_t a, b;
    std::memcpy(&raw, data, sizeof raw);
    std::memcpy(&a, data, sizeof a);
    std::memcpy(&b, data + 4, sizeof b);
    checkHostKey(a, raw, b);
  }
  return 0;
}
