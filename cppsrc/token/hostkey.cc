#include "token/hostkey.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>

// newlocale/strtod_l (POSIX 2008 and glibc) and _create_locale/_strtod_l
// (Windows) are declared in the C headers, not in their <c...> forms.
#include <locale.h>
#include <stdlib.h>
#if defined(__APPLE__)
#include <xlocale.h>
#endif

namespace qxwire {

namespace {

constexpr const char* kInvalidStoi = "invalid stoi argument";
constexpr const char* kStoiRange = "stoi argument out of range";
constexpr const char* kInvalidStod = "invalid stod argument";
constexpr const char* kStodRange = "stod argument out of range";

constexpr std::int32_t kInt32Min = std::numeric_limits<std::int32_t>::min();

// The white space that the integer conversion skips, fixed to these six bytes
// rather than asking the current locale.
bool isConversionSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' ||
         c == '\r';
}

// A "C" locale of our own for parsing doubles. A host application is free to
// call setlocale, and in a locale whose decimal separator is a comma plain
// strtod would read "1,5" as 1.5 and stop at the point of "1.5"; the host key
// must not depend on that. Made once, on first use, and freed at exit.
class CNumericLocale {
 public:
#if defined(_WIN32)
  CNumericLocale() : locale_(_create_locale(LC_ALL, "C")) {}
  ~CNumericLocale() {
    if (locale_ != nullptr) _free_locale(locale_);
  }
#else
  CNumericLocale()
      : locale_(newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0))) {}
  ~CNumericLocale() {
    if (locale_ != static_cast<locale_t>(0)) freelocale(locale_);
  }
#endif
  CNumericLocale(const CNumericLocale&) = delete;
  CNumericLocale& operator=(const CNumericLocale&) = delete;

  double parse(const char* text, char** end) const {
#if defined(_WIN32)
    if (locale_ != nullptr) return _strtod_l(text, end, locale_);
#else
    if (locale_ != static_cast<locale_t>(0)) return strtod_l(text, end, locale_);
#endif
    // Making a "C" locale fails only when memory runs out; parsing in the
    // process locale is then the best that is left.
    return std::strtod(text, end);
  }

 private:
#if defined(_WIN32)
  _locale_t locale_;
#else
  locale_t locale_;
#endif
};

const CNumericLocale& cNumericLocale() {
  static const CNumericLocale instance;
  return instance;
}

}  // namespace

std::string digitString(std::string_view version) {
  std::string digits;
  digits.reserve(version.size());
  for (const char c : version) {
    if (c != '.') digits.push_back(c);
  }
  return digits;
}

Conversion<std::int32_t> convertInt32(const std::string& digits) {
  const std::size_t size = digits.size();
  std::size_t i = 0;
  while (i < size && isConversionSpace(digits[i])) ++i;

  bool negative = false;
  if (i < size && (digits[i] == '+' || digits[i] == '-')) {
    negative = digits[i] == '-';
    ++i;
  }

  // The magnitude is kept at most limit + 1 before each step, so it stays far
  // inside 64 bits however many digits follow; once past the limit we only
  // skip the remaining digits.
  const std::uint64_t limit = negative ? 2147483648u : 2147483647u;
  std::uint64_t magnitude = 0;
  bool outOfRange = false;
  const std::size_t firstDigit = i;
  while (i < size && digits[i] >= '0' && digits[i] <= '9') {
    if (!outOfRange) {
      magnitude = magnitude * 10 + static_cast<std::uint64_t>(digits[i] - '0');
      outOfRange = magnitude > limit;
    }
    ++i;
  }

  if (i == firstDigit) return {0, kInvalidStoi};
  if (outOfRange) return {0, kStoiRange};
  if (!negative) return {static_cast<std::int32_t>(magnitude), nullptr};
  // 2^31 itself has no positive int32 to negate.
  if (magnitude == 2147483648u) return {kInt32Min, nullptr};
  return {-static_cast<std::int32_t>(magnitude), nullptr};
}

Conversion<double> convertDouble(const std::string& digits) {
  const char* begin = digits.c_str();
  char* end = nullptr;
  errno = 0;
  const double value = cNumericLocale().parse(begin, &end);
  const int parseErrno = errno;

  if (end == begin) return {0.0, kInvalidStod};
  // ERANGE comes with an infinity on overflow and with zero when a non-zero
  // number underflows all the way. glibc also flags a result that is merely
  // subnormal (4e-320); that is still a usable number and is accepted.
  if (parseErrno == ERANGE && (std::isinf(value) || value == 0.0)) {
    return {0.0, kStodRange};
  }
  return {value, nullptr};
}

std::int32_t chromeTerm(double chrome) {
  // Compare before converting: casting a double outside int32 is undefined.
  // NaN fails both comparisons and lands here too, as do the infinities.
  const double truncated = std::trunc(chrome);
  if (!(truncated >= -2147483648.0 && truncated <= 2147483647.0)) {
    return kInt32Min;
  }
  return static_cast<std::int32_t>(truncated);
}

std::int32_t deriveHostKey(std::int32_t node, double chrome, std::int32_t napi) {
  // Add in uint32 so that the wrap-around is defined, then read the bit
  // pattern back as a signed value without an implementation-defined cast.
  const std::uint32_t wrapped = static_cast<std::uint32_t>(napi) +
                                static_cast<std::uint32_t>(node) +
                                static_cast<std::uint32_t>(chromeTerm(chrome));
  const std::int32_t sum =
      wrapped <= 0x7FFFFFFFu ? static_cast<std::int32_t>(wrapped)
                             : -static_cast<std::int32_t>(~wrapped) - 1;
  // % truncates toward zero: the remainder has the sign of the sum and a
  // magnitude below the modulus, so negating it cannot overflow.
  return -(sum % tokenModulus);
}

}  // namespace qxwire
