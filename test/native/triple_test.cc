#include "format/triple.h"
#include "hex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace qxwire {
namespace {

using namespace std::string_literals;

TEST(TripleBuild, Layout) {
  struct Case {
    std::string a0, a1, a2;
    const char* expected;  // hex bytes
  };
  const Case cases[] = {
      // Written in the order a1, a0, a2.
      {"a", "bc", "",
       "00 00 00 02 62 63 00 00 00 01 61 00 00 00 00"},
      {"bc", "a", "",
       "00 00 00 01 61 00 00 00 02 62 63 00 00 00 00"},
      {"", "", "z",
       "00 00 00 00 00 00 00 00 00 00 00 01 7A"},
      // Lengths count UTF-8 bytes, not characters.
      {"x", "\xC3\xA9", "yz",
       "00 00 00 02 C3 A9 00 00 00 01 78 00 00 00 02 79 7A"},
      {"", "", "", "00 00 00 00 00 00 00 00 00 00 00 00"},
      // A zero byte is carried and counted like any other.
      {"a\0b"s, "\0"s, "",
       "00 00 00 01 00 00 00 00 03 61 00 62 00 00 00 00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "a0 \"" << c.a0 << "\", a1 \"" << c.a1
                                    << "\", a2 \"" << c.a2 << "\"");
    EXPECT_EQ(hex(buildTriple(c.a0, c.a1, c.a2)), c.expected);
  }
}

// A length that fills three bytes of its prefix catches a prefix written
// little-endian or truncated to fewer bytes.
TEST(TripleBuild, LongStringPrefix) {
  const std::string big(0x010203, 'q');
  const ByteVector out = buildTriple("", big, "e");
  ASSERT_EQ(out.size(), 12u + big.size() + 1u);
  EXPECT_EQ(hex(ByteVector(out.begin(), out.begin() + 4)), "00 01 02 03");
  EXPECT_EQ(std::string(out.begin() + 4, out.begin() + 4 + big.size()), big);
  EXPECT_EQ(hex(ByteVector(out.end() - 9, out.end())),
            "00 00 00 00 00 00 00 01 65");
}

// How the method writes a triple in place: into storage of exactly the
// triple's size, each string at its place with the zero byte the host ends
// every write with, then finishTriple.
ByteVector writeInPlace(const std::string (&s)[3]) {
  const std::size_t n[3] = {s[0].size(), s[1].size(), s[2].size()};
  ByteVector out(12 + n[0] + n[1] + n[2]);
  std::fill(out.begin(), out.end(), std::uint8_t{0xA5});
  const TriplePlaces at = triplePlaces(n[0], n[1]);
  const std::size_t place[3] = {at.a0, at.a1, at.a2};
  for (int i = 0; i < 3; ++i) {
    // The string and its zero byte must lie inside the triple.
    EXPECT_LE(place[i] + n[i] + 1, out.size()) << "string " << i;
    if (place[i] + n[i] + 1 > out.size()) return {};
    std::memcpy(out.data() + place[i], s[i].data(), n[i]);
    out[place[i] + n[i]] = 0;
  }
  finishTriple(out.data(), n[0], n[1], n[2]);
  return out;
}

// Every shape of the three lengths, ties and empty strings included: the
// strings written in the order a0, a1, a2, each one's zero byte landing
// wherever it lands, give buildTriple's bytes.
TEST(TripleInPlace, EveryShapeOfTheThreeLengths) {
  const std::size_t sizes[] = {0, 1, 3, 4, 5, 700, 3000};
  for (const std::size_t n0 : sizes) {
    for (const std::size_t n1 : sizes) {
      for (const std::size_t n2 : sizes) {
        SCOPED_TRACE(testing::Message() << "lengths " << n0 << ", " << n1
                                        << ", " << n2);
        std::string s[3] = {std::string(n0, 'a'), std::string(n1, 'b'),
                            std::string(n2, 'c')};
        // Distinct last bytes show a string cut or shifted by one.
        if (n0) s[0].back() = 'x';
        if (n2) s[2].front() = 'y';
        if (n2) s[2].back() = 'z';
        const ByteVector want = buildTriple(s[0], s[1], s[2]);
        const ByteVector got = writeInPlace(s);
        ASSERT_EQ(got.size(), want.size());
        EXPECT_TRUE(got == want);
      }
    }
  }
}

TEST(TripleInPlace, ZeroBytesAndLongPrefixes) {
  const std::string s[3] = {"a\0b"s, "\0"s, std::string(0x010203, 'q')};
  EXPECT_TRUE(writeInPlace(s) == buildTriple(s[0], s[1], s[2]));
}

// The triple written from its strings given apart, as UTF-8 bytes and as
// UTF-16 units, against buildTriple of their UTF-8 forms: every string at
// its place, each prefix its own string's byte count, whatever the lengths.
TEST(TripleFromStrings, BytesAndUnitsGiveTheBuiltTriple) {
  struct Text {
    std::u16string units;
    std::string utf8;
  };
  const Text pool[] = {
      {u"", ""},
      {u"a", "a"},
      {u"\u00e9t\u00e9", "\xC3\xA9t\xC3\xA9"},
      {u"\u6570\u636e ok", "\xE6\x95\xB0\xE6\x8D\xAE ok"},
      {u"\U0001F600!", "\xF0\x9F\x98\x80!"},
      // A lone surrogate is written as U+FFFD.
      {std::u16string(1, char16_t{0xD800}) + u"z", "\xEF\xBF\xBDz"},
      {std::u16string(3000, u'q'), std::string(3000, 'q')},
  };
  for (const Text& t0 : pool) {
    for (const Text& t1 : pool) {
      for (const Text& t2 : pool) {
        const Text* t[3] = {&t0, &t1, &t2};
        const char16_t* units[3];
        const std::uint8_t* bytes[3];
        std::size_t count[3], n[3];
        for (int i = 0; i < 3; ++i) {
          units[i] = t[i]->units.data();
          count[i] = t[i]->units.size();
          bytes[i] = reinterpret_cast<const std::uint8_t*>(t[i]->utf8.data());
          n[i] = t[i]->utf8.size();
        }
        SCOPED_TRACE(testing::Message() << "UTF-8 lengths " << n[0] << ", "
                                        << n[1] << ", " << n[2]);
        const ByteVector want = buildTriple(t0.utf8, t1.utf8, t2.utf8);
        ByteVector got(want.size(), std::uint8_t{0xA5});
        writeTriple(got.data(), bytes, n);
        EXPECT_EQ(hex(got), hex(want)) << "from bytes";
        std::fill(got.begin(), got.end(), std::uint8_t{0xA5});
        writeTripleOfUtf16(got.data(), units, count, n);
        EXPECT_EQ(hex(got), hex(want)) << "from units";
      }
    }
  }
}

}  // namespace
}  // namespace qxwire
