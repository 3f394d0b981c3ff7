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
// WIN32_LEAN_AND_MEAN and NOMINMAX come from binding.gyp.
#if defined(__MINGW32__)
#include <windows.h>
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
#if defined(__MINGW32__)
  // MinGW's C runtime is msvcrt.dll, whose _strtod_l predates C99: it reads
  // no "inf", "nan" or hexadecimal forms. The Universal CRT that an MSVC
  // build uses reads them all; ucrtbase.dll is part of every Windows since
  // 10, so the conversion is taken from there, with its own locale object
  // and its own errno (not msvcrt's). Where it cannot be had, msvcrt's
  // conversion serves.
  CNumericLocale() {
    if (HMODULE ucrt = LoadLibraryW(L"ucrtbase.dll")) {
      ucrtCreate_ = reinterpret_cast<UcrtCreateLocale>(
          reinterpret_cast<void*>(GetProcAddress(ucrt, "_create_locale")));
      ucrtStrtod_ = reinterpret_cast<UcrtStrtodL>(
          reinterpret_cast<void*>(GetProcAddress(ucrt, "_strtod_l")));
      ucrtErrno_ = reinterpret_cast<UcrtErrno>(
          reinterpret_cast<void*>(GetProcAddress(ucrt, "_errno")));
      if (ucrtCreate_ != nullptr && ucrtStrtod_ != nullptr &&
          ucrtErrno_ != nullptr) {
        ucrtLocale_ = ucrtCreate_(LC_ALL, "C");
      }
    }
    if (ucrtLocale_ == nullptr) locale_ = _create_locale(LC_ALL, "C");
  }
  // The Universal CRT's locale is left to the end of the process: by the
  // time this runs at exit, ucrtbase.dll, loaded after this module, may
  // already have been shut down.
  ~CNumericLocale() {
    if (locale_ != nullptr) _free_locale(locale_);
  }
#elif defined(_WIN32)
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

  // Parses like strtod; *parseErrno is the errno that the conversion set.
  double parse(const char* text, char** end, int* parseErrno) const {
#if defined(__MINGW32__)
    if (ucrtLocale_ != nullptr) {
      *ucrtErrno_() = 0;
      const double value = ucrtStrtod_(text, end, ucrtLocale_);
      *parseErrno = *ucrtErrno_();
      return value;
    }
#endif
    errno = 0;
    double value;
#if defined(_WIN32)
    if (locale_ != nullptr) {
      value = _strtod_l(text, end, locale_);
#else
    if (locale_ != static_cast<locale_t>(0)) {
      value = strtod_l(text, end, locale_);
#endif
    } else {
      // Making a "C" locale fails only when memory runs out; parsing in the
      // process locale is then the best that is left.
      value = std::strtod(text, end);
    }
    *parseErrno = errno;
    return value;
  }

 private:
#if defined(__MINGW32__)
  using UcrtCreateLocale = _locale_t(__cdecl*)(int, const char*);
  using UcrtStrtodL = double(__cdecl*)(const char*, char**, _locale_t);
  using UcrtErrno = int*(__cdecl*)();
  UcrtCreateLocale ucrtCreate_ = nullptr;
  UcrtStrtodL ucrtStrtod_ = nullptr;
  UcrtErrno ucrtErrno_ = nullptr;
  _locale_t ucrtLocale_ = nullptr;
  _locale_t locale_ = nullptr;
#elif defined(_WIN32)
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
  int parseErrno = 0;
  const double value = cNumericLocale().parse(begin, &end, &parseErrno);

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
