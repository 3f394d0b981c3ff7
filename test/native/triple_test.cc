#include "format/triple.h"
#include "hex.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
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

}  // namespace
}  // namespace qxwire
