#include "codec/crc32.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "codec/cpu.h"
#include "codec/crc32_lanes.h"
#include "crc32_cases.h"

namespace qxwire {
namespace {

const std::uint8_t* bytesOf(const std::string& s) {
  return reinterpret_cast<const std::uint8_t*>(s.data());
}

const std::string checkInput = "123456789";

// Inputs with their published CRC-32, for the entry and every routine.
struct KnownAnswer {
  std::string input;
  std::uint32_t expected;
};
const KnownAnswer knownAnswers[] = {
    {"", 0x00000000u},
    {checkInput, 0xCBF43926u},
    {"abc", 0x352441C2u},
    {std::string(3, '\0'), 0xFF41D912u},
    {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
};

TEST(Crc32, KnownAnswers) {
  for (const KnownAnswer& c : knownAnswers) {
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

// ---------------------------------------------------------------------------
// The routines that crc32 chooses between, each held to the plain register.

enum class Needs { nothing, avx2, avx2Gfni, avx512, avx512Gfni };

struct Routine {
  const char* name;
  std::uint32_t (*run)(const std::uint8_t*, std::size_t);
  Needs needs;
};

std::vector<Routine> routines() {
  std::vector<Routine> all = {
      {"Plain", crc32Plain, Needs::nothing},
      {"Portable", crc32Portable, Needs::nothing},
#if QXWIRE_X86_SIMD
      {"Avx2", crc32Avx2, Needs::avx2},
      {"Avx2Gfni", crc32Avx2Gfni, Needs::avx2Gfni},
      {"Avx512", crc32Avx512, Needs::avx512},
      {"Avx512Gfni", crc32Avx512Gfni, Needs::avx512Gfni},
#endif
      {"Chosen", [](const std::uint8_t* d, std::size_t n) { return crc32(d, n); },
       Needs::nothing},
  };
  return all;
}

void PrintTo(const Routine& routine, std::ostream* out) { *out << routine.name; }

class CrcRoutine : public testing::TestWithParam<Routine> {
 protected:
  void SetUp() override {
    if (GetParam().needs == Needs::avx2 && !cpuHasAvx2()) {
      GTEST_SKIP() << "this processor has no AVX2";
    }
    if (GetParam().needs == Needs::avx2Gfni && !cpuHasGfni()) {
      GTEST_SKIP() << "this processor has no AVX2 with GFNI";
    }
    if (GetParam().needs == Needs::avx512 && !cpuHasAvx512()) {
      GTEST_SKIP() << "this processor or its operating system has no AVX-512";
    }
    if (GetParam().needs == Needs::avx512Gfni && !(cpuHasAvx512() && cpuHasGfni())) {
      GTEST_SKIP() << "this processor or its operating system has no AVX-512 with GFNI";
    }
  }
  std::uint32_t run(const std::uint8_t* data, std::size_t size) const {
    return GetParam().run(data, size);
  }
};

using crccases::seededBytes;

std::uint32_t reference(const std::uint8_t* data, std::size_t size) {
  return crcRemainder(data, static_cast<std::uint32_t>(size), crc32Model,
                      crc32Model.init) ^
         crc32Model.xorOut;
}

TEST_P(CrcRoutine, KnownAnswers) {
  std::vector<KnownAnswer> cases(std::begin(knownAnswers), std::end(knownAnswers));
  // zlib.crc32 of 1 MiB of zero bytes and of 1 MiB of 0xFF bytes.
  cases.push_back({std::string(1 << 20, '\0'), 0xA738EA1Cu});
  cases.push_back({std::string(1 << 20, '\xFF'), 0x956BAC74u});
  for (const KnownAnswer& c : cases) {
    SCOPED_TRACE(testing::Message() << c.input.size() << " bytes");
    EXPECT_EQ(run(bytesOf(c.input), c.input.size()), c.expected);
  }
  EXPECT_EQ(run(nullptr, 0), 0u);
}

// Every length up to 4096 (all the ways an input splits into slices and a
// rest) at every start offset from 0 to 63. Each input sits at the very end
// of its own heap block, so a read past its last byte is a heap overflow a
// sanitizer or valgrind reports; the bytes before it differ from the source,
// so a read before its first byte changes the result.
TEST_P(CrcRoutine, EveryLengthAtEveryOffset) {
  constexpr std::size_t maxLength = crccases::everyLengthTo;
  const std::vector<std::uint8_t> source = seededBytes(maxLength + 64, 7u);
  for (std::size_t offset = 0; offset < 64; ++offset) {
    std::uint32_t reg = crc32Model.init;  // the reference, one byte at a time
    for (std::size_t length = 0; length <= maxLength; ++length) {
      if (length > 0) {
        reg = crcRemainder(&source[offset + length - 1], 1, crc32Model, reg);
      }
      std::unique_ptr<std::uint8_t[]> block(new std::uint8_t[offset + length]);
      std::memset(block.get(), 0xA5, offset);
      std::memcpy(block.get() + offset, source.data() + offset, length);
      const std::uint32_t got = run(block.get() + offset, length);
      if (got != (reg ^ crc32Model.xorOut)) {
        ADD_FAILURE() << "length " << length << " at offset " << offset
                      << ": got 0x" << std::hex << got << ", expected 0x"
                      << (reg ^ crc32Model.xorOut);
        return;
      }
    }
  }
}

// Long inputs (crc32_cases.h), each at the end of its own heap block.
TEST_P(CrcRoutine, LargeInputsMatchThePlainRegister) {
  const std::vector<std::uint8_t> source = seededBytes(crccases::largestSize, 11u);
  for (const std::size_t size : crccases::largeSizes) {
    SCOPED_TRACE(testing::Message() << size << " bytes");
    std::unique_ptr<std::uint8_t[]> block(new std::uint8_t[size]);
    std::memcpy(block.get(), source.data(), size);
    EXPECT_EQ(run(block.get(), size), reference(source.data(), size));
  }
}

// Lengths on both sides of every point where a routine changes its plan
// (crc32_cases.h), each at the end of its own heap block; short ones at
// several start offsets.
TEST_P(CrcRoutine, LengthsAroundEveryBoundary) {
  const std::vector<std::uint8_t> source = seededBytes((5u << 20), 23u);
  for (const std::size_t boundary : crccases::boundaries) {
    const std::size_t first = boundary - crccases::aroundBoundary;
    // The reference register over the first length, then one byte more for
    // each further length.
    std::uint32_t reg = crcRemainder(source.data(), static_cast<std::uint32_t>(first),
                                     crc32Model, crc32Model.init);
    for (std::size_t length = first; length <= boundary + crccases::aroundBoundary; ++length) {
      if (length > first) reg = crcRemainder(&source[length - 1], 1, crc32Model, reg);
      const std::uint32_t want = reg ^ crc32Model.xorOut;
      for (const std::size_t offset : crccases::offsetsAround(boundary)) {
        std::unique_ptr<std::uint8_t[]> block(new std::uint8_t[offset + length]);
        std::memcpy(block.get() + offset, source.data(), length);
        const std::uint32_t got = run(block.get() + offset, length);
        if (got != want) {
          ADD_FAILURE() << "length " << length << " at offset " << offset
                        << ": got 0x" << std::hex << got << ", expected 0x" << want;
          return;
        }
      }
    }
  }
}

TEST_P(CrcRoutine, AllZeroAndAllOnes) {
  for (const std::uint8_t fill : {std::uint8_t{0x00}, std::uint8_t{0xFF}}) {
    for (const std::size_t size : {std::size_t{4}, std::size_t{300},
                                   std::size_t{4096}, std::size_t{100003}}) {
      SCOPED_TRACE(testing::Message() << size << " bytes of 0x" << std::hex
                                      << int{fill});
      const std::vector<std::uint8_t> bytes(size, fill);
      EXPECT_EQ(run(bytes.data(), size), reference(bytes.data(), size));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Crc32, CrcRoutine, testing::ValuesIn(routines()),
                         [](const testing::TestParamInfo<Routine>& info) {
                           return std::string(info.param.name);
                         });

// The arithmetic that joins slices: a register followed by n zero bytes is
// the register times x^(8n), which is what the plain loop computes.
TEST(CrcLanes, PowerOfXIsZeroBytesThroughTheRegister) {
  const std::vector<std::uint8_t> zeros(70000, 0);
  for (const std::size_t n : {0, 1, 3, 4, 5, 31, 64, 255, 960, 4096, 65536, 69999}) {
    SCOPED_TRACE(testing::Message() << n << " zero bytes");
    const std::uint32_t power = crclanes::powerForBytes(n);
    for (const std::uint32_t reg : {0x80000000u, 0xFFFFFFFFu, 0x12345678u, 1u}) {
      EXPECT_EQ(crclanes::multiply(reg, power),
                crcRemainder(zeros.data(), static_cast<std::uint32_t>(n),
                             crc32Model, reg));
    }
  }
  EXPECT_EQ(crclanes::multiply(0, 0xFFFFFFFFu), 0u);
  EXPECT_EQ(crclanes::multiply(0xFFFFFFFFu, 0), 0u);
}

// The join's multipliers x^(8n), x^(16n), x^(32n)...: each must equal
// 8n, 16n, 32n... zero bytes through the plain register, however the chain
// was advanced before it was read.
TEST(CrcLanes, SlicePowersAreZeroBytesThroughTheRegister) {
  const std::vector<std::uint8_t> zeros(70000, 0);
  const std::uint32_t reg = 0x9E3779B9u;
  for (const std::size_t n : {1, 3, 4, 64, 192, 500}) {
    for (const int advancedFirst : {0, 3, 40}) {
      SCOPED_TRACE(testing::Message() << "slice " << n << ", advanced "
                                      << advancedFirst << " times first");
      crclanes::SlicePowers powers(n, 8);
      for (int i = 0; i < advancedFirst; ++i) powers.advance();
      for (int i = 0; i < 8; ++i) {
        const std::size_t bytes = n << i;
        if (bytes > zeros.size()) break;
        EXPECT_EQ(crclanes::multiply(reg, powers[i]),
                  crcRemainder(zeros.data(), static_cast<std::uint32_t>(bytes),
                               crc32Model, reg))
            << "power " << i;
      }
      EXPECT_FALSE(powers.pending());
    }
  }
}

// The four-steps-at-a-time register of short inputs and rests against the
// step-at-a-time one: every length up to 300 (whole words and 1 to 3 bytes
// after them), from start registers whose low bits take every pattern the
// four tests read, at every offset of a word.
TEST(CrcLanes, ShortRemainderIsThePlainRegister) {
  const std::vector<std::uint8_t> source = seededBytes(300 + 4, 5u);
  for (const std::uint32_t start :
       {0x00000000u, 0xFFFFFFFFu, 0x0000000Fu, 0x80000001u, 0x12345678u, 0xEDB88320u}) {
    for (std::size_t offset = 0; offset < 4; ++offset) {
      for (std::size_t length = 0; length <= 300; ++length) {
        const std::uint8_t* p = source.data() + offset;
        const std::uint32_t want =
            crcRemainder(p, static_cast<std::uint32_t>(length), crc32Model, start);
        const std::uint32_t got = crclanes::shortRemainder(p, length, start);
        if (got != want) {
          ADD_FAILURE() << "start 0x" << std::hex << start << std::dec << ", length "
                        << length << " at offset " << offset << ": got 0x" << std::hex
                        << got << ", expected 0x" << want;
          return;
        }
      }
    }
  }
}

TEST(CrcLanes, SliceLengthsAreOddMultiplesOf64) {
  struct Case {
    std::size_t size, lanes, slice;
  };
  const Case cases[] = {
      {64 * 64, 64, 64},   {64 * 128, 64, 64},        {64 * 192, 64, 192},
      {1 << 20, 64, 16320}, {(1 << 20) - 1, 64, 16320}, {1 << 20, 16, 65472},
      {16 * 63, 16, 60},   {16 * 4, 16, 4},           {16 * 4 - 1, 16, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.size << " bytes in " << c.lanes);
    EXPECT_EQ(crclanes::sliceLength(c.size, c.lanes), c.slice);
  }
}

}  // namespace
}  // namespace qxwire
