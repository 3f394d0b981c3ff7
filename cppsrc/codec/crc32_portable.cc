// CRC-32 over sixteen slices at once, in plain C++ for any processor.
//
// Each slice has its own register and every byte still goes through eight
// conditional shift-and-XOR steps; the registers are independent, so the
// processor overlaps their steps instead of waiting on one chain. Two 32-bit
// registers share one 64-bit word, so one shift, AND and XOR serve both, and
// a multiplication by the two tested bits selects the polynomial for each
// half at once.
#include <cstdint>

#include "codec/crc32.h"
#include "codec/crc32_lanes.h"

namespace qxwire {
namespace {

using crclanes::loadLE32;

constexpr int pairCount = 8;
constexpr std::size_t laneCount = 2 * pairCount;

// Shorter inputs go to one register: the join's fixed cost outweighs the lanes.
constexpr std::size_t lanesFrom = 256;

// One step for the two registers of a pair (high and low 32 bits). The low
// half's bit 0 and the high half's bit 0 (bit 32) decide; the high half's
// bit 0 must not enter the low half's bit 31 when the word shifts.
inline std::uint64_t stepPair(std::uint64_t pair) {
  constexpr std::uint64_t testBits = 0x0000000100000001u;
  constexpr std::uint64_t keep = 0x7FFFFFFF7FFFFFFFu;
  return ((pair >> 1) & keep) ^ ((pair & testBits) * crclanes::reflectedPoly);
}

// Words at the same offset of two neighbouring slices, the first in the high
// half.
inline std::uint64_t pairWord(const std::uint8_t* first, std::size_t slice) {
  return (static_cast<std::uint64_t>(loadLE32(first)) << 32) |
         loadLE32(first + slice);
}

// Runs sixteen registers over the 16 * slice bytes at data (slice a multiple
// of 4) and returns the register over all of them, started from start.
std::uint32_t runSlices(const std::uint8_t* data, std::size_t slice,
                        std::uint32_t start) {
  const std::size_t stride = 2 * slice;
  crclanes::SlicePowers powers(slice, 4);  // one per round of the join
  std::uint64_t r0 = static_cast<std::uint64_t>(start) << 32;
  std::uint64_t r1 = 0, r2 = 0, r3 = 0, r4 = 0, r5 = 0, r6 = 0, r7 = 0;
  for (std::size_t at = 0; at < slice; at += 4) {
    const std::uint8_t* p = data + at;
    r0 ^= pairWord(p, slice);
    r1 ^= pairWord(p + stride, slice);
    r2 ^= pairWord(p + 2 * stride, slice);
    r3 ^= pairWord(p + 3 * stride, slice);
    r4 ^= pairWord(p + 4 * stride, slice);
    r5 ^= pairWord(p + 5 * stride, slice);
    r6 ^= pairWord(p + 6 * stride, slice);
    r7 ^= pairWord(p + 7 * stride, slice);
    if (powers.pending()) powers.advance();
    for (int bit = 0; bit < 32; ++bit) {
      r0 = stepPair(r0);
      r1 = stepPair(r1);
      r2 = stepPair(r2);
      r3 = stepPair(r3);
      r4 = stepPair(r4);
      r5 = stepPair(r5);
      r6 = stepPair(r6);
      r7 = stepPair(r7);
    }
  }
  const std::uint64_t pairs[pairCount] = {r0, r1, r2, r3, r4, r5, r6, r7};
  std::uint32_t regs[laneCount];
  for (int k = 0; k < pairCount; ++k) {
    regs[2 * k] = static_cast<std::uint32_t>(pairs[k] >> 32);
    regs[2 * k + 1] = static_cast<std::uint32_t>(pairs[k]);
  }
  return crclanes::joinSlices(regs, static_cast<int>(laneCount), powers);
}

// Each round takes the largest part that splits into sixteen slices of an
// odd multiple of 64 bytes; then one round of slices of a multiple of 4, and
// what is left (under 64 bytes) through one register.
constexpr crclanes::LaneRound rounds[] = {
    crclanes::LaneRound::repeated(runSlices, laneCount),
    crclanes::LaneRound::once(runSlices, laneCount, 4, 4 * laneCount),
};

}  // namespace

std::uint32_t crc32Portable(const std::uint8_t* data, std::size_t size) {
  return crclanes::crc32OverRounds(data, size, lanesFrom, rounds);
}

}  // namespace qxwire
