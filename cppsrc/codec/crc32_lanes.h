#ifndef QXWIRE_CODEC_CRC32_LANES_H
#define QXWIRE_CODEC_CRC32_LANES_H

// Arithmetic shared by the CRC-32 routines that run several registers at
// once over consecutive slices of their input and join the slices at the end.
// Registers here are in the reflected representation that crc32 runs: bit 31
// holds the coefficient of x^0, bit 0 that of x^31. Nothing is looked up in
// a table: every product is formed one bit at a time.

#include <cstddef>
#include <cstdint>

#include "codec/crc32.h"

namespace qxwire {
namespace crclanes {

// The CRC-32 polynomial 0x04C11DB7 reflected, with x^32 implied.
inline constexpr std::uint32_t reflectedPoly = 0xEDB88320u;
// The same polynomial in normal form, for registers that shift left.
inline constexpr std::uint32_t normalPoly = 0x04C11DB7u;

// One conditional shift-and-XOR step: the register times x.
inline std::uint32_t timesX(std::uint32_t r) {
  // Written as a choice so that compilers emit a conditional move: three
  // cycles of latency against four for the masked form, and the products
  // that join slices are long chains of these.
  return (r & 1u) ? (r >> 1) ^ reflectedPoly : r >> 1;
}

// Bit i of the result is bit 31 - i of v: turns a normal-form register into
// the reflected one and back. A byte swap, then nibbles, pairs and single
// bits swapped with masks and shifts.
inline std::uint32_t reverseBits(std::uint32_t v) {
  v = (v >> 24) | ((v >> 8) & 0x0000FF00u) | ((v << 8) & 0x00FF0000u) | (v << 24);
  v = ((v >> 4) & 0x0F0F0F0Fu) | ((v & 0x0F0F0F0Fu) << 4);
  v = ((v >> 2) & 0x33333333u) | ((v & 0x33333333u) << 2);
  v = ((v >> 1) & 0x55555555u) | ((v & 0x55555555u) << 1);
  return v;
}

// Four bytes as a little-endian word, on any host byte order: XORed into a
// reflected register, they take the place of four byte-at-a-time XORs.
inline std::uint32_t loadLE32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) |
         (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) |
         (static_cast<std::uint32_t>(p[3]) << 24);
}

// The reflected register run over size bytes from reg, as crcRemainder does,
// for inputs too short for lanes: several steps at a time (eight on x86-64,
// four elsewhere), where each bit that leaves the register still has its own
// test and XORs in its own copy of the polynomial, shifted to where that step
// would have put it. The polynomial's five lowest bits are zero, so none of
// the first five XORs changes a bit that a later test of the group reads:
// those tests read the register's low bits directly (crc32_lanes.cc).
std::uint32_t shortRemainder(const std::uint8_t* data, std::size_t size,
                             std::uint32_t reg);

// a times b modulo the polynomial, one coefficient of a at a time (two a
// round, at most 16 rounds).
std::uint32_t multiply(std::uint32_t a, std::uint32_t b);

// x^(8 * bytes) modulo the polynomial: what a register is multiplied by when
// that many zero bytes run through it. Square-and-multiply over the bits of
// the exponent.
std::uint32_t powerForBytes(std::uint64_t bytes);

// The multipliers that join slices of one length: x^(8 * bytes), its square,
// its fourth power and so on, count values wanted. They come from one chain
// of about a dozen dependent multiplications, which the caller can spread
// over a loop that does not depend on them, one advance() per round, so that
// the processor works on both at once.
class SlicePowers {
 public:
  SlicePowers(std::uint64_t bytes, int count);
  bool pending() const { return ready_ < count_; }
  // One multiplication of the chain (none once all eight values are ready).
  void advance();
  // x^(8 * bytes * 2^i) for i below 8, finishing the chain first if need be.
  std::uint32_t operator[](int i);

  static constexpr int capacity = 8;

 private:
  std::uint64_t exponent_;  // 8 * bytes
  int bit_ = 0;             // bits of the exponent below this are still to do
  std::uint32_t power_ = 0;
  int count_;
  int ready_ = 0;
  std::uint32_t values_[capacity] = {};
};

// Joins the registers of count consecutive slices of equal length (count a
// power of two; regs[0] is the first slice, the only one started from a
// non-zero value). powers[firstPower + i] must be x^(8 * slice length * 2^i).
// Returns the register over all the slices, as one register would have left
// it; regs is overwritten.
std::uint32_t joinSlices(std::uint32_t* regs, int count, SlicePowers& powers,
                         int firstPower = 0);

// The length of each of `lanes` equal slices for size bytes: the largest odd
// multiple of 64 that fits, so that the lanes' read positions fall in
// different cache sets; below 64 bytes a lane, the largest multiple of 4.
std::size_t sliceLength(std::size_t size, std::size_t lanes);

// A kernel that runs `lanes` registers over as many consecutive slices of
// slice bytes and returns the register over all of them, started from start.
using SliceRunner = std::uint32_t (*)(const std::uint8_t* data, std::size_t slice,
                                      std::uint32_t start);

// One round of the lane driver below. A repeated round runs while at least
// `from` bytes are left, over slices of sliceLength(min(left, cap), lanes);
// a single round runs once if `from` bytes are left, over slices of the left
// bytes divided by lanes, rounded down to a multiple of `multiple`.
struct LaneRound {
  SliceRunner run;
  std::size_t lanes;
  std::size_t from;
  std::size_t multiple;  // 0 for a repeated round
  std::size_t cap;

  static constexpr LaneRound repeated(SliceRunner run, std::size_t lanes,
                                      std::size_t cap = ~std::size_t{0}) {
    return {run, lanes, lanes * 64, 0, cap};
  }
  static constexpr LaneRound once(SliceRunner run, std::size_t lanes, std::size_t multiple,
                                  std::size_t from) {
    return {run, lanes, from, multiple, 0};
  }
};

// CRC-32 of size bytes through the rounds in order, then the bytes that no
// round took through one register; inputs below lanesFrom go to one register
// whole. Every routine that runs lanes is this driver over its own kernels.
template <std::size_t count>
std::uint32_t crc32OverRounds(const std::uint8_t* data, std::size_t size,
                              std::size_t lanesFrom, const LaneRound (&rounds)[count]) {
  std::uint32_t reg = crc32Model.init;
  if (size >= lanesFrom) {
    for (const LaneRound& round : rounds) {
      while (size >= round.from) {
        const std::size_t slice =
            round.multiple == 0
                ? sliceLength(size < round.cap ? size : round.cap, round.lanes)
                : (size / round.lanes) & ~(round.multiple - 1);
        if (slice == 0) break;
        reg = round.run(data, slice, reg);
        data += round.lanes * slice;
        size -= round.lanes * slice;
        if (round.multiple != 0) break;
      }
    }
  }
  return shortRemainder(data, size, reg) ^ crc32Model.xorOut;
}

}  // namespace crclanes
}  // namespace qxwire

#endif
