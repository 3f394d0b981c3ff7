#include "codec/crc32.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace qxwire {
namespace {

const std::uint8_t* bytesOf(const std::string& s) {
  return reinterpret_cast<const std::uint8_t*>(s.data());
}

const std::string checkInput = "123456789";

TEST(Crc32, KnownAnswers) {
  struct Case {
    std::string input;
    std::uint32_t expected;
  };
  const Case cases[] = {
      {"", 0x00000000u},
      {checkInput, 0xCBF43926u},
      {"abc", 0x352441C2u},
      {std::string(3, '\0'), 0xFF41D912u},
      {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "input \"" << c.input << "\" ("
                                    << c.input.size() << " bytes)");
    EXPECT_EQ(crc32(bytesOf(c.input), c.input.size()), c.expected);
    const ByteVector bytes(c.input.begin(), c.input.end());
    EXPECT_EQ(crc32(bytes), c.expected);
  }
}

// Check values over "123456789" from the published CRC catalogue, computed
// through crcRemainder with the caller supplying init and xorOut. All these
// models have refOut equal to refIn, so no final reflection is needed. Models
// other than crc32Model catch a reflected polynomial that is hard-wired, a
// normal form that shifts the wrong way, and an ignored start value.
TEST(CrcRemainder, CatalogueCheckValues) {
  struct Case {
    const char* name;
    CrcModel model;
    std::uint32_t check;
  };
  const Case cases[] = {
      {"CRC-32/ISO-HDLC", crc32Model, 0xCBF43926u},
      {"CRC-32/JAMCRC",
       {0x04C11DB7u, 0xFFFFFFFFu, 0x00000000u, true, true}, 0x340BC6D9u},
      {"CRC-32/ISCSI",
       {0x1EDC6F41u, 0xFFFFFFFFu, 0xFFFFFFFFu, true, true}, 0xE3069283u},
      {"CRC-32/BZIP2",
       {0x04C11DB7u, 0xFFFFFFFFu, 0xFFFFFFFFu, false, false}, 0xFC891918u},
      {"CRC-32/MPEG-2",
       {0x04C11DB7u, 0xFFFFFFFFu, 0x00000000u, false, false}, 0x0376E6E7u},
      {"CRC-32/CKSUM",
       {0x04C11DB7u, 0x00000000u, 0xFFFFFFFFu, false, false}, 0x765E7680u},
      {"CRC-32/XFER",
       {0x000000AFu, 0x00000000u, 0x00000000u, false, false}, 0xBD0BE338u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(c.model.refIn, c.model.refOut);
    const std::uint32_t reg =
        crcRemainder(bytesOf(checkInput), 9, c.model, c.model.init);
    EXPECT_EQ(reg ^ c.model.xorOut, c.check);
  }
}

TEST(CrcRemainder, NoBytesReturnsStartValue) {
  const CrcModel normal{0x04C11DB7u, 0xFFFFFFFFu, 0xFFFFFFFFu, false, false};
  const std::uint8_t byte = 0x5A;
  for (const std::uint32_t start : {0x00000000u, 0xFFFFFFFFu, 0x12345678u}) {
    SCOPED_TRACE(testing::Message() << "start 0x" << std::hex << start);
    EXPECT_EQ(crcRemainder(&byte, 0, crc32Model, start), start);
    EXPECT_EQ(crcRemainder(&byte, 0, normal, start), start);
    EXPECT_EQ(crcRemainder(nullptr, 0, crc32Model, start), start);
    EXPECT_EQ(crcRemainder(nullptr, 0, normal, start), start);
  }
  EXPECT_EQ(crc32(nullptr, 0), 0u);
}

// The register left after one piece is the start value for the next, so a
// CRC can be computed over data that arrives in parts.
TEST(CrcRemainder, ChainsAcrossEverySplitPoint) {
  std::uint8_t data[64];
  std::uint32_t x = 0x9E3779B9u;
  for (std::uint8_t& b : data) {
    x = x * 1664525u + 1013904223u;
    b = static_cast<std::uint8_t>(x >> 24);
  }
  const CrcModel normal{0x04C11DB7u, 0xFFFFFFFFu, 0xFFFFFFFFu, false, false};
  for (const CrcModel& model : {crc32Model, normal}) {
    SCOPED_TRACE(model.refIn ? "reflected" : "normal");
    const std::uint32_t whole =
        crcRemainder(data, sizeof data, model, model.init);
    for (std::uint32_t split = 0; split <= sizeof data; ++split) {
      SCOPED_TRACE(testing::Message() << "split at " << split);
      const std::uint32_t first = crcRemainder(data, split, model, model.init);
      EXPECT_EQ(crcRemainder(data + split, sizeof data - split, model, first),
                whole);
    }
  }
}

}  // namespace
}  // namespace qxwire
