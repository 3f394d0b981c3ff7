// Stand-ins for the AVX-512 intrinsics that the CRC routine and the VBMI
// Base64 decoder use, written from their definitions as plain loops over
// sixteen 32-bit lanes or 64 bytes, so that the routines' own logic (lane
// order, halves, joins, rests; masks, permutes, stops) runs on a processor
// without AVX-512. Included in place of the compiler's header,
// which it includes first for everything else.
#ifndef QXWIRE_AVX512_EMULATED_IMMINTRIN_H
#define QXWIRE_AVX512_EMULATED_IMMINTRIN_H

#include_next <immintrin.h>

#include <cstdint>
#include <cstring>

struct Emulated512 {
  std::uint32_t lane[16];
};

#define QXWIRE_EMULATED static inline __attribute__((target("avx2")))

QXWIRE_EMULATED Emulated512 emulatedSet1(int x) {
  Emulated512 r;
  for (std::uint32_t& v : r.lane) v = static_cast<std::uint32_t>(x);
  return r;
}
QXWIRE_EMULATED Emulated512 emulatedZero() { return emulatedSet1(0); }
QXWIRE_EMULATED Emulated512 emulatedAdd(Emulated512 a, Emulated512 b) {
  for (int i = 0; i < 16; ++i) a.lane[i] += b.lane[i];
  return a;
}
QXWIRE_EMULATED Emulated512 emulatedXor(Emulated512 a, Emulated512 b) {
  for (int i = 0; i < 16; ++i) a.lane[i] ^= b.lane[i];
  return a;
}
// Shift counts above 31 fill with the sign bit.
QXWIRE_EMULATED Emulated512 emulatedSrai(Emulated512 a, unsigned count) {
  for (std::uint32_t& v : a.lane) {
    const std::uint32_t sign = (v >> 31) ? 0xFFFFFFFFu : 0u;
    v = count > 31 ? sign : (count == 0 ? v : (v >> count) | (sign << (32 - count)));
  }
  return a;
}
// Bit k of the result is bit (a_k * 4 + b_k * 2 + c_k) of imm.
QXWIRE_EMULATED Emulated512 emulatedTernary(Emulated512 a, Emulated512 b, Emulated512 c,
                                            int imm) {
  Emulated512 r;
  for (int i = 0; i < 16; ++i) {
    std::uint32_t out = 0;
    for (int index = 0; index < 8; ++index) {
      if (((imm >> index) & 1) == 0) continue;
      const std::uint32_t x = (index & 4) ? a.lane[i] : ~a.lane[i];
      const std::uint32_t y = (index & 2) ? b.lane[i] : ~b.lane[i];
      const std::uint32_t z = (index & 1) ? c.lane[i] : ~c.lane[i];
      out |= x & y & z;
    }
    r.lane[i] = out;
  }
  return r;
}
// The upper half of a cast is undefined: filled with a pattern here, so that
// code relying on it shows.
QXWIRE_EMULATED Emulated512 emulatedCast256(__m256i x) {
  Emulated512 r;
  for (std::uint32_t& v : r.lane) v = 0xDEADBEEFu;
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(r.lane), x);
  return r;
}
QXWIRE_EMULATED Emulated512 emulatedInsert(Emulated512 a, __m256i x, int half) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(a.lane + 8 * (half & 1)), x);
  return a;
}
QXWIRE_EMULATED __m256i emulatedCast512(Emulated512 a) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a.lane));
}
QXWIRE_EMULATED __m256i emulatedExtract(Emulated512 a, int half) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a.lane + 8 * (half & 1)));
}

// The byte-wise stand-ins (the decoder's), on the same register seen as 64
// bytes, lowest first. Masks are the compiler's __mmask64: bit j for byte j.
struct Emulated512Bytes {
  std::uint8_t b[64];
};
QXWIRE_EMULATED Emulated512Bytes emulatedBytes(Emulated512 a) {
  Emulated512Bytes r;
  std::memcpy(r.b, a.lane, 64);
  return r;
}
QXWIRE_EMULATED Emulated512 emulatedFromBytes(const Emulated512Bytes& x) {
  Emulated512 r;
  std::memcpy(r.lane, x.b, 64);
  return r;
}
QXWIRE_EMULATED Emulated512 emulatedLoad(const void* p) {
  Emulated512 r;
  std::memcpy(r.lane, p, 64);
  return r;
}
QXWIRE_EMULATED void emulatedStore(void* p, Emulated512 a) { std::memcpy(p, a.lane, 64); }
// Masked loads and stores touch the bytes of the mask only, as the
// instructions do (a masked-off byte may lie on a page that is not there).
QXWIRE_EMULATED Emulated512 emulatedMaskzLoadBytes(__mmask64 k, const void* p) {
  Emulated512Bytes r{};
  for (int j = 0; j < 64; ++j) {
    if ((k >> j) & 1) r.b[j] = static_cast<const std::uint8_t*>(p)[j];
  }
  return emulatedFromBytes(r);
}
QXWIRE_EMULATED void emulatedMaskStoreBytes(void* p, __mmask64 k, Emulated512 a) {
  const Emulated512Bytes x = emulatedBytes(a);
  for (int j = 0; j < 64; ++j) {
    if ((k >> j) & 1) static_cast<std::uint8_t*>(p)[j] = x.b[j];
  }
}
QXWIRE_EMULATED Emulated512 emulatedMaskzMovBytes(__mmask64 k, Emulated512 a) {
  Emulated512Bytes x = emulatedBytes(a);
  for (int j = 0; j < 64; ++j) {
    if (((k >> j) & 1) == 0) x.b[j] = 0;
  }
  return emulatedFromBytes(x);
}
QXWIRE_EMULATED Emulated512 emulatedOr(Emulated512 a, Emulated512 b) {
  for (int i = 0; i < 16; ++i) a.lane[i] |= b.lane[i];
  return a;
}
// Bit j of the result is the top bit of byte j.
QXWIRE_EMULATED __mmask64 emulatedMovepi8Mask(Emulated512 a) {
  const Emulated512Bytes x = emulatedBytes(a);
  __mmask64 k = 0;
  for (int j = 0; j < 64; ++j) k |= static_cast<__mmask64>(x.b[j] >> 7) << j;
  return k;
}
// Byte j is byte (idx_j mod 128) of the 128 bytes a then b.
QXWIRE_EMULATED Emulated512 emulatedPermutex2varBytes(Emulated512 a, Emulated512 idx,
                                                      Emulated512 b) {
  const Emulated512Bytes x = emulatedBytes(a), i = emulatedBytes(idx), y = emulatedBytes(b);
  Emulated512Bytes r;
  for (int j = 0; j < 64; ++j) {
    const int at = i.b[j] & 127;
    r.b[j] = at < 64 ? x.b[at] : y.b[at - 64];
  }
  return emulatedFromBytes(r);
}
// Byte j is byte (idx_j mod 64) of a, or zero where bit j of k is clear.
QXWIRE_EMULATED Emulated512 emulatedMaskzPermutexvarBytes(__mmask64 k, Emulated512 idx,
                                                          Emulated512 a) {
  const Emulated512Bytes x = emulatedBytes(a), i = emulatedBytes(idx);
  Emulated512Bytes r;
  for (int j = 0; j < 64; ++j) r.b[j] = ((k >> j) & 1) ? x.b[i.b[j] & 63] : 0;
  return emulatedFromBytes(r);
}
// Unsigned bytes of a times signed bytes of b, adjacent products added into
// signed 16-bit words with saturation.
QXWIRE_EMULATED Emulated512 emulatedMaddubs(Emulated512 a, Emulated512 b) {
  const Emulated512Bytes x = emulatedBytes(a), y = emulatedBytes(b);
  std::int16_t words[32];
  for (int w = 0; w < 32; ++w) {
    int sum = 0;
    for (int h = 0; h < 2; ++h) {
      sum += static_cast<int>(x.b[2 * w + h]) * static_cast<std::int8_t>(y.b[2 * w + h]);
    }
    words[w] = static_cast<std::int16_t>(sum > 32767 ? 32767 : sum < -32768 ? -32768 : sum);
  }
  Emulated512 r;
  std::memcpy(r.lane, words, 64);
  return r;
}
// Signed 16-bit words of a times those of b, adjacent products added into
// 32-bit words.
QXWIRE_EMULATED Emulated512 emulatedMadd(Emulated512 a, Emulated512 b) {
  std::int16_t x[32], y[32];
  std::memcpy(x, a.lane, 64);
  std::memcpy(y, b.lane, 64);
  Emulated512 r;
  for (int i = 0; i < 16; ++i) {
    const std::int64_t sum = std::int64_t{x[2 * i]} * y[2 * i] + std::int64_t{x[2 * i + 1]} * y[2 * i + 1];
    r.lane[i] = static_cast<std::uint32_t>(sum);
  }
  return r;
}

#undef _mm512_set1_epi32
#undef _mm512_setzero_si512
#undef _mm512_add_epi32
#undef _mm512_xor_si512
#undef _mm512_srai_epi32
#undef _mm512_ternarylogic_epi32
#undef _mm512_castsi256_si512
#undef _mm512_inserti64x4
#undef _mm512_castsi512_si256
#undef _mm512_extracti64x4_epi64
#undef _mm512_loadu_si512
#undef _mm512_storeu_si512
#undef _mm512_maskz_loadu_epi8
#undef _mm512_mask_storeu_epi8
#undef _mm512_maskz_mov_epi8
#undef _mm512_or_si512
#undef _mm512_movepi8_mask
#undef _mm512_permutex2var_epi8
#undef _mm512_maskz_permutexvar_epi8
#undef _mm512_maddubs_epi16
#undef _mm512_madd_epi16
#define __m512i Emulated512
#define _mm512_set1_epi32 emulatedSet1
#define _mm512_setzero_si512 emulatedZero
#define _mm512_add_epi32 emulatedAdd
#define _mm512_xor_si512 emulatedXor
#define _mm512_srai_epi32 emulatedSrai
#define _mm512_ternarylogic_epi32 emulatedTernary
#define _mm512_castsi256_si512 emulatedCast256
#define _mm512_inserti64x4 emulatedInsert
#define _mm512_castsi512_si256 emulatedCast512
#define _mm512_extracti64x4_epi64 emulatedExtract
#define _mm512_loadu_si512 emulatedLoad
#define _mm512_storeu_si512 emulatedStore
#define _mm512_maskz_loadu_epi8 emulatedMaskzLoadBytes
#define _mm512_mask_storeu_epi8 emulatedMaskStoreBytes
#define _mm512_maskz_mov_epi8 emulatedMaskzMovBytes
#define _mm512_or_si512 emulatedOr
#define _mm512_movepi8_mask emulatedMovepi8Mask
#define _mm512_permutex2var_epi8 emulatedPermutex2varBytes
#define _mm512_maskz_permutexvar_epi8 emulatedMaskzPermutexvarBytes
#define _mm512_maddubs_epi16 emulatedMaddubs
#define _mm512_madd_epi16 emulatedMadd

#endif
