#include "codec/ascii.h"
#include "codec/cpu.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace qxwire {
namespace {

// One set of the two routines, with what it needs of the processor.
struct Routines {
  const char* name;
  bool (*scan)(const std::uint8_t*, std::size_t);
  bool (*move)(std::uint8_t*, std::size_t);
  bool (*available)();
};

bool always() { return true; }

const Routines kRoutines[] = {
    {"portable", isAsciiPortable, moveUpAsciiPortable, always},
    {"chosen", isAscii, moveUpAscii, always},
#if QXWIRE_X86_SIMD
    {"avx2", isAsciiAvx2, moveUpAsciiAvx2, cpuHasAvx2},
#endif
};

class Ascii : public testing::TestWithParam<Routines> {
 protected:
  void SetUp() override {
    if (!GetParam().available()) GTEST_SKIP() << "not on this processor";
  }
};

// Sizes on both sides of every step: 64 bytes (portable), 128 (AVX2).
const std::size_t kSizes[] = {0,   1,   7,   31,  32,  63,  64,  65,
                              127, 128, 129, 191, 255, 256, 257, 1000};

// A string of low bytes of every value below 0x80, so that a byte moved to
// the wrong place shows.
std::vector<std::uint8_t> lowBytes(std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) {
    bytes[i] = static_cast<std::uint8_t>((i * 37 + 11) & 0x7F);
  }
  return bytes;
}

// The scan is false for one byte of 0x80 or above anywhere, in a whole
// step or in the tail, and true for bytes all below it.
TEST_P(Ascii, ScanFindsAnyHighByte) {
  for (const std::size_t size : kSizes) {
    std::vector<std::uint8_t> bytes = lowBytes(size);
    EXPECT_TRUE(GetParam().scan(bytes.data(), size)) << size;
    for (std::size_t at = 0; at < size; ++at) {
      for (const std::uint8_t high : {0x80, 0xFF, 0xC3}) {
        const std::uint8_t kept = bytes[at];
        bytes[at] = high;
        EXPECT_FALSE(GetParam().scan(bytes.data(), size))
            << size << " bytes, " << int{high} << " at " << at;
        bytes[at] = kept;
      }
    }
  }
  const std::uint8_t edges[] = {0x00, 0x7F, 0x41};
  EXPECT_TRUE(GetParam().scan(edges, sizeof edges));
}

// The move gives memmove's bytes one place up, leaves the byte before them
// and the storage around them as they were, and tells ASCII as the scan
// does, wherever a high byte lies.
TEST_P(Ascii, MoveUpIsMemmoveAndScan) {
  for (const std::size_t size : kSizes) {
    for (std::size_t at = 0; at <= size; at += size / 7 + 1) {
      // A guard byte on each side of the size + 1 bytes the move touches.
      std::vector<std::uint8_t> bytes(size + 3, 0xEE);
      const std::vector<std::uint8_t> low = lowBytes(size);
      std::copy(low.begin(), low.end(), bytes.begin() + 1);
      // at == size: no high byte at all.
      if (at < size) bytes[1 + at] = 0x80 | static_cast<std::uint8_t>(at);
      std::vector<std::uint8_t> want = bytes;
      std::memmove(want.data() + 2, want.data() + 1, size);
      const bool ascii = GetParam().move(bytes.data() + 1, size);
      EXPECT_EQ(ascii, at == size) << size << " bytes, high byte at " << at;
      EXPECT_TRUE(bytes == want) << size << " bytes, high byte at " << at;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Routines, Ascii, testing::ValuesIn(kRoutines),
                         [](const testing::TestParamInfo<Routines>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace qxwire
