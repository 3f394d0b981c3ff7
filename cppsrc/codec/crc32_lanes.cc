#include "codec/crc32_lanes.h"

namespace qxwire {
namespace crclanes {

namespace {

// Two steps at once, r times x^2: the bit shifted out second is r's bit 1
// unchanged, because the reflected polynomial's bit 0 is zero.
inline std::uint32_t timesX2(std::uint32_t r) {
  return (r >> 2) ^ ((r & 1u) ? reflectedPoly >> 1 : 0u) ^
         ((r & 2u) ? reflectedPoly : 0u);
}

// Four steps at once; see shortRemainder.
inline std::uint32_t timesX4(std::uint32_t r) {
  static_assert((reflectedPoly & 0x1Fu) == 0, "the four tests read r directly");
  return ((r >> 4) ^ ((reflectedPoly >> 3) & (0u - (r & 1u)))) ^
         (((reflectedPoly >> 2) & (0u - ((r >> 1) & 1u))) ^
          ((reflectedPoly >> 1) & (0u - ((r >> 2) & 1u)))) ^
         (reflectedPoly & (0u - ((r >> 3) & 1u)));
}

}  // namespace

std::uint32_t shortRemainder(const std::uint8_t* data, std::size_t size,
                             std::uint32_t reg) {
  for (; size >= 4; size -= 4, data += 4) {
    reg ^= loadLE32(data);
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC unroll 8
#endif
    for (int i = 0; i < 8; ++i) reg = timesX4(reg);
  }
  for (; size > 0; --size, ++data) {
    reg ^= *data;
    reg = timesX4(timesX4(reg));
  }
  return reg;
}

std::uint32_t multiply(std::uint32_t a, std::uint32_t b) {
  // Walks a from its x^0 coefficient (bit 31) upwards, two coefficients a
  // round: b follows as b * x^(2k) and collects the even ones; the odd ones
  // are collected apart and multiplied by x once at the end. Half as many
  // rounds on the dependent chain as one coefficient a round.
  std::uint32_t even = 0;
  std::uint32_t odd = 0;
  while (a != 0) {
    even ^= b & (0u - (a >> 31));
    odd ^= b & (0u - ((a >> 30) & 1u));
    a <<= 2;
    b = timesX2(b);
  }
  return even ^ timesX(odd);
}

std::uint32_t powerForBytes(std::uint64_t bytes) {
  SlicePowers powers(bytes, 1);
  return powers[0];
}

SlicePowers::SlicePowers(std::uint64_t bytes, int count)
    : exponent_(bytes * 8), count_(count) {
  // Below x^32 a power is a single coefficient, so the chain starts from the
  // exponent's leading five bits (16 to 31) at no cost.
  if (exponent_ < 32) {
    bit_ = 0;
    power_ = 0x80000000u >> exponent_;
  } else {
    int top = 63;
    while (((exponent_ >> top) & 1u) == 0) --top;
    bit_ = top - 4;
    power_ = 0x80000000u >> (exponent_ >> bit_);
  }
  if (bit_ == 0 && count_ > 0) values_[ready_++] = power_;
}

void SlicePowers::advance() {
  if (ready_ == capacity) return;
  // Square once for every further bit of the exponent, multiplying by x where
  // that bit is set; after the last bit every square is the next value.
  power_ = multiply(power_, power_);
  if (bit_ > 0) {
    --bit_;
    if ((exponent_ >> bit_) & 1u) power_ = timesX(power_);
    if (bit_ == 0) values_[ready_++] = power_;
  } else {
    values_[ready_++] = power_;
  }
}

std::uint32_t SlicePowers::operator[](int i) {
  while (ready_ <= i) advance();
  return values_[i];
}

std::uint32_t joinSlices(std::uint32_t* regs, int count, SlicePowers& powers,
                         int firstPower) {
  // Pairs of neighbours first, then pairs of pairs: the multiplications of
  // one round are independent of each other.
  int level = firstPower;
  for (int width = 1; width < count; width *= 2, ++level) {
    const std::uint32_t power = powers[level];
    for (int i = 0; i + width < count; i += 2 * width) {
      regs[i] = multiply(regs[i], power) ^ regs[i + width];
    }
  }
  return regs[0];
}

std::size_t sliceLength(std::size_t size, std::size_t lanes) {
  const std::size_t share = size / lanes;
  if (share < 64) return share & ~static_cast<std::size_t>(3);
  std::size_t blocks = share / 64;
  if (blocks % 2 == 0) --blocks;
  return blocks * 64;
}

}  // namespace crclanes
}  // namespace qxwire
