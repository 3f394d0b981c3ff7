#include "token/hostkey.h"

#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace qxwire {
namespace {

using namespace std::string_literals;

constexpr const char* kInvalidStoi = "invalid stoi argument";
constexpr const char* kStoiRange = "stoi argument out of range";
constexpr const char* kInvalidStod = "invalid stod argument";
constexpr const char* kStodRange = "stod argument out of range";

constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

Conversion<std::int32_t> Int(std::int32_t v) { return {v, nullptr}; }
Conversion<std::int32_t> IntError(const char* e) { return {0, e}; }
Conversion<double> Dbl(double v) { return {v, nullptr}; }
Conversion<double> DblError(const char* e) { return {0.0, e}; }

std::uint64_t bitsOf(double d) {
  std::uint64_t bits;
  std::memcpy(&bits, &d, sizeof bits);
  return bits;
}

// Same double, bit for bit (so -0 differs from 0), except that any NaN
// matches any NaN: the payload of "nan(abc)" is the library's business.
testing::AssertionResult sameDouble(double expected, double actual) {
  if (std::isnan(expected) ? std::isnan(actual)
                           : bitsOf(expected) == bitsOf(actual)) {
    return testing::AssertionSuccess();
  }
  return testing::AssertionFailure()
         << "expected " << expected << ", got " << actual;
}

struct VersionCase {
  std::string version;
  std::string digits;
  Conversion<std::int32_t> integer;
  Conversion<double> floating;
  std::int32_t term;  // chrome term; checked when the double converts
};

// One version string through every step: its digit string, the integer
// conversion (node, napi), the floating conversion and chrome term (chrome).
TEST(HostKeyTest, VersionConversions) {
  const VersionCase cases[] = {
      {"10.11.0", "10110", Int(10110), Dbl(10110), 10110},
      {"3", "3", Int(3), Dbl(3), 3},
      {"66.0.3359.181", "6603359181", IntError(kStoiRange), Dbl(6603359181.0),
       kMin},
      {"1.2", "12", Int(12), Dbl(12), 12},
      {"-5.9", "-59", Int(-59), Dbl(-59), -59},
      {" 12.0", " 120", Int(120), Dbl(120), 120},
      {"\t\n\v\f\r 42", "\t\n\v\f\r 42", Int(42), Dbl(42), 42},
      {"+7", "+7", Int(7), Dbl(7), 7},
      {"1.2-beta", "12-beta", Int(12), Dbl(12), 12},
      {".1.", "1", Int(1), Dbl(1), 1},
      // Nothing to convert.
      {"x10.1", "x101", IntError(kInvalidStoi), DblError(kInvalidStod), 0},
      {"", "", IntError(kInvalidStoi), DblError(kInvalidStod), 0},
      {".", "", IntError(kInvalidStoi), DblError(kInvalidStod), 0},
      {"+", "+", IntError(kInvalidStoi), DblError(kInvalidStod), 0},
      {"-", "-", IntError(kInvalidStoi), DblError(kInvalidStod), 0},
      {"+-7", "+-7", IntError(kInvalidStoi), DblError(kInvalidStod), 0},
      {"- 7", "- 7", IntError(kInvalidStoi), DblError(kInvalidStod), 0},
      {"x", "x", IntError(kInvalidStoi), DblError(kInvalidStod), 0},
      // Full stops go, every other byte stays: a zero byte ends both
      // conversions like any other non-digit.
      {"1\0.2"s, {'1', '\0', '2'}, Int(1), Dbl(1), 1},
      {"\0.12"s, {'\0', '1', '2'}, IntError(kInvalidStoi),
       DblError(kInvalidStod), 0},
      // The int32 boundaries.
      {"2147483647", "2147483647", Int(kMax), Dbl(2147483647.0), kMax},
      {"-2147483648", "-2147483648", Int(kMin), Dbl(-2147483648.0), kMin},
      {"2147483648", "2147483648", IntError(kStoiRange), Dbl(2147483648.0),
       kMin},
      {"-2147483649", "-2147483649", IntError(kStoiRange),
       Dbl(-2147483649.0), kMin},
      {"99999999999", "99999999999", IntError(kStoiRange), Dbl(99999999999.0),
       kMin},
      // 2^32 + 5 and 2^64 + 5: an accumulator that wraps would see 5.
      {"4294967301", "4294967301", IntError(kStoiRange), Dbl(4294967301.0),
       kMin},
      {"18446744073709551621", "18446744073709551621", IntError(kStoiRange),
       Dbl(18446744073709551621.0), kMin},
      // Long digit runs: too big for any integer type, and zeros that are not.
      {std::string(1000, '9'), std::string(1000, '9'), IntError(kStoiRange),
       DblError(kStodRange), 0},
      {std::string(1000, '0') + "7", std::string(1000, '0') + "7", Int(7),
       Dbl(7), 7},
      {"-" + std::string(1000, '0'), "-" + std::string(1000, '0'), Int(0),
       Dbl(-0.0), 0},
      // Exponents end the integer but not the double.
      {"1.5e3", "15e3", Int(15), Dbl(15000), 15000},
      {"1e999", "1e999", Int(1), DblError(kStodRange), 0},
      {"-1e999", "-1e999", Int(-1), DblError(kStodRange), 0},
      {"1e-999", "1e-999", Int(1), DblError(kStodRange), 0},
      {"-1e-999", "-1e-999", Int(-1), DblError(kStodRange), 0},
      {"0e-999", "0e-999", Int(0), Dbl(0.0), 0},
      // Subnormal: tiny but not zero, so accepted.
      {"4e-320", "4e-320", Int(4), Dbl(4e-320), 0},
      // The chrome term truncates toward zero, and only then checks range.
      {"25e-1", "25e-1", Int(25), Dbl(2.5), 2},
      {"-25e-1", "-25e-1", Int(-25), Dbl(-2.5), -2},
      {"21474836479e-1", "21474836479e-1", IntError(kStoiRange),
       Dbl(2147483647.9), kMax},
      // Words and hex that the double conversion takes.
      {"inf", "inf", IntError(kInvalidStoi), Dbl(kInf), kMin},
      {"-Infinity", "-Infinity", IntError(kInvalidStoi), Dbl(-kInf), kMin},
      {"nan", "nan", IntError(kInvalidStoi), Dbl(kNaN), kMin},
      {"nan(abc)", "nan(abc)", IntError(kInvalidStoi), Dbl(kNaN), kMin},
      {"0x1p4", "0x1p4", Int(0), Dbl(16), 16},
  };
  for (const VersionCase& c : cases) {
    SCOPED_TRACE("version " + testing::PrintToString(c.version));
    const std::string digits = digitString(c.version);
    EXPECT_EQ(digits, c.digits);

    const Conversion<std::int32_t> integer = convertInt32(digits);
    EXPECT_STREQ(integer.error, c.integer.error);
    if (c.integer.error == nullptr) {
      EXPECT_EQ(integer.value, c.integer.value);
    }

    const Conversion<double> floating = convertDouble(digits);
    EXPECT_STREQ(floating.error, c.floating.error);
    if (c.floating.error == nullptr) {
      EXPECT_TRUE(sameDouble(c.floating.value, floating.value));
      EXPECT_EQ(chromeTerm(floating.value), c.term);
    }
  }
}

// Doubles at the edges of the chrome term that text does not reach easily.
TEST(HostKeyTest, ChromeTermAtRangeEdges) {
  const struct {
    double chrome;
    std::int32_t term;
  } cases[] = {
      {-0.0, 0},
      {-0.9, 0},
      {0.9, 0},
      {2147483647.0, kMax},
      {2147483647.999, kMax},
      {2147483648.0, kMin},
      {-2147483648.0, kMin},
      {-2147483647.5, -2147483647},
      {-2147483649.0, kMin},
      {1e300, kMin},
      {-1e300, kMin},
      {std::numeric_limits<double>::max(), kMin},
      {std::numeric_limits<double>::denorm_min(), 0},
      {kInf, kMin},
      {-kInf, kMin},
      {kNaN, kMin},
      {-kNaN, kMin},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "chrome " << c.chrome);
    EXPECT_EQ(chromeTerm(c.chrome), c.term);
  }
}

struct HostKeyCase {
  const char* node;
  const char* chrome;
  const char* napi;
  std::int32_t key;
};

// From the three version strings to the key, with the arithmetic done by
// hand: node + chrome term + napi wrapped to int32, remainder by 2147483647
// truncated toward zero, negated.
TEST(HostKeyTest, DeriveFromVersionStrings) {
  const HostKeyCase cases[] = {
      // 10110 + INT32_MIN + 3 = -2147473535; |sum| < modulus, so the
      // remainder is the sum itself, and the key is 2147473535.
      {"10.11.0", "66.0.3359.181", "3", 2147473535},
      // Same with chrome NaN and infinity, whose term is also INT32_MIN.
      {"10.11.0", "nan", "3", 2147473535},
      {"10.11.0", "inf", "3", 2147473535},
      // 18171 + INT32_MIN + 9 = -2147465468 -> key 2147465468.
      {"18.17.1", "116.0.5845.228", "9", 2147465468},
      // 12 + 34 + 5 = 51 -> key -51.
      {"1.2", "3.4", "5", -51},
      // Truncation toward zero: term -2, 10 - 2 + 0 = 8 -> key -8.
      {"10", "-25e-1", "0", -8},
      // Wraps upward: 2147483647 + 10 + 1 = 2147483658 - 2^32 = -2147483638
      // -> key 2147483638 (without the wrap it would be -11).
      {"2147483647", "10", "1", 2147483638},
      // Wraps downward: -2147483648 - 1 - 50 = -2147483699 + 2^32 =
      // 2147483597 -> key -2147483597 (without the wrap it would be 52).
      {"-2147483648", "-1", "-5.0", -2147483597},
      // Sum INT32_MIN: -2147483648 = -1 * 2147483647 - 1, remainder -1,
      // key 1.
      {"0", "66.0.3359.181", "0", 1},
      // 1 + 2147483647 + 0 wraps to INT32_MIN as well -> key 1.
      {"1", "21474836479e-1", "0", 1},
      // Sum INT32_MAX = the modulus: remainder 0, key 0.
      {"2147483640", "4", "3", 0},
      // Sum -2147483647 = -modulus: remainder 0, key 0.
      {"-2147483640", "-4", "-3", 0},
      // Sum INT32_MAX - 1 -> key -2147483646.
      {"2147483640", "3", "3", -2147483646},
  };
  for (const HostKeyCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "node " << c.node << ", chrome "
                                    << c.chrome << ", napi " << c.napi);
    const Conversion<std::int32_t> node = convertInt32(digitString(c.node));
    const Conversion<double> chrome = convertDouble(digitString(c.chrome));
    const Conversion<std::int32_t> napi = convertInt32(digitString(c.napi));
    ASSERT_EQ(node.error, nullptr);
    ASSERT_EQ(chrome.error, nullptr);
    ASSERT_EQ(napi.error, nullptr);
    EXPECT_EQ(deriveHostKey(node.value, chrome.value, napi.value), c.key);
  }
}

// Restores the process locale that a test changes.
class ProcessLocaleTest : public testing::Test {
 protected:
  void SetUp() override { saved_ = std::setlocale(LC_ALL, nullptr); }
  void TearDown() override { std::setlocale(LC_ALL, saved_.c_str()); }

 private:
  std::string saved_;
};

TEST_F(ProcessLocaleTest, ConvertDoubleIgnoresProcessLocale) {
  const std::string inputs[] = {"1.5", "1,5", "-0.25e1", "0x1.8p1", "12", "x"};
  std::vector<Conversion<double>> before;
  for (const std::string& input : inputs) before.push_back(convertDouble(input));

  if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) {
    GTEST_SKIP() << "locale de_DE.UTF-8 is not available";
  }
  // The locale is in effect: plain strtod now takes the comma.
  ASSERT_EQ(std::strtod("1,5", nullptr), 1.5);
  ASSERT_EQ(std::strtod("1.5", nullptr), 1.0);

  for (std::size_t i = 0; i < before.size(); ++i) {
    SCOPED_TRACE(inputs[i]);
    const Conversion<double> after = convertDouble(inputs[i]);
    EXPECT_STREQ(after.error, before[i].error);
    if (before[i].error == nullptr) {
      EXPECT_TRUE(sameDouble(before[i].value, after.value));
    }
  }
  EXPECT_EQ(convertDouble("1.5").value, 1.5);
  EXPECT_EQ(convertDouble("1,5").value, 1.0);
}

}  // namespace
}  // namespace qxwire
