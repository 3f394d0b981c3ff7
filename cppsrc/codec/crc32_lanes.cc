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

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))

// On x86-64 eight steps at once, over a 64-bit window: its low 32 bits are
// the register and its high 32 the next input word, which reaches the
// register's bits as the steps shift it down, just as XORing that word in
// after 32 steps would. Step i of the eight tests bit 0 of the register
// after i steps: the window's bit i, changed only by the polynomials of the
// steps before it. The polynomial's low byte is 0x20, so that is bit i
// itself for i below 6, and bit i XOR bit i - 6 for steps 6 and 7. Each test
// is one `test` instruction (for steps 6 and 7 its parity flag, the parity
// of the two bits) and each step XORs in its own copy of the polynomial, by
// a conditional move, shifted by the steps left after it. The eight copies
// are XORed as a tree, not a chain: about six cycles a group on the
// dependent path, where two of timesX4 take about fourteen as compiled.
static_assert((reflectedPoly & 0xFFu) == 0x20u,
              "steps 0-5 test bits 0-5, steps 6 and 7 a pair of bits");

// The polynomial shifted right by 7 - i where the test of step i holds.
// The copy is read from memory by the conditional move itself: its address
// does not depend on the register, so the load is done early and keeps the
// eight copies out of the registers the steps need.
template <int shift>
constexpr std::uint64_t polyShifted = reflectedPoly >> shift;

template <unsigned bits, int shift, bool parity>
inline std::uint64_t stepTerm(std::uint64_t window) {
  std::uint64_t term = 0;
  if (parity) {
    // The parity flag is set where the two bits are equal.
    __asm__("test %[bits], %k[window]\n\tcmovnp %[copy], %[term]"
            : [term] "+r"(term)
            : [window] "r"(window), [bits] "i"(bits), [copy] "m"(polyShifted<shift>)
            : "cc");
  } else {
    __asm__("test %[bits], %k[window]\n\tcmovnz %[copy], %[term]"
            : [term] "+r"(term)
            : [window] "r"(window), [bits] "i"(bits), [copy] "m"(polyShifted<shift>)
            : "cc");
  }
  return term;
}

// Keeps the compiler from re-associating the XOR tree into a chain.
inline void keepSum(std::uint64_t& sum) { __asm__("" : "+r"(sum)); }

inline std::uint64_t timesX8(std::uint64_t w) {
  std::uint64_t a = stepTerm<0x01, 7, false>(w) ^ stepTerm<0x02, 6, false>(w);
  std::uint64_t b = stepTerm<0x04, 5, false>(w) ^ stepTerm<0x08, 4, false>(w);
  std::uint64_t c = stepTerm<0x10, 3, false>(w) ^ stepTerm<0x20, 2, false>(w);
  std::uint64_t d = stepTerm<0x41, 1, true>(w) ^ stepTerm<0x82, 0, true>(w);
  keepSum(a);
  keepSum(b);
  keepSum(c);
  keepSum(d);
  std::uint64_t ab = a ^ b;
  std::uint64_t cd = c ^ d;
  keepSum(ab);
  keepSum(cd);
  std::uint64_t shifted = (w >> 8) ^ ab;
  keepSum(shifted);
  return shifted ^ cd;
}

inline std::uint64_t loadLE64(const std::uint8_t* p) {
  return loadLE32(p) | (static_cast<std::uint64_t>(loadLE32(p + 4)) << 32);
}

}  // namespace

std::uint32_t shortRemainder(const std::uint8_t* data, std::size_t size,
                             std::uint32_t reg) {
  // The groups stay a loop: a short input's call runs among much of the
  // host's code, and there the unrolled form, four times the size, measured
  // slower, not faster.
  for (; size >= 8; size -= 8, data += 8) {
    std::uint64_t w = reg ^ loadLE64(data);
#pragma GCC unroll 1
    for (int i = 0; i < 8; ++i) w = timesX8(w);
    reg = static_cast<std::uint32_t>(w);
  }
  if (size >= 4) {
    std::uint64_t w = reg ^ loadLE32(data);
#pragma GCC unroll 1
    for (int i = 0; i < 4; ++i) w = timesX8(w);
    reg = static_cast<std::uint32_t>(w);
    size -= 4;
    data += 4;
  }
  for (; size > 0; --size, ++data) {
    reg = static_cast<std::uint32_t>(timesX8(reg ^ *data));
  }
  return reg;
}

#else

// Four steps at once, each bit's test read from r directly (the reflected
// polynomial's low five bits are zero).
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

#endif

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
