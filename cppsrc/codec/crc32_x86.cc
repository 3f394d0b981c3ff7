// CRC-32 with x86 vector registers: 64 registers at once, one 32-bit lane per
// slice of the input, eight lanes in each of eight YMM registers (AVX2) or
// sixteen in each of four ZMM registers (AVX-512).
//
// The lanes run the normal form (most significant bit first) over input
// words whose 32 bits are reversed; the normal register is then the bit
// reversal of the reflected one that crc32 keeps. In that form the bit to
// test is the sign bit, so one step is three instructions:
//   r = (r + r) ^ blend(0, poly, r)
// (with AVX-512, an add, an arithmetic shift and one ternary-logic op), still
// one conditional shift-and-XOR per bit of every byte. Each function
// here is compiled for its instruction set alone (a target attribute), and
// dispatch.cc calls them only where the processor runs them.
#include "codec/crc32.h"

#if QXWIRE_X86_SIMD

// GCC 12's AVX-512 headers warn about their own undefined placeholder
// operands (fixed in GCC 13); the warnings are about the header, not this code.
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

// The polynomial in the lanes where the sign bit of r is set, zero elsewhere:
// one blend instruction. GCC turns the intrinsic into a compare and an AND,
// one instruction more on the step's critical ports, so it gets the blend
// in assembly.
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
// 8 * j + g in lane j, bit-reversed for the normal-form lanes.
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
    for (int k = 0; k < 8; ++k) words[k][g] = reverseLanes(rows[k]);
  }
}

// Runs 64 lanes over 64 slices of slice bytes (a multiple of 32) and returns
// the register over all of them, started from start.
QXWIRE_TARGET_AVX2 std::uint32_t runWideSlices(const std::uint8_t* data,
                                               std::size_t slice, std::uint32_t start) {
  constexpr int groups = 8;
  const __m256i poly = _mm256_set1_epi32(static_cast<int>(crclanes::normalPoly));
  crclanes::SlicePowers powers(slice, joinRounds(groups));
  __m256i acc[groups];
  for (__m256i& a : acc) a = _mm256_setzero_si256();
  acc[0] = _mm256_setr_epi32(static_cast<int>(crclanes::reverseBits(start)),
                             0, 0, 0, 0, 0, 0, 0);
  for (std::size_t at = 0; at < slice; at += 32) {
    if (powers.pending()) powers.advance();
    alignas(32) __m256i words[8][groups];
    loadBlock(data, slice, at, words);
    for (int k = 0; k < 8; ++k) {
      for (int g = 0; g < groups; ++g) {
        acc[g] = _mm256_xor_si256(acc[g], words[k][g]);
      }
      for (int bit = 0; bit < 32; ++bit) {
        for (int g = 0; g < groups; ++g) acc[g] = step(acc[g], poly);
      }
    }
  }
  return joinLanes<groups>(acc, powers, poly);
}

// One step in each of 16 lanes: (r + r) ^ (poly & (r >> 31, arithmetic)),
// where A ^ (B & C) is the ternary-logic function 0x78.
QXWIRE_TARGET_AVX512 inline __m512i step512(__m512i r, __m512i poly) {
  return _mm512_ternarylogic_epi32(_mm512_add_epi32(r, r), _mm512_srai_epi32(r, 31),
                                   poly, 0x78);
}

// runWideSlices with 16 lanes to a ZMM register: groups 2h and 2h + 1 share
// register h, as its low and high halves, and part again for the join.
QXWIRE_TARGET_AVX512 std::uint32_t runWideSlices512(const std::uint8_t* data,
                                                    std::size_t slice, std::uint32_t start) {
  constexpr int groups = 8;
  constexpr int pairs = groups / 2;
  const __m512i poly = _mm512_set1_epi32(static_cast<int>(crclanes::normalPoly));
  crclanes::SlicePowers powers(slice, joinRounds(groups));
  __m512i acc[pairs];
  for (__m512i& a : acc) a = _mm512_setzero_si512();
  acc[0] = _mm512_castsi256_si512(_mm256_setr_epi32(
      static_cast<int>(crclanes::reverseBits(start)), 0, 0, 0, 0, 0, 0, 0));
  acc[0] = _mm512_inserti64x4(acc[0], _mm256_setzero_si256(), 1);
  for (std::size_t at = 0; at < slice; at += 32) {
    if (powers.pending()) powers.advance();
    alignas(32) __m256i words[8][groups];
    loadBlock(data, slice, at, words);
    for (int k = 0; k < 8; ++k) {
      for (int h = 0; h < pairs; ++h) {
        const __m512i w = _mm512_inserti64x4(_mm512_castsi256_si512(words[k][2 * h]),
                                             words[k][2 * h + 1], 1);
        acc[h] = _mm512_xor_si512(acc[h], w);
      }
      for (int bit = 0; bit < 32; ++bit) {
        for (int h = 0; h < pairs; ++h) acc[h] = step512(acc[h], poly);
      }
    }
  }
  __m256i halves[groups];
  for (int h = 0; h < pairs; ++h) {
    halves[2 * h] = _mm512_castsi512_si256(acc[h]);
    halves[2 * h + 1] = _mm512_extracti64x4_epi64(acc[h], 1);
  }
  const __m256i poly256 = _mm256_set1_epi32(static_cast<int>(crclanes::normalPoly));
  return joinLanes<groups>(halves, powers, poly256);
}

// Runs 8 * groups lanes over as many slices of slice bytes (a multiple of 4),
// one word of each slice at a time from scalar loads: for the short rest of
// an input, where slices are too short for the transposed loads.
template <int groups>
QXWIRE_TARGET_AVX2 std::uint32_t runNarrowSlices(const std::uint8_t* data,
                                          std::size_t slice, std::uint32_t start) {
  const __m256i poly = _mm256_set1_epi32(static_cast<int>(crclanes::normalPoly));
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
    for (int bit = 0; bit < 32; ++bit) {
      for (int g = 0; g < groups; ++g) acc[g] = step(acc[g], poly);
    }
  }
  return joinLanes<groups>(acc, powers, poly);
}

using WideRunner = std::uint32_t (*)(const std::uint8_t*, std::size_t, std::uint32_t);

// The bulk in rounds of 64 slices whose length is an odd multiple of 64
// bytes, then what is left in 64 and in 8 narrower slices, and the last few
// bytes through one register.
template <WideRunner runWide>
QXWIRE_TARGET_AVX2 std::uint32_t crc32Lanes(const std::uint8_t* data, std::size_t size) {
  if (size < lanesFrom) {
    return crclanes::shortRemainder(data, size, crc32Model.init) ^ crc32Model.xorOut;
  }
  std::uint32_t reg = crc32Model.init;
  while (size >= 64 * 64) {
    const std::size_t slice =
        crclanes::sliceLength(size < wideRound ? size : wideRound, 64);
    reg = runWide(data, slice, reg);
    data += 64 * slice;
    size -= 64 * slice;
  }
  // 64 lanes of one word each join dearer than 8 lanes over longer slices.
  if (size >= 64 * 8) {
    const std::size_t slice = (size / 64) & ~static_cast<std::size_t>(3);
    reg = runNarrowSlices<8>(data, slice, reg);
    data += 64 * slice;
    size -= 64 * slice;
  }
  if (size >= 8 * 4) {
    const std::size_t slice = (size / 8) & ~static_cast<std::size_t>(3);
    reg = runNarrowSlices<1>(data, slice, reg);
    data += 8 * slice;
    size -= 8 * slice;
  }
  reg = crclanes::shortRemainder(data, size, reg);
  return reg ^ crc32Model.xorOut;
}

}  // namespace

std::uint32_t crc32Avx2(const std::uint8_t* data, std::size_t size) {
  return crc32Lanes<runWideSlices>(data, size);
}

std::uint32_t crc32Avx512(const std::uint8_t* data, std::size_t size) {
  return crc32Lanes<runWideSlices512>(data, size);
}

}  // namespace qxwire

#endif  // QXWIRE_X86_SIMD
