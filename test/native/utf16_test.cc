#include "codec/utf16.h"
#include "hex.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qxwire {
namespace {

ByteVector encode(const std::u16string& units) {
  ByteVector out(4 * units.size() + 4);
  const std::uint8_t* end = utf8FromUtf16(units.data(), units.size(), out.data());
  out.resize(static_cast<std::size_t>(end - out.data()));
  return out;
}

// The units as four hex digits each, for a failure's trace.
std::string unitsHex(const std::u16string& units) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (const char16_t u : units) {
    if (!out.empty()) out += ' ';
    for (int shift = 12; shift >= 0; shift -= 4) out += digits[(u >> shift) & 0xF];
  }
  return out;
}

// One code point at a time, as the host writes it: the test's own model.
ByteVector model(const std::u16string& units) {
  ByteVector out;
  for (std::size_t i = 0; i < units.size(); ++i) {
    std::uint32_t c = units[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < units.size() &&
        units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00);
    } else if (c >= 0xD800 && c < 0xE000) {
      c = 0xFFFD;
    }
    if (c < 0x80) {
      out.push_back(static_cast<std::uint8_t>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<std::uint8_t>(0xC0 | (c >> 6)));
      out.push_back(static_cast<std::uint8_t>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<std::uint8_t>(0xE0 | (c >> 12)));
      out.push_back(static_cast<std::uint8_t>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<std::uint8_t>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<std::uint8_t>(0xF0 | (c >> 18)));
      out.push_back(static_cast<std::uint8_t>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<std::uint8_t>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<std::uint8_t>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

TEST(Utf16ToUtf8, Characters) {
  struct Case {
    std::u16string units;
    const char* expected;
  };
  const Case cases[] = {
      {u"", ""},
      {std::u16string(1, u'\0'), "00"},
      {u"a\u007f", "61 7F"},
      {u"\u0080\u00e9\u00ff\u07ff", "C2 80 C3 A9 C3 BF DF BF"},
      {u"\u0800\u20ac\uffff", "E0 A0 80 E2 82 AC EF BF BF"},
      {u"\U0001F600\U0010FFFF", "F0 9F 98 80 F4 8F BF BF"},
      // Surrogates that are not a pair: each is U+FFFD.
      {std::u16string{0xD800}, "EF BF BD"},
      {std::u16string{0xDC00, 0xD800}, "EF BF BD EF BF BD"},
      {std::u16string{0xD83D, u'a', 0xDE00}, "EF BF BD 61 EF BF BD"},
      {std::u16string{0xD800, 0xD83D, 0xDE00}, "EF BF BD F0 9F 98 80"},
      // Four-unit runs of ASCII and of two-byte characters, and a run
      // broken by a character of another width.
      {u"abcd\u00e9\u00e9\u00e9\u00e9", "61 62 63 64 C3 A9 C3 A9 C3 A9 C3 A9"},
      {u"\u00e9\u00e9a\u00e9\u0800",
       "C3 A9 C3 A9 61 C3 A9 E0 A0 80"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "units " << unitsHex(c.units));
    EXPECT_EQ(hex(encode(c.units)), c.expected);
    EXPECT_EQ(utf8LengthOfUtf16(c.units.data(), c.units.size()),
              encode(c.units).size());
  }
}

// Random texts of units of every width, surrogates and pairs among them, at
// every length around the four-unit steps, and long enough that the length
// is counted in more than one block.
TEST(Utf16ToUtf8, RandomTextsMatchTheModel) {
  const char16_t pieces[] = {u'a', u'Z', u'\0', 0x7F,   0x80,   0xE9,
                             0xFF, 0x7FF, 0x800, 0x20AC, 0xFFFF, 0xD800,
                             0xDBFF, 0xDC00, 0xDFFF, 0xD83D, 0xDE00};
  std::uint32_t s = 0x9E3779B9u;
  const auto next = [&s] {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return s;
  };
  std::vector<std::size_t> lengths;
  for (std::size_t n = 0; n < 40; ++n) lengths.push_back(n);
  lengths.push_back((1 << 14) + 3);
  lengths.push_back(3 * (1 << 14));
  for (std::size_t n : lengths) {
    for (int round = 0; round < 20; ++round) {
      std::u16string units;
      // Some texts mostly of one width, so that whole runs occur.
      const std::size_t kinds = round % 2 ? 1 + next() % 3 : sizeof pieces / sizeof *pieces;
      const std::size_t first = next() % (sizeof pieces / sizeof *pieces - kinds + 1);
      for (std::size_t i = 0; i < n; ++i) units += pieces[first + next() % kinds];
      SCOPED_TRACE(testing::Message() << "length " << n << " round " << round);
      const ByteVector expected = model(units);
      ASSERT_EQ(encode(units), expected);
      ASSERT_EQ(utf8LengthOfUtf16(units.data(), units.size()), expected.size());
    }
  }
}

}  // namespace
}  // namespace qxwire
