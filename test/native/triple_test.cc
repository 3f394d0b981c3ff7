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

// How the method feeds a TripleWriter: it is told each string's expected
// length (the UTF-16 length, which is the byte count of an ASCII string and
// less than it otherwise); for each string, room for that length and one
// spare byte, into which the host writes its terminating zero; when that
// was not the whole string, room again for its byte count. `fail` names a
// string whose read fails: at its length query (no room asked) or at its
// copy (room asked, 0 copied).
enum class Failure { none, atLength, atCopy };

ByteVector writeTriple(const std::string (&strings)[3],
                       const std::size_t (&expected)[3], int failing = -1,
                       Failure how = Failure::none) {
  TripleWriter writer(expected[0], expected[1], expected[2]);
  for (int i = 0; i < 3; ++i) {
    const std::string& s = strings[i];
    if (i == failing && how == Failure::atLength) {
      writer.done(0);
      continue;
    }
    std::uint8_t* room = writer.room(expected[i], 1);
    if (i == failing && how == Failure::atCopy) {
      room[0] = 0;
      writer.done(0);
      continue;
    }
    if (s.size() != expected[i]) {
      // A first write of what fits, as the host makes it, then the exact one.
      const std::size_t part = std::min(s.size(), expected[i]);
      std::memset(room, 0xEE, part);
      room[part] = 0;
      room = writer.room(s.size(), 1);
    }
    if (!s.empty()) std::memcpy(room, s.data(), s.size());
    room[s.size()] = 0;
    writer.done(s.size());
  }
  return writer.take();
}

ByteVector writeTriple(const std::string (&strings)[3], int failing = -1,
                       Failure how = Failure::none) {
  const std::size_t exact[3] = {strings[0].size(), strings[1].size(),
                                strings[2].size()};
  return writeTriple(strings, exact, failing, how);
}

TEST(TripleWriter, MatchesBuildTriple) {
  const std::string big(5000, 'b');
  const std::string huge(300000, 'h');
  struct Case {
    const char* name;
    std::string strings[3];
  };
  const Case cases[] = {
      {"all empty", {"", "", ""}},
      {"small", {"a", "bc", "def"}},
      {"a1 empty", {"abc", "", "z"}},
      {"a0 empty", {"", "xyz", "0"}},
      {"zero bytes", {"a\0b"s, "\0"s, "\0\0"s}},
      {"a1 longest", {"ab", big, "c"}},
      {"a2 longest", {"ab", "cd", big}},
      {"a1 and a2 large", {"q", big, huge}},
      {"all large", {huge, huge + "x", big}},
      {"a0 large, others small", {huge, "y", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ByteVector want =
        buildTriple(c.strings[0], c.strings[1], c.strings[2]);
    const ByteVector got = writeTriple(c.strings);
    ASSERT_EQ(got.size(), want.size());
    EXPECT_TRUE(got == want);
  }
}

// When every string comes out at its expected length, each is written
// where it stays in the one block that becomes the triple: the block is
// never replaced and a0 never moves, whichever of the three is longest,
// shortest or empty, and whatever ties there are between them.
TEST(TripleWriter, ExpectedLengthsOfEveryShapeWriteEachStringOnce) {
  const std::size_t sizes[] = {0, 1, 700, 3000};
  for (const std::size_t n0 : sizes) {
    for (const std::size_t n1 : sizes) {
      for (const std::size_t n2 : sizes) {
        SCOPED_TRACE(testing::Message() << "lengths " << n0 << ", " << n1
                                        << ", " << n2);
        const std::string s[3] = {std::string(n0, 'a'), std::string(n1, 'b'),
                                  std::string(n2, 'c')};
        TripleWriter writer(n0, n1, n2);
        std::uint8_t* at[3];
        for (int i = 0; i < 3; ++i) {
          at[i] = writer.room(s[i].size(), 1);
          if (!s[i].empty()) std::memcpy(at[i], s[i].data(), s[i].size());
          at[i][s[i].size()] = 0;
          writer.done(s[i].size());
        }
        const ByteVector got = writer.take();
        EXPECT_TRUE(got == buildTriple(s[0], s[1], s[2]));
        EXPECT_EQ(at[1], got.data() + 4);
        EXPECT_EQ(at[0], got.data() + 8 + n1);
        EXPECT_EQ(at[2], got.data() + 12 + n1 + n0);
        EXPECT_LE(got.capacity(), 12 + n0 + n1 + n2 + TripleWriter::maxSpare);
      }
    }
  }
}

// A string longer than expected (characters outside ASCII take more bytes
// than UTF-16 units) is written a second time at its byte count, and what
// was already written moves out of its way.
TEST(TripleWriter, StringsLongerThanExpected) {
  const std::string e = "\xC3\xA9";  // one UTF-16 unit, two bytes
  const std::string long0 = e + std::string(2000, 'x');
  struct Case {
    const char* name;
    std::string strings[3];
    std::size_t expected[3];
  };
  const Case cases[] = {
      {"a0 longer", {e, "bc", "d"}, {1, 2, 1}},
      {"a1 longer: a0 moves right", {"abc", e + e, "d"}, {3, 2, 1}},
      {"a2 longer", {"abc", "de", e + "x"}, {3, 2, 2}},
      {"all longer", {e, e + "y", "z" + e}, {1, 2, 2}},
      {"a1 longer past the block", {"abc", std::string(3000, 'q') + e, ""},
       {3, 3001, 0}},
      {"a0 long and longer", {long0, "", long0}, {2001, 0, 2001}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ByteVector want =
        buildTriple(c.strings[0], c.strings[1], c.strings[2]);
    const ByteVector got = writeTriple(c.strings, c.expected);
    ASSERT_EQ(got.size(), want.size());
    EXPECT_TRUE(got == want);
  }
}

// A string whose read fails counts as empty, wherever it fails.
TEST(TripleWriter, FailedReadGivesAnEmptyString) {
  const std::string strings[3] = {"first", std::string(4000, '2'), "third!"};
  for (int failing = 0; failing < 3; ++failing) {
    for (const Failure how : {Failure::atLength, Failure::atCopy}) {
      SCOPED_TRACE(testing::Message()
                   << "string " << failing << " fails at its "
                   << (how == Failure::atLength ? "length" : "copy"));
      std::string expected[3] = {strings[0], strings[1], strings[2]};
      expected[failing].clear();
      const ByteVector want = buildTriple(expected[0], expected[1], expected[2]);
      const ByteVector got = writeTriple(strings, failing, how);
      ASSERT_EQ(got.size(), want.size());
      EXPECT_TRUE(got == want);
    }
  }
}

// isAscii decides whether a first write at the UTF-16 length was the whole
// string: one byte of 0x80 or above anywhere, in a 64-byte step or in the
// tail, makes it false.
TEST(TripleAscii, AnyHighByteAnywhere) {
  for (const std::size_t size : {0u, 1u, 7u, 63u, 64u, 65u, 130u}) {
    std::string s(size, 'A');
    EXPECT_TRUE(isAscii(reinterpret_cast<const std::uint8_t*>(s.data()), size))
        << size;
    for (std::size_t at = 0; at < size; ++at) {
      for (const char high : {'\x80', '\xFF', '\xC3'}) {
        std::string t = s;
        t[at] = high;
        EXPECT_FALSE(
            isAscii(reinterpret_cast<const std::uint8_t*>(t.data()), size))
            << size << " bytes, high byte at " << at;
      }
    }
  }
  const std::uint8_t low[] = {0x00, 0x7F, 0x41};
  EXPECT_TRUE(isAscii(low, sizeof low));
}

}  // namespace
}  // namespace qxwire
