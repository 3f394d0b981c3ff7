// CRC-32 with x86 vector registers: one 32-bit lane per slice of the input,
// 64 at once in eight YMM registers (AVX2) or up to 192 in twelve ZMM
// registers (AVX-512).
//
// The lanes run the normal form (most significant bit first) over input
// words whose 32 bits are reversed; the normal register is then the bit
// reversal of the reflected one that crc32 keeps. In that form the bit to
// test is the sign bit, so one step is three instructions:
//   r = (r + r) ^ blend(0, poly, r)
// (with AVX-512, an add, an arithmetic shift and one ternary-logic op), still
// one conditional shift-and-XOR per bit of every byte. Reversing the input's
// bits is a fixed permutation: masks and shifts, or where the processor has
// GFNI, one affine byte transform. Each function
// here is compiled for its instruction set alone (a target attribute), and
// dispatch.cc calls them only where the processor runs them.
#include "codec/crc32.h"

#if QXWIRE_X86_SIMD

// GCC 12's AVX-512 headers warn about their own undefined placeholder operands.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include <immintrin.h>

#include <cstdint>

#include "codec/crc32_lanes.h"

namespace qxwire {
namespace {

using crclanes::loadLE32;

// The polynomial where r's sign bit is set, zero elsewhere, in one vblendvps
// (GCC turns the intrinsic into a compare and an AND, one instruction more).
QXWIRE_TARGET_AVX2 inline __m256i polyWhereSignSet(__m256i r, __m256i poly) {
#if defined(__GNUC__) && !defined(__clang__)
  __m256i out;
  __asm__("vblendvps %3, %2, %1, %0"
          : "=x"(out)
          : "x"(_mm256_setzero_si256()), "x"(poly), "x"(r));
  return out;
#else
  return _mm256_castps_si256(_mm256_blendv_ps(_mm256_setzero_ps(),
                                              _mm256_castsi256_ps(poly),
                                              _mm256_castsi256_ps(r)));
#endif
}

// One step in every lane: the register times x, normal form.
QXWIRE_TARGET_AVX2 inline __m256i step(__m256i r, __m256i poly) {
  return _mm256_xor_si256(_mm256_add_epi32(r, r), polyWhereSignSet(r, poly));
}

// Two steps in every lane, each bit with its own test and XOR:
//   r * x^2 = (r << 2) ^ (poly << 1 where bit 31) ^ (poly where bit 30).
// The second bit shifted out is bit 30 unchanged, because the polynomial's
// bit 31 is zero. Six instructions as for two steps, but one add fewer and a
// shorter dependency chain.
QXWIRE_TARGET_AVX2 inline __m256i step2(__m256i r, __m256i poly, __m256i poly2) {
  return _mm256_xor_si256(
      _mm256_xor_si256(_mm256_slli_epi32(r, 2), polyWhereSignSet(r, poly2)),
      polyWhereSignSet(_mm256_add_epi32(r, r), poly));
}

// Reverses the 32 bits of every lane: a byte swap, then nibbles, pairs and
// single bits swapped with masks and shifts.
QXWIRE_TARGET_AVX2 inline __m256i reverseLanes(__m256i x) {
  const __m256i byteSwap = _mm256_setr_epi8(
      3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12,
      3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12);
  const __m256i nibbles = _mm256_set1_epi8(0x0F);
  const __m256i pairs = _mm256_set1_epi8(0x33);
  const __m256i bits = _mm256_set1_epi8(0x55);
  x = _mm256_shuffle_epi8(x, byteSwap);
  x = _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi32(x, 4), nibbles),
                      _mm256_slli_epi32(_mm256_and_si256(x, nibbles), 4));
  x = _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi32(x, 2), pairs),
                      _mm256_slli_epi32(_mm256_and_si256(x, pairs), 2));
  x = _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi32(x, 1), bits),
                      _mm256_slli_epi32(_mm256_and_si256(x, bits), 1));
  return x;
}

// The same with GFNI: the affine transform whose matrix is the identity's
// mirror image (0x8040201008040201) reverses the bits of every byte, and the
// byte swap their order in the word. A fixed permutation of bits, two ops.
QXWIRE_TARGET_AVX2_GFNI inline __m256i reverseLanesGfni(__m256i x) {
  const __m256i byteSwap = _mm256_setr_epi8(
      3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12,
      3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12);
  const __m256i mirror = _mm256_set1_epi64x(static_cast<long long>(0x8040201008040201ull));
  return _mm256_gf2p8affine_epi64_epi8(_mm256_shuffle_epi8(x, byteSwap), mirror, 0);
}

// rows[j] holds words 0..7 of row j; afterwards rows[k] holds word k of
// rows 0..7, row j in lane j.
QXWIRE_TARGET_AVX2 inline void transpose8x8(__m256i* rows) {
  __m256i t[8];
  for (int i = 0; i < 8; i += 2) {
    t[i] = _mm256_unpacklo_epi32(rows[i], rows[i + 1]);
    t[i + 1] = _mm256_unpackhi_epi32(rows[i], rows[i + 1]);
  }
  __m256i u[8];
  for (int h = 0; h < 8; h += 4) {
    u[h] = _mm256_unpacklo_epi64(t[h], t[h + 2]);
    u[h + 1] = _mm256_unpackhi_epi64(t[h], t[h + 2]);
    u[h + 2] = _mm256_unpacklo_epi64(t[h + 1], t[h + 3]);
    u[h + 3] = _mm256_unpackhi_epi64(t[h + 1], t[h + 3]);
  }
  for (int k = 0; k < 4; ++k) {
    rows[k] = _mm256_permute2x128_si256(u[k], u[k + 4], 0x20);
    rows[k + 4] = _mm256_permute2x128_si256(u[k], u[k + 4], 0x31);
  }
}

// a times b modulo the polynomial in every lane, normal form: Horner over
// the bits of a from its top coefficient down.
QXWIRE_TARGET_AVX2 inline __m256i multiplyLanes(__m256i a, __m256i b, __m256i poly) {
  __m256i product = _mm256_setzero_si256();
  for (int bit = 0; bit < 32; ++bit) {
    product = _mm256_xor_si256(step(product, poly), polyWhereSignSet(a, b));
    a = _mm256_add_epi32(a, a);
  }
  return product;
}

// Joins the registers of 8 * groups consecutive slices, lane j of acc[g]
// holding slice groups * j + g, into one reflected register. powers[i] is
// x^(8 * slice length * 2^i).
template <int groups>
QXWIRE_TARGET_AVX2 std::uint32_t joinLanes(__m256i* acc, crclanes::SlicePowers& powers,
                                     __m256i poly) {
  // Across the registers first: after these rounds lane j of acc[0] holds
  // slices groups * j to groups * j + groups - 1.
  int level = 0;
  for (int width = 1; width < groups; width *= 2, ++level) {
    const __m256i factor = _mm256_set1_epi32(
        static_cast<int>(crclanes::reverseBits(powers[level])));
    for (int g = 0; g + width < groups; g += 2 * width) {
      acc[g] = _mm256_xor_si256(multiplyLanes(acc[g], factor, poly),
                                acc[g + width]);
    }
  }
  alignas(32) std::uint32_t regs[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(regs), acc[0]);
  for (std::uint32_t& r : regs) r = crclanes::reverseBits(r);
  return crclanes::joinSlices(regs, 8, powers, level);
}

// log2(8 * groups): the rounds of joining, one multiplier each.
constexpr int joinRounds(int groups) { return groups == 8 ? 6 : 3; }

constexpr std::size_t prefetchAhead = 256;

// Shorter inputs go to one register: the join's fixed cost outweighs the lanes.
constexpr std::size_t lanesFrom = 96;

// Longer inputs go through in rounds of this many bytes: 64 read positions
// spread wider come from memory markedly slower.
constexpr std::size_t wideRound = 4u << 20;

// Loads 32 contiguous bytes at offset at of each of 64 slices and transposes
// them in registers: words[k][g] holds word k of the slices of group g, slice
// 8 * j + g in lane j. The caller reverses their bits for the normal-form
// lanes, in whichever way its instruction set does best.
QXWIRE_TARGET_AVX2 inline void loadBlock(const std::uint8_t* data, std::size_t slice,
                                         std::size_t at, __m256i (*words)[8]) {
  constexpr int groups = 8;
  const std::size_t rowStride = groups * slice;
  // 64 read positions are more than the hardware prefetcher follows, so
  // ask for each slice's line a few blocks ahead, once per 64-byte line.
  const bool prefetch = (at % 64) == 0 && at + prefetchAhead < slice;
  for (int g = 0; g < groups; ++g) {
    const std::uint8_t* p = data + g * slice + at;
    if (prefetch) {
      for (int j = 0; j < 8; ++j) {
        _mm_prefetch(reinterpret_cast<const char*>(p + j * rowStride + prefetchAhead),
                     _MM_HINT_T0);
      }
    }
    __m256i rows[8];
    for (int j = 0; j < 8; ++j) {
      rows[j] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + j * rowStride));
    }
    transpose8x8(rows);
    for (int k = 0; k < 8; ++k) words[k][g] = rows[k];
  }
}

// Every input from 4 KiB to 8 KiB (to 16 KiB with AVX-512) is cut into 64
// or 128 slices of 64 bytes, and for that length the join takes one round:
// each lane's register times x to the power of the bits that follow its
// slice, all lanes at once, then all XORed together. The multipliers,
// x^(512 * (count - 1 - i)) for slice i in the lanes' order, normal form,
// are computed on first use by the same bit-at-a-time arithmetic and kept:
// one set of powers for one slice length.
constexpr std::size_t oneRoundSlice = 64;

template <int regs, int width>
struct LaneFactors {
  alignas(64) std::uint32_t lane[regs][width];
};

// sliceOf(r, l): the slice that lane l of register r runs, of count.
template <int regs, int width, class SliceOf>
LaneFactors<regs, width> factorsForOneRound(int count, SliceOf sliceOf) {
  LaneFactors<regs, width> f{};
  for (int r = 0; r < regs; ++r) {
    for (int l = 0; l < width; ++l) {
      const std::uint64_t following = oneRoundSlice * (count - 1 - sliceOf(r, l));
      f.lane[r][l] = crclanes::reverseBits(crclanes::powerForBytes(following));
    }
  }
  return f;
}

// 64 lanes in eight YMM registers over 64 slices of one length, lane j of
// acc[g] on slice 8 * j + g; the first slice starts from start, the others
// from zero. The wide routines below feed it 32 bytes of every slice a round.
struct Avx2Slices {
  static constexpr int groups = 8;
  __m256i acc[groups];
  __m256i poly;
  __m256i poly2;  // poly << 1
  bool oneRound;
  crclanes::SlicePowers powers;

  QXWIRE_TARGET_AVX2 Avx2Slices(std::size_t slice, std::uint32_t start)
      : oneRound(slice == oneRoundSlice), powers(slice, oneRound ? 0 : joinRounds(groups)) {
    poly = _mm256_set1_epi32(static_cast<int>(crclanes::normalPoly));
    poly2 = _mm256_set1_epi32(static_cast<int>(crclanes::normalPoly << 1));
    for (__m256i& a : acc) a = _mm256_setzero_si256();
    acc[0] = _mm256_setr_epi32(static_cast<int>(crclanes::reverseBits(start)),
                               0, 0, 0, 0, 0, 0, 0);
  }

  // words as loadBlock leaves them, bit-reversed.
  QXWIRE_TARGET_AVX2 void run(const __m256i (*words)[groups]) {
    if (powers.pending()) powers.advance();
    for (int k = 0; k < 8; ++k) {
      for (int g = 0; g < groups; ++g) acc[g] = _mm256_xor_si256(acc[g], words[k][g]);
      for (int bit = 0; bit < 32; bit += 2) {
        for (int g = 0; g < groups; ++g) acc[g] = step2(acc[g], poly, poly2);
      }
    }
  }

  QXWIRE_TARGET_AVX2 std::uint32_t join() {
    if (!oneRound) return joinLanes<groups>(acc, powers, poly);
    static const auto factors =
        factorsForOneRound<groups, 8>(64, [](int g, int j) { return 8 * j + g; });
    __m256i sum = _mm256_setzero_si256();
    for (int g = 0; g < groups; ++g) {
      const __m256i factor =
          _mm256_load_si256(reinterpret_cast<const __m256i*>(factors.lane[g]));
      sum = _mm256_xor_si256(sum, multiplyLanes(acc[g], factor, poly));
    }
    alignas(32) std::uint32_t lanes[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), sum);
    std::uint32_t reg = 0;
    for (const std::uint32_t r : lanes) reg ^= r;
    return crclanes::reverseBits(reg);
  }
};

// Runs 64 lanes over 64 slices of slice bytes (a multiple of 32) and returns
// the register over all of them, started from start.
QXWIRE_TARGET_AVX2 std::uint32_t runWideSlices(const std::uint8_t* data,
                                               std::size_t slice, std::uint32_t start) {
  Avx2Slices lanes(slice, start);
  for (std::size_t at = 0; at < slice; at += 32) {
    alignas(32) __m256i words[8][Avx2Slices::groups];
    loadBlock(data, slice, at, words);
    for (auto& row : words) {
      for (__m256i& w : row) w = reverseLanes(w);
    }
    lanes.run(words);
  }
  return lanes.join();
}

// The same with the bits reversed by GFNI.
QXWIRE_TARGET_AVX2_GFNI std::uint32_t runWideSlicesGfni(const std::uint8_t* data,
                                                        std::size_t slice,
                                                        std::uint32_t start) {
  Avx2Slices lanes(slice, start);
  for (std::size_t at = 0; at < slice; at += 32) {
    alignas(32) __m256i words[8][Avx2Slices::groups];
    loadBlock(data, slice, at, words);
    for (auto& row : words) {
      for (__m256i& w : row) w = reverseLanesGfni(w);
    }
    lanes.run(words);
  }
  return lanes.join();
}

// One step in each of 16 lanes: (r + r) ^ (poly & (r >> 31, arithmetic)),
// where A ^ (B & C) is the ternary-logic function 0x78.
QXWIRE_TARGET_AVX512 inline __m512i step512(__m512i r, __m512i poly) {
  return _mm512_ternarylogic_epi32(_mm512_add_epi32(r, r), _mm512_srai_epi32(r, 31),
                                   poly, 0x78);
}

// Two steps in each of 16 lanes, each bit still with its own test and XOR:
//   r * x^2 = (r << 2) ^ (poly << 1 where bit 31) ^ (poly where bit 30).
// The second bit shifted out is bit 30 unchanged, because the polynomial's
// bit 31 is zero. Three operations a bit as in step512, on a chain of three
// (add, shift, ternary logic) where two steps of step512 make four.
QXWIRE_TARGET_AVX512 inline __m512i step2x512(__m512i r, __m512i poly, __m512i poly2) {
  const __m512i first = _mm512_ternarylogic_epi32(_mm512_slli_epi32(r, 2),
                                                  _mm512_srai_epi32(r, 31), poly2, 0x78);
  return _mm512_ternarylogic_epi32(first, _mm512_srai_epi32(_mm512_add_epi32(r, r), 31),
                                   poly, 0x78);
}

// Reverses the 32 bits of every lane: a byte shuffle, then nibbles, pairs and
// single bits exchanged, each by two shifts and one ternary-logic select
// (function 0xCA: mask ? A : B).
QXWIRE_TARGET_AVX512 inline __m512i reverseLanes512(__m512i x) {
  const __m512i byteSwap = _mm512_broadcast_i32x4(
      _mm_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12));
  x = _mm512_shuffle_epi8(x, byteSwap);
  x = _mm512_ternarylogic_epi32(_mm512_set1_epi32(0x0F0F0F0F), _mm512_srli_epi32(x, 4),
                                _mm512_slli_epi32(x, 4), 0xCA);
  x = _mm512_ternarylogic_epi32(_mm512_set1_epi32(0x33333333), _mm512_srli_epi32(x, 2),
                                _mm512_slli_epi32(x, 2), 0xCA);
  x = _mm512_ternarylogic_epi32(_mm512_set1_epi32(0x55555555), _mm512_srli_epi32(x, 1),
                                _mm512_slli_epi32(x, 1), 0xCA);
  return x;
}

// a times b modulo the polynomial in every lane, normal form (multiplyLanes
// on 16 lanes).
QXWIRE_TARGET_AVX512 inline __m512i multiplyLanes512(__m512i a, __m512i b, __m512i poly) {
  __m512i product = _mm512_setzero_si512();
  for (int bit = 0; bit < 32; ++bit) {
    product = _mm512_ternarylogic_epi32(step512(product, poly), _mm512_srai_epi32(a, 31), b,
                                        0x78);
    a = _mm512_add_epi32(a, a);
  }
  return product;
}

QXWIRE_TARGET_AVX512 inline __m512i join512(__m256i low, __m256i high) {
  return _mm512_inserti64x4(_mm512_castsi256_si512(low), high, 1);
}

// The same with GFNI: one affine byte transform after the byte shuffle.
QXWIRE_TARGET_AVX512_GFNI inline __m512i reverseLanes512Gfni(__m512i x) {
  const __m512i byteSwap = _mm512_broadcast_i32x4(
      _mm_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12));
  const __m512i mirror = _mm512_set1_epi64(static_cast<long long>(0x8040201008040201ull));
  return _mm512_gf2p8affine_epi64_epi8(_mm512_shuffle_epi8(x, byteSwap), mirror, 0);
}

// 64 * sets lanes over as many slices of one length, the first started from
// start, the others from zero. Each set of 64 slices sits in four ZMM
// registers, set s in acc[4s..4s+3]: register h of a set holds group h
// (slice 8j + h in lane j) in its low half and group h + 4 in its high half,
// so that the first two rounds of the join pair whole registers. With two or
// three sets, eight or twelve registers run side by side: enough independent
// chains to hide the two cycles that an add, shift or ternary logic takes on
// a ZMM register where they take one on a YMM. Each set follows the one
// before in memory, and joins it by one more power. The wide routines below
// feed it 32 bytes of every slice a round.
constexpr int maxSets = 3;

template <int sets>
struct Avx512Slices {
  static constexpr int regs = 4 * sets;
  __m512i acc[regs];
  __m512i poly;
  __m512i poly2;  // poly << 1
  bool oneRound;
  crclanes::SlicePowers powers;

  QXWIRE_TARGET_AVX512 Avx512Slices(std::size_t slice, std::uint32_t start)
      : oneRound(slice == oneRoundSlice),
        powers(slice, oneRound ? 0 : joinRounds(8) + (sets > 1 ? 1 : 0)) {
    poly = _mm512_set1_epi32(static_cast<int>(crclanes::normalPoly));
    poly2 = _mm512_set1_epi32(static_cast<int>(crclanes::normalPoly << 1));
    for (__m512i& a : acc) a = _mm512_setzero_si512();
    acc[0] = join512(_mm256_setr_epi32(static_cast<int>(crclanes::reverseBits(start)), 0, 0,
                                       0, 0, 0, 0, 0),
                     _mm256_setzero_si256());
  }

  // The 32 bytes at offset at of every slice, as loadBlock leaves them, set
  // by set: halves[s][k][g] holds word k of group g of set s.
  QXWIRE_TARGET_AVX512 static void load(const std::uint8_t* data, std::size_t slice,
                                        std::size_t at, __m256i (*halves)[8][8]) {
    for (int s = 0; s < sets; ++s) loadBlock(data + 64 * s * slice, slice, at, halves[s]);
  }

  // Word k of every slice as the registers take it, groups h and h + 4 of
  // a set in one register, not yet bit-reversed.
  QXWIRE_TARGET_AVX512 static __m512i word(const __m256i (*halves)[8][8], int k, int r) {
    return join512(halves[r / 4][k][r % 4], halves[r / 4][k][r % 4 + 4]);
  }

  // Once a block, before its words: one multiplication of the join's chain,
  // which the processor overlaps with the steps.
  QXWIRE_TARGET_AVX512 void beginBlock() {
    if (powers.pending()) powers.advance();
  }

  // One word of every slice, words[r] for register r, bit-reversed.
  template <bool twoBitStep>
  QXWIRE_TARGET_AVX512 void run(const __m512i* words) {
    for (int r = 0; r < regs; ++r) acc[r] = _mm512_xor_si512(acc[r], words[r]);
    if (twoBitStep) {
      for (int bit = 0; bit < 32; bit += 2) {
        for (int r = 0; r < regs; ++r) acc[r] = step2x512(acc[r], poly, poly2);
      }
    } else {
      for (int bit = 0; bit < 32; ++bit) {
        for (int r = 0; r < regs; ++r) acc[r] = step512(acc[r], poly);
      }
    }
  }

  QXWIRE_TARGET_AVX512 std::uint32_t join() {
    if (oneRound) {
      // The factors of 64 * maxSets slices; fewer sets take the last ones.
      static const auto factors =
          factorsForOneRound<4 * maxSets, 16>(64 * maxSets, [](int r, int l) {
            return 64 * (r / 4) + 8 * (l % 8) + (l < 8 ? r % 4 : r % 4 + 4);
          });
      __m512i sum = _mm512_setzero_si512();
      for (int r = 0; r < regs; ++r) {
        const __m512i f = _mm512_load_si512(factors.lane[4 * maxSets - regs + r]);
        sum = _mm512_xor_si512(sum, multiplyLanes512(acc[r], f, poly));
      }
      alignas(64) std::uint32_t lanes[16];
      _mm512_store_si512(lanes, sum);
      std::uint32_t reg = 0;
      for (const std::uint32_t r : lanes) reg ^= r;
      return crclanes::reverseBits(reg);
    }
    // Groups g and g + 1, then g and g + 2, in whole registers: lane j of
    // register 4s then holds slices 8j to 8j + 3 of set s in its low half and
    // 8j + 4 to 8j + 7 in its high half.
    for (int width = 1, level = 0; width < 4; width *= 2, ++level) {
      const __m512i factor =
          _mm512_set1_epi32(static_cast<int>(crclanes::reverseBits(powers[level])));
      for (int r = 0; r + width < regs; r += 2 * width) {
        acc[r] = _mm512_xor_si512(multiplyLanes512(acc[r], factor, poly), acc[r + width]);
      }
    }
    // Low halves by the third power, high halves added: 8 lanes a set, lane j
    // holding slices 8j to 8j + 7; two sets side by side in one register.
    alignas(64) std::uint32_t lanes[8 * sets + 8];
    const __m512i factor =
        _mm512_set1_epi32(static_cast<int>(crclanes::reverseBits(powers[2])));
    for (int s = 0; s < sets; s += 2) {
      const __m256i none = _mm256_setzero_si256();
      const bool pair = s + 1 < sets;
      const __m512i low = join512(_mm512_castsi512_si256(acc[4 * s]),
                                  pair ? _mm512_castsi512_si256(acc[4 * s + 4]) : none);
      const __m512i high =
          join512(_mm512_extracti64x4_epi64(acc[4 * s], 1),
                  pair ? _mm512_extracti64x4_epi64(acc[4 * s + 4], 1) : none);
      _mm512_store_si512(lanes + 8 * s,
                         _mm512_xor_si512(multiplyLanes512(low, factor, poly), high));
    }
    for (std::uint32_t& r : lanes) r = crclanes::reverseBits(r);
    // Each set's eight lanes, then the sets one after another, each over 64
    // slices: x^(8 * slice * 64) apart.
    std::uint32_t reg = crclanes::joinSlices(lanes, 8, powers, 3);
    for (int s = 1; s < sets; ++s) {
    reg = crclanes::multiply(reg, powers[6]) ^ crclanes::joinSlices(lanes + 8 * s, 8, powers, 3);
    }
    return reg;
  }
};

// Runs 64 * sets lanes over as many slices of slice bytes (a multiple of 32)
// and returns the register over all of them, started from start.
template <int sets, bool twoBitStep>
QXWIRE_TARGET_AVX512 std::uint32_t runWideSlices512(const std::uint8_t* data,
                                                    std::size_t slice, std::uint32_t start) {
  using Lanes = Avx512Slices<sets>;
  Lanes lanes(slice, start);
  for (std::size_t at = 0; at < slice; at += 32) {
    alignas(64) __m256i halves[sets][8][8];
    Lanes::load(data, slice, at, halves);
    lanes.beginBlock();
    for (int k = 0; k < 8; ++k) {
      __m512i row[Lanes::regs];
      for (int r = 0; r < Lanes::regs; ++r) row[r] = reverseLanes512(Lanes::word(halves, k, r));
      lanes.template run<twoBitStep>(row);
    }
  }
  return lanes.join();
}

// The same with the bits reversed by GFNI.
template <int sets, bool twoBitStep>
QXWIRE_TARGET_AVX512_GFNI std::uint32_t runWideSlices512Gfni(const std::uint8_t* data,
                                                             std::size_t slice,
                                                             std::uint32_t start) {
  using Lanes = Avx512Slices<sets>;
  Lanes lanes(slice, start);
  for (std::size_t at = 0; at < slice; at += 32) {
    alignas(64) __m256i halves[sets][8][8];
    Lanes::load(data, slice, at, halves);
    lanes.beginBlock();
    for (int k = 0; k < 8; ++k) {
      __m512i row[Lanes::regs];
      for (int r = 0; r < Lanes::regs; ++r) row[r] = reverseLanes512Gfni(Lanes::word(halves, k, r));
      lanes.template run<twoBitStep>(row);
    }
  }
  return lanes.join();
}

// Runs 8 * groups lanes over as many slices of slice bytes (a multiple of 4),
// one word of each slice at a time from scalar loads: for the short rest of
// an input, where slices are too short for the transposed loads.
template <int groups>
QXWIRE_TARGET_AVX2 std::uint32_t runNarrowSlices(const std::uint8_t* data,
                                          std::size_t slice, std::uint32_t start) {
  const __m256i poly = _mm256_set1_epi32(static_cast<int>(crclanes::normalPoly));
  const __m256i poly2 = _mm256_set1_epi32(static_cast<int>(crclanes::normalPoly << 1));
  const std::size_t s = groups * slice;
  crclanes::SlicePowers powers(slice, joinRounds(groups));
  __m256i acc[groups];
  for (__m256i& a : acc) a = _mm256_setzero_si256();
  acc[0] = _mm256_setr_epi32(static_cast<int>(crclanes::reverseBits(start)),
                             0, 0, 0, 0, 0, 0, 0);
  for (std::size_t at = 0; at < slice; at += 4) {
    if (powers.pending()) powers.advance();
    for (int g = 0; g < groups; ++g) {
      const std::uint8_t* p = data + g * slice + at;
      const __m256i words = _mm256_setr_epi32(
          static_cast<int>(loadLE32(p)), static_cast<int>(loadLE32(p + s)),
          static_cast<int>(loadLE32(p + 2 * s)), static_cast<int>(loadLE32(p + 3 * s)),
          static_cast<int>(loadLE32(p + 4 * s)), static_cast<int>(loadLE32(p + 5 * s)),
          static_cast<int>(loadLE32(p + 6 * s)), static_cast<int>(loadLE32(p + 7 * s)));
      acc[g] = _mm256_xor_si256(acc[g], reverseLanes(words));
    }
    for (int bit = 0; bit < 32; bit += 2) {
      for (int g = 0; g < groups; ++g) acc[g] = step2(acc[g], poly, poly2);
    }
  }
  return joinLanes<groups>(acc, powers, poly);
}

using crclanes::LaneRound;

// The bulk in rounds of 64 slices whose length is an odd multiple of 64
// bytes, then what is left in 64 and in 8 narrower slices (64 lanes of one
// word each join dearer than 8 lanes over longer slices), and the last few
// bytes through one register.
template <crclanes::SliceRunner runWide>
constexpr LaneRound avx2Rounds[] = {
    LaneRound::repeated(runWide, 64, wideRound),
    LaneRound::once(runNarrowSlices<8>, 64, 4, 64 * 8),
    LaneRound::once(runNarrowSlices<1>, 8, 4, 8 * 4),
};

// With AVX-512: 192 slices from 12 KiB, 128 from 8 KiB, 64 from 4 KiB (four
// ZMM registers, where the two-bit step's shorter chain pays), then the AVX2
// rests.
template <int sets, bool twoBitStep>
struct Plain512 {
  static constexpr crclanes::SliceRunner run = runWideSlices512<sets, twoBitStep>;
};
template <int sets, bool twoBitStep>
struct Gfni512 {
  static constexpr crclanes::SliceRunner run = runWideSlices512Gfni<sets, twoBitStep>;
};

template <template <int, bool> class Kernel>
constexpr LaneRound avx512Rounds[] = {
    LaneRound::repeated(Kernel<3, false>::run, 192, wideRound),
    LaneRound::repeated(Kernel<2, false>::run, 128, wideRound),
    LaneRound::repeated(Kernel<1, true>::run, 64, wideRound),
    LaneRound::once(runNarrowSlices<8>, 64, 4, 64 * 8),
    LaneRound::once(runNarrowSlices<1>, 8, 4, 8 * 4),
};

}  // namespace

std::uint32_t crc32Avx2(const std::uint8_t* data, std::size_t size) {
  return crclanes::crc32OverRounds(data, size, lanesFrom, avx2Rounds<runWideSlices>);
}

std::uint32_t crc32Avx2Gfni(const std::uint8_t* data, std::size_t size) {
  return crclanes::crc32OverRounds(data, size, lanesFrom, avx2Rounds<runWideSlicesGfni>);
}

std::uint32_t crc32Avx512(const std::uint8_t* data, std::size_t size) {
  return crclanes::crc32OverRounds(data, size, lanesFrom, avx512Rounds<Plain512>);
}

std::uint32_t crc32Avx512Gfni(const std::uint8_t* data, std::size_t size) {
  return crclanes::crc32OverRounds(data, size, lanesFrom, avx512Rounds<Gfni512>);
}

}  // namespace qxwire

#endif  // QXWIRE_X86_SIMD
