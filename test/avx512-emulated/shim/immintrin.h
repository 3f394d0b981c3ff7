// Stand-ins for the AVX-512 intrinsics that the CRC routine uses, written
// from their definitions as plain loops over sixteen 32-bit lanes, so that
// the routine's own logic (lane order, halves, joins, rests) runs on a
// processor without AVX-512. Included in place of the compiler's header,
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

#endif
