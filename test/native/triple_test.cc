#include "format/triple.h"
#include "hex.h"

#include <gtest/gtest.h>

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

// How the method feeds a TripleWriter: for each string, room for its
// length and one spare byte, into which the host writes its terminating
// zero, then the count copied. `fail` names a string whose read fails: at
// its length query (no room asked) or at its copy (room asked, 0 copied).
enum class Failure { none, atLength, atCopy };

ByteVector writeTriple(const std::string (&strings)[3], int failing = -1,
                       Failure how = Failure::none) {
  TripleWriter writer;
  for (int i = 0; i < 3; ++i) {
    const std::string& s = strings[i];
    if (i == failing && how == Failure::atLength) {
      writer.done(0);
      continue;
    }
    std::uint8_t* room = writer.room(s.size(), 1);
    if (i == failing && how == Failure::atCopy) {
      room[0] = 0;
      writer.done(0);
      continue;
    }
    if (!s.empty()) std::memcpy(room, s.data(), s.size());
    room[s.size()] = 0;
    writer.done(s.size());
  }
  return writer.take();
}

// Sizes chosen so that the first reservation fits everything, so that a1
// outgrows it (a0 then moves into a new block), and so that a2 does.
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
      {"a1 empty, a0 stays", {"abc", "", "z"}},
      {"a0 empty", {"", "xyz", "0"}},
      {"zero bytes", {"a\0b"s, "\0"s, "\0\0"s}},
      {"a1 outgrows the first block", {"ab", big, "c"}},
      {"a2 outgrows the first block", {"ab", "cd", big}},
      {"a1 and a2 outgrow it", {"q", big, huge}},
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

}  // namespace
}  // namespace qxwire
