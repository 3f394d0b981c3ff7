// CRC-32 with WebAssembly SIMD128: 32 registers at once, four 32-bit lanes in
// each of eight v128 registers, one lane per slice of the input.
//
// As in the x86 routines, the lanes run the normal form over bit-reversed
// input words, so the bit to test is the sign bit and a step is
//   r = (r + r) ^ (poly & (r >> 31, arithmetic))
// still one conditional shift-and-XOR per bit of every byte. The registers
// are joined in the lanes too, four bit-at-a-time multiplications to a
// vector.
#include "codec/crc32.h"

#if QXWIRE_WASM_SIMD128

#include <wasm_simd128.h>

#include <cstdint>

#include "codec/crc32_lanes.h"

namespace qxwire {
namespace {

constexpr int groups = 8;
constexpr std::size_t laneCount = 4 * groups;

// Shorter inputs go to one register: the join's fixed cost outweighs the lanes.
constexpr std::size_t lanesFrom = 512;

// Longer inputs go through in rounds of this many bytes, so that the 32 read
// positions stay close together in memory.
constexpr std::size_t wideRound = 4u << 20;

inline v128_t step(v128_t r, v128_t poly) {
  return wasm_v128_xor(wasm_i32x4_add(r, r), wasm_v128_and(wasm_i32x4_shr(r, 31), poly));
}

// Reverses the 32 bits of every lane: a byte swap, then nibbles, pairs and
// single bits swapped with masks and shifts.
inline v128_t reverseLanes(v128_t x) {
  const v128_t nibbles = wasm_i8x16_splat(0x0F);
  const v128_t pairs = wasm_i8x16_splat(0x33);
  const v128_t bits = wasm_i8x16_splat(0x55);
  x = wasm_i8x16_shuffle(x, x, 3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12);
  x = wasm_v128_or(wasm_v128_and(wasm_u32x4_shr(x, 4), nibbles),
                   wasm_i32x4_shl(wasm_v128_and(x, nibbles), 4));
  x = wasm_v128_or(wasm_v128_and(wasm_u32x4_shr(x, 2), pairs),
                   wasm_i32x4_shl(wasm_v128_and(x, pairs), 2));
  x = wasm_v128_or(wasm_v128_and(wasm_u32x4_shr(x, 1), bits),
                   wasm_i32x4_shl(wasm_v128_and(x, bits), 1));
  return x;
}

// rows[j] holds words 0..3 of row j; afterwards rows[k] holds word k of
// rows 0..3, row j in lane j.
inline void transpose4x4(v128_t* rows) {
  const v128_t t0 = wasm_i32x4_shuffle(rows[0], rows[1], 0, 4, 1, 5);
  const v128_t t1 = wasm_i32x4_shuffle(rows[0], rows[1], 2, 6, 3, 7);
  const v128_t t2 = wasm_i32x4_shuffle(rows[2], rows[3], 0, 4, 1, 5);
  const v128_t t3 = wasm_i32x4_shuffle(rows[2], rows[3], 2, 6, 3, 7);
  rows[0] = wasm_i64x2_shuffle(t0, t2, 0, 2);
  rows[1] = wasm_i64x2_shuffle(t0, t2, 1, 3);
  rows[2] = wasm_i64x2_shuffle(t1, t3, 0, 2);
  rows[3] = wasm_i64x2_shuffle(t1, t3, 1, 3);
}

// a times b modulo the polynomial in every lane, in the normal form (bit i
// the coefficient of x^i), for a b that is the same in every lane: b * x^i
// is collected wherever bit i of a is set, each one step on from the last.
// The b chain is shared by all the products of one call.
template <int count>
inline void multiplyLanes(v128_t* a, std::uint32_t b, v128_t poly) {
  v128_t power = wasm_i32x4_splat(static_cast<int>(b));
  v128_t product[count];
  for (v128_t& p : product) p = wasm_i32x4_splat(0);
  for (int bit = 0; bit < 32; ++bit) {
    for (int k = 0; k < count; ++k) {
      const v128_t set = wasm_i32x4_shr(wasm_i32x4_shl(a[k], 31 - bit), 31);
      product[k] = wasm_v128_xor(product[k], wasm_v128_and(set, power));
    }
    power = step(power, poly);
  }
  for (int k = 0; k < count; ++k) a[k] = product[k];
}

// Registers of consecutive slices in lanes 0..3 of v[0], then of v[1], and
// so on: the even-numbered ones of a pair of registers, and the odd.
inline v128_t evenLanes(v128_t a, v128_t b) { return wasm_i32x4_shuffle(a, b, 0, 2, 4, 6); }
inline v128_t oddLanes(v128_t a, v128_t b) { return wasm_i32x4_shuffle(a, b, 1, 3, 5, 7); }

// One round of joining: each even register times x^(8 * slice bytes) (in
// normal form: power), then XORed with the odd one after it; twice as many
// registers in as out, in order.
template <int out>
inline void joinRound(v128_t* v, std::uint32_t power, v128_t poly) {
  v128_t even[out];
  v128_t odd[out];
  for (int k = 0; k < out; ++k) {
    even[k] = evenLanes(v[2 * k], v[2 * k + 1]);
    odd[k] = oddLanes(v[2 * k], v[2 * k + 1]);
  }
  multiplyLanes<out>(even, power, poly);
  for (int k = 0; k < out; ++k) v[k] = wasm_v128_xor(even[k], odd[k]);
}

// The 32 normal-form registers of consecutive slices, four to a vector,
// joined into the reflected register over all of them: five rounds of
// pairs, the multiplications of a round four to a vector.
// normal[i] is x^(8 * slice bytes * 2^i) in the normal form.
std::uint32_t joinLanes(v128_t* v, const std::uint32_t* normal, v128_t poly) {
  joinRound<4>(v, normal[0], poly);
  joinRound<2>(v, normal[1], poly);
  joinRound<1>(v, normal[2], poly);
  // Four registers left, then two, in the low lanes of one vector.
  v[1] = v[0];
  joinRound<1>(v, normal[3], poly);
  v[1] = v[0];
  joinRound<1>(v, normal[4], poly);
  return crclanes::reverseBits(static_cast<std::uint32_t>(wasm_i32x4_extract_lane(v[0], 0)));
}

// Runs 32 lanes over 32 slices of slice bytes (a multiple of 16), lane j of
// register g on slice 4 * g + j, and returns the register over all of them,
// started from start. Each round loads 16 contiguous bytes of every slice
// and transposes them in registers.
std::uint32_t runSlices(const std::uint8_t* data, std::size_t slice, std::uint32_t start) {
  const v128_t poly = wasm_i32x4_splat(static_cast<int>(crclanes::normalPoly));
  // The multipliers of the join depend on the slice length only, which
  // follows from the input's length, never from its bytes; most calls repeat
  // the last one's (a caller's messages of one size, inputs within a few
  // hundred bytes of each other), so those are kept, and a new length's are
  // computed in the loop, beside the steps. The build runs on one thread.
  constexpr int joins = 5;  // log2(32) rounds of joining
  static std::size_t keptSlice = 0;
  static std::uint32_t kept[joins];
  const bool known = slice == keptSlice;
  crclanes::SlicePowers powers(known ? 0 : slice, known ? 0 : joins);
  v128_t acc[groups];
  for (v128_t& a : acc) a = wasm_i32x4_splat(0);
  acc[0] = wasm_i32x4_make(static_cast<int>(crclanes::reverseBits(start)), 0, 0, 0);
  for (std::size_t at = 0; at < slice; at += 16) {
    if (powers.pending()) powers.advance();
    v128_t words[4][groups];
    for (int g = 0; g < groups; ++g) {
      v128_t rows[4];
      for (int j = 0; j < 4; ++j) {
        rows[j] = wasm_v128_load(data + (4 * g + j) * slice + at);
      }
      transpose4x4(rows);
      for (int k = 0; k < 4; ++k) words[k][g] = reverseLanes(rows[k]);
    }
    for (int k = 0; k < 4; ++k) {
      for (int g = 0; g < groups; ++g) acc[g] = wasm_v128_xor(acc[g], words[k][g]);
      for (int bit = 0; bit < 32; ++bit) {
        for (int g = 0; g < groups; ++g) acc[g] = step(acc[g], poly);
      }
    }
  }
  if (!known) {
    for (int i = 0; i < joins; ++i) kept[i] = crclanes::reverseBits(powers[i]);
    keptSlice = slice;
  }
  return joinLanes(acc, kept, poly);
}

// Slices of 4 KiB or more read 32 places whose distances are near multiples
// of 4 KiB, which fall in the same cache sets unless each slice is an odd
// multiple of 64 bytes. Shorter slices cannot collide so: below this much
// input the lanes take it in one round of slices of a multiple of 16 bytes,
// one join for the whole input.
constexpr std::size_t wideFrom = laneCount * (4u << 10);

// Slices of an odd multiple of 64 bytes while the input has wideFrom bytes,
// then one round of shorter slices, a multiple of 16, and the last bytes
// through one register.
constexpr crclanes::LaneRound rounds[] = {
    {runSlices, laneCount, wideFrom, 0, wideRound},
    crclanes::LaneRound::once(runSlices, laneCount, 16, lanesFrom),
};

}  // namespace

std::uint32_t crc32Simd128(const std::uint8_t* data, std::size_t size) {
  return crclanes::crc32OverRounds(data, size, lanesFrom, rounds);
}

}  // namespace qxwire

#endif  // QXWIRE_WASM_SIMD128
