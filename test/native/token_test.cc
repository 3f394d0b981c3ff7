/*
 * Checks the 12-byte token as three big-endian 32-bit words: r, then the host key XOR r, then the
 * time XOR r. Fixed cases pin tokenBytes byte for byte, while the makeToken tests decode live
 * tokens with readBE32 and bracket them between two clock readings. Since the clock can't be held
 * still, exact comparisons are made only when both readings agree, and up to 100 attempts are
 * allowed for that.
 */
#include "token/token.h"

#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

#include "codec/bytes.h"
#include "token/generator.h"

namespace qxwire {
namespace {

// Does no bounds check, so offset + 3 must lie inside bytes; callers assert the token's size
// first. Each byte is widened before shifting because a plain uint8_t promotes to signed int,
// where 0x80 << 24 would not fit.
std::uint32_t readBE32(const ByteVector& bytes, std::size_t offset) {
  return static_cast<std::uint32_t>(bytes[offset]) << 24 |
         static_cast<std::uint32_t>(bytes[offset + 1]) << 16 |
         static_cast<std::uint32_t>(bytes[offset + 2]) << 8 |
         static_cast<std::uint32_t>(bytes[offset + 3]);
}

// The cases fill these fields by position, in the order tokenBytes takes its arguments.
struct LayoutCase {
  std::uint32_t r;
  std::int32_t hostKey;
  std::uint32_t t2;
  ByteVector expected;
};

TEST(TokenTest, TokenBytesLayout) {
  const LayoutCase cases[] = {
      // r = 38 at second 0.
      {38, 0, 0,
       {0x00, 0x00, 0x00, 0x26, 0x00, 0x00, 0x00, 0x26, 0x00, 0x00, 0x00,
        0x26}},
      // r = 17969 (0x4631) at second 1552000000 (0x5C81A400).
      {17969, 0x12345678, 1552000000,
       {0x00, 0x00, 0x46, 0x31, 0x12, 0x34, 0x10, 0x49, 0x5C, 0x81, 0xE2,
        0x31}},
      // A failed clock reading: r = 35, t2 = 0xFFFFFFFF.
      {35, 0, 0xFFFFFFFFu,
       {0x00, 0x00, 0x00, 0x23, 0x00, 0x00, 0x00, 0x23, 0xFF, 0xFF, 0xFF,
        0xDC}},
      // Negative host keys go out as their two's-complement pattern:
      // -2147473535 is 0x80002781, -1 is 0xFFFFFFFF.
      {0x1F, -2147473535, 0,
       {0x00, 0x00, 0x00, 0x1F, 0x80, 0x00, 0x27, 0x9E, 0x00, 0x00, 0x00,
        0x1F}},
      {0x7FFF, -1, 0x01020304,
       {0x00, 0x00, 0x7F, 0xFF, 0xFF, 0xFF, 0x80, 0x00, 0x01, 0x02, 0x7C,
        0xFB}},
      {0x7FFF, std::numeric_limits<std::int32_t>::min(), 0x80000000u,
       {0x00, 0x00, 0x7F, 0xFF, 0x80, 0x00, 0x7F, 0xFF, 0x80, 0x00, 0x7F,
        0xFF}},
      // r = 0 leaves the key and time in clear.
      {0, 2147483647, 0xDEADBEEFu,
       {0x00, 0x00, 0x00, 0x00, 0x7F, 0xFF, 0xFF, 0xFF, 0xDE, 0xAD, 0xBE,
        0xEF}},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "r=" << c.r << " hostKey=" << c.hostKey
                                    << " t2=" << c.t2);
    const ByteVector token = tokenBytes(c.r, c.hostKey, c.t2);
    EXPECT_EQ(token, c.expected);

    // Reading the token back gives the three inputs.
    ASSERT_EQ(token.size(), 12u);
    const std::uint32_t r = readBE32(token, 0);
    EXPECT_EQ(r, c.r);
    // XOR with r a second time undoes the masking, and the cast restores the sign: 0x8000279E ^
    // 0x1F = 0x80002781, which is -2147473535.
    EXPECT_EQ(static_cast<std::int32_t>(readBE32(token, 4) ^ r), c.hostKey);
    EXPECT_EQ(readBE32(token, 8) ^ r, c.t2);
  }
}

class MakeTokenTest : public testing::TestWithParam<std::int32_t> {};

TEST_P(MakeTokenTest, CarriesDrawHostKeyAndTime) {
  const std::int32_t hostKey = GetParam();
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::int64_t before = clockSeconds();
    const ByteVector token = makeToken(hostKey);
    const ByteVector second = makeToken(hostKey);
    const std::int64_t after = clockSeconds();

    ASSERT_EQ(token.size(), 12u);
    EXPECT_EQ(token[0], 0x00);
    EXPECT_EQ(token[1], 0x00);
    // With the two zero bytes before it, this bounds r to 0x7FFF, so the XOR can alter only the
    // low 15 bits of the key and time.
    EXPECT_LT(token[2], 0x80);

    const std::uint32_t r = readBE32(token, 0);
    const std::uint32_t time = readBE32(token, 8) ^ r;
    EXPECT_EQ(static_cast<std::int32_t>(readBE32(token, 4) ^ r), hostKey);
    // These bounds hold even if the second changes mid-attempt, so they are checked before the
    // attempt can be abandoned.
    EXPECT_GE(time, static_cast<std::uint32_t>(before));
    EXPECT_LE(time, static_cast<std::uint32_t>(after));
    if (before != after) continue;

    // Both readings fell in one second: r is the first output for it, the
    // time field is that second, and a second token is identical.
    seedGenerator(static_cast<std::uint32_t>(before));
    EXPECT_EQ(r, nextRandom());
    EXPECT_EQ(time, static_cast<std::uint32_t>(before));
    EXPECT_EQ(second, token);
    return;
  }
  // Without this, running out of attempts would pass with the exact comparisons never made.
  FAIL() << "the clock moved during every attempt";
}

INSTANTIATE_TEST_SUITE_P(HostKeys, MakeTokenTest,
                         testing::Values(0, 2147473535, -2147473535, -1,
                                         std::numeric_limits<std::int32_t>::min(),
                                         std::numeric_limits<std::int32_t>::max()));

TEST(TokenTest, MakeTokenSharesTheDrawWithTimeSeededDraw) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::int64_t before = clockSeconds();
    const std::uint32_t drawn = timeSeededDraw();
    const ByteVector token = makeToken(-1);
    const std::int64_t after = clockSeconds();
    if (before != after) continue;
    // r is stored unmasked, so the host key has no bearing here. Equality shows that makeToken
    // starts again from the time seed instead of continuing the sequence after timeSeededDraw.
    EXPECT_EQ(readBE32(token, 0), drawn);
    return;
  }
  FAIL() << "the clock moved during every attempt";
}

}  // namespace
}  // namespace qxwire
