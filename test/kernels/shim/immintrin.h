// Stand-ins for the AVX-512 and GFNI intrinsics that the CRC routines and
// the VBMI Base64 decoder use, written from their definitions as plain loops
// over sixteen 32-bit lanes or over bytes, so that the routines' own logic
// (lane order, halves, joins, rests, bit reversal; masks, permutes, stops)
// runs on a processor without AVX-512 or GFNI. Included in place of the
// compiler's header,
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
QXWIRE_EMULATED Emulated512 emulatedSlli(Emulated512 a, unsigned count) {
  for (std::uint32_t& v : a.lane) v = count > 31 ? 0 : v << count;
  return a;
}
QXWIRE_EMULATED Emulated512 emulatedSrli(Emulated512 a, unsigned count) {
  for (std::uint32_t& v : a.lane) v = count > 31 ? 0 : v >> count;
  return a;
}
// Within each 16-byte block: byte i takes byte (index & 15) of the block, or
// zero where the index byte's top bit is set.
QXWIRE_EMULATED Emulated512 emulatedShuffleBytes(Emulated512 a, Emulated512 index) {
  std::uint8_t in[64], idx[64], out[64];
  std::memcpy(in, a.lane, 64);
  std::memcpy(idx, index.lane, 64);
  for (int i = 0; i < 64; ++i) {
    out[i] = (idx[i] & 0x80) ? 0 : in[(i & ~15) | (idx[i] & 15)];
  }
  std::memcpy(a.lane, out, 64);
  return a;
}
// The 16 bytes repeated in each of the four blocks.
QXWIRE_EMULATED Emulated512 emulatedBroadcast128(__m128i x) {
  Emulated512 r;
  for (int block = 0; block < 4; ++block) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(r.lane + 4 * block), x);
  }
  return r;
}
QXWIRE_EMULATED void emulatedStore(void* to, Emulated512 a) { std::memcpy(to, a.lane, 64); }
QXWIRE_EMULATED Emulated512 emulatedLoad(const void* from) {
  Emulated512 r;
  std::memcpy(r.lane, from, 64);
  return r;
}

// The affine transform over GF(2) of every byte x: bit i of the result is the
// parity of (byte 7 - i of the matrix's 64-bit word) AND x, XOR bit i of b.
QXWIRE_EMULATED __m256i emulatedAffine256(__m256i x, __m256i matrix, int b) {
  std::uint8_t in[32], m[32], out[32];
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(in), x);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(m), matrix);
  for (int i = 0; i < 32; ++i) {
    const std::uint8_t* row = m + (i & ~7);
    std::uint8_t r = 0;
    for (int bit = 0; bit < 8; ++bit) {
      const unsigned v = row[7 - bit] & in[i];
      r |= static_cast<std::uint8_t>((__builtin_popcount(v) & 1) << bit);
    }
    out[i] = static_cast<std::uint8_t>(r ^ b);
  }
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(out));
}

// The same over the 64 bytes of a ZMM register.
QXWIRE_EMULATED Emulated512 emulatedAffine512(Emulated512 x, Emulated512 matrix, int b) {
  Emulated512 r;
  for (int half = 0; half < 2; ++half) {
    const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x.lane + 8 * half));
    const __m256i m =
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(matrix.lane + 8 * half));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(r.lane + 8 * half),
                        emulatedAffine256(low, m, b));
  }
  return r;
}
QXWIRE_EMULATED Emulated512 emulatedSet1Quad(long long x) {
  Emulated512 r;
  for (int i = 0; i < 8; ++i) std::memcpy(r.lane + 2 * i, &x, 8);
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
#undef _mm512_slli_epi32
#undef _mm512_srli_epi32
#undef _mm512_shuffle_epi8
#undef _mm512_broadcast_i32x4
#undef _mm512_store_si512
#undef _mm512_load_si512
#undef _mm256_gf2p8affine_epi64_epi8
#undef _mm512_gf2p8affine_epi64_epi8
#undef _mm512_set1_epi64
#undef _mm512_loadu_si512
#undef _mm512_stream_si512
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
#define _mm512_slli_epi32 emulatedSlli
#define _mm512_srli_epi32 emulatedSrli
#define _mm512_shuffle_epi8 emulatedShuffleBytes
#define _mm512_broadcast_i32x4 emulatedBroadcast128
#define _mm512_store_si512 emulatedStore
#define _mm512_load_si512 emulatedLoad
#define _mm256_gf2p8affine_epi64_epi8 emulatedAffine256
#define _mm512_gf2p8affine_epi64_epi8 emulatedAffine512
#define _mm512_set1_epi64 emulatedSet1Quad
#define _mm512_loadu_si512 emulatedLoad
#define _mm512_storeu_si512 emulatedStore
#define _mm512_stream_si512 emulatedStore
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
