#include "codec/crc32_lanes.h"

namespace qxwire {
namespace crclanes {

std::uint32_t multiply(std::uint32_t a, std::uint32_t b) {
  // Walks a from its x^0 coefficient (bit 31) upwards; b follows as b * x^i.
  std::uint32_t product = 0;
  while (a != 0) {
    product ^= b & (0u - (a >> 31));
    a <<= 1;
    b = timesX(b);
  }
  return product;
}

std::uint32_t powerForBytes(std::uint64_t bytes) {
  const std::uint64_t n = bytes * 8;
  // Below x^32 a power is a single coefficient: no reduction yet.
  if (n < 32) return 0x80000000u >> n;
  int top = 63;
  while (((n >> top) & 1u) == 0) --top;
  // Start from the leading five bits of n (16 to 31), then square once for
  // every further bit, multiplying by x where that bit is set.
  int bit = top - 4;
  std::uint32_t power = 0x80000000u >> (n >> bit);
  while (bit-- > 0) {
    power = multiply(power, power);
    if ((n >> bit) & 1u) power = timesX(power);
  }
  return power;
}

std::uint32_t joinSlices(std::uint32_t* regs, int count, std::uint32_t power) {
  // Pairs of neighbours first, then pairs of pairs: the multiplications of
  // one round are independent of each other.
  for (int width = 1; width < count; width *= 2) {
    for (int i = 0; i + width < count; i += 2 * width) {
      regs[i] = multiply(regs[i], power) ^ regs[i + width];
    }
    if (2 * width < count) power = multiply(power, power);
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
