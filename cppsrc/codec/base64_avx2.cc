// AVX2 decoder: 32 characters a step, two steps a round. Each step classifies the 32 bytes by
// their two nibbles, and when all of them are in the alphabet turns them into
// their six-bit values and packs those into 24 bytes. The step holding the
// first foreign byte, and the fewer than 32 characters at the end, go to the
// scalar decoder from the start of that step, which applies the stop rule
// and the partial-group rule; so both rules live in one place.
//
// Only this function is compiled for AVX2 (a target attribute, not a build
// flag), so the module still runs on any x86-64; dispatch.cc chooses it only
// when the processor has AVX2.
#include "codec/base64.h"

#if QXWIRE_X86_SIMD

#include <immintrin.h>

namespace qxwire {

namespace {

// The bits where a byte's two nibble classes meet, in each of 32 bytes:
// zero for every byte of the alphabet.
QXWIRE_TARGET_AVX2 inline __m256i foreign(__m256i chars) {
  // Classification. A byte is in the alphabet exactly when the bit sets
  // chosen by its low nibble (lutLo) and by its high nibble (lutHi) do not
  // meet. High nibbles 0, 1 and 8 to F choose bit 4, which every low nibble
  // has, so control bytes and bytes of 0x80 and above are always foreign.
  // Bits 0 to 3 stand for the high nibbles 2, 3, 4/6 and 5/7; a low nibble
  // has the bit of each high nibble with which it makes no Base64 character:
  //   0: 0x15  "@", "`", " " are foreign; "0", "P", "p" are not
  //   1-9: 0x11  only the high nibble 2 is foreign ("!" to ")")
  //   A: 0x13  "*", ":" are foreign; "J", "Z", "j", "z" are not
  //   B: 0x1A  "+", "K", "k" are Base64; ";", "[", "{" are not
  //   C-E: 0x1B  only "L"-"N" and "l"-"n"
  //   F: 0x1A  "/", "O", "o" are Base64; "?", "_", DEL are not
  const __m256i lutLo = _mm256_setr_epi8(
      0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A,
      0x1B, 0x1B, 0x1B, 0x1A, 0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11,
      0x11, 0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A);
  const __m256i lutHi = _mm256_setr_epi8(
      0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10,
      0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08,
      0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10);
  // The nibbles, with bit 5 riding along into the shuffle indices, which
  // use only bits 0 to 3 and 7.
  const __m256i mask2F = _mm256_set1_epi8(0x2F);
  const __m256i hiNibbles =
      _mm256_and_si256(_mm256_srli_epi32(chars, 4), mask2F);
  const __m256i loNibbles = _mm256_and_si256(chars, mask2F);
  return _mm256_and_si256(_mm256_shuffle_epi8(lutHi, hiNibbles),
                          _mm256_shuffle_epi8(lutLo, loNibbles));
}

// 32 characters of the alphabet as 24 bytes, the low 24 of the result.
QXWIRE_TARGET_AVX2 inline __m256i decode(__m256i chars) {
  // Translation: what to add to a character to get its value, by high
  // nibble; "/" shares the high nibble of "+" and is moved to index 1.
  //   1: "/" + 16 = 63   2: "+" + 19 = 62   3: "0" + 4 = 52
  //   4, 5: "A" - 65 = 0   6, 7: "a" - 71 = 26
  const __m256i lutRoll = _mm256_setr_epi8(
      0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0,  //
      0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
  // The nibble mask of foreign(), and the code of "/".
  const __m256i mask2F = _mm256_set1_epi8(0x2F);
  // Packing: c0 * 64 + c1 in each 16-bit half, then (that << 12) + the
  // other half, giving c0 c1 c2 c3 as 24 bits of each 32-bit word.
  const __m256i mergePairs = _mm256_set1_epi32(0x01400140);
  const __m256i mergeWords = _mm256_set1_epi32(0x00011000);
  // The three bytes of each word, most significant first, 12 per lane ...
  const __m256i orderBytes = _mm256_setr_epi8(
      2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1,  //
      2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
  // ... and the two lanes' 12 bytes side by side.
  const __m256i joinLanes = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7);

  const __m256i hiNibbles =
      _mm256_and_si256(_mm256_srli_epi32(chars, 4), mask2F);
  const __m256i isSlash = _mm256_cmpeq_epi8(chars, mask2F);
  const __m256i roll =
      _mm256_shuffle_epi8(lutRoll, _mm256_add_epi8(isSlash, hiNibbles));
  const __m256i values = _mm256_add_epi8(chars, roll);
  const __m256i pairs = _mm256_maddubs_epi16(values, mergePairs);
  const __m256i words = _mm256_madd_epi16(pairs, mergeWords);
  return _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(words, orderBytes),
                                     joinLanes);
}

QXWIRE_TARGET_AVX2 inline __m256i load32(const std::uint8_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// Exactly 24 bytes: nothing is stored past what is decoded.
QXWIRE_TARGET_AVX2 inline void store24(std::uint8_t* p, __m256i packed) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_castsi256_si128(packed));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(p + 16),
                   _mm256_extracti128_si256(packed, 1));
}

}  // namespace

QXWIRE_TARGET_AVX2
std::size_t base64DecodeAvx2(const std::uint8_t* text, std::size_t size,
                             std::uint8_t* out) {
  std::size_t i = 0;
  std::size_t written = 0;
  // Two steps at a time, with one test for both: the first step's 24 bytes
  // are stored as 32, whose last 8 the second step's bytes then overwrite.
  // Both steps' characters are loaded before anything is stored, so that a
  // text decoded in place is read before it is written over.
  while (size - i >= 64) {
    const __m256i first = load32(text + i);
    const __m256i second = load32(text + i + 32);
    const __m256i bad = _mm256_or_si256(foreign(first), foreign(second));
    if (!_mm256_testz_si256(bad, bad)) break;
    const __m256i a = decode(first);
    const __m256i b = decode(second);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + written), a);
    store24(out + written + 24, b);
    i += 64;
    written += 48;
  }
  // Then one step at a time, up to the step that holds the first foreign
  // byte or the last 31 characters.
  while (size - i >= 32) {
    const __m256i chars = load32(text + i);
    const __m256i bad = foreign(chars);
    if (!_mm256_testz_si256(bad, bad)) break;
    store24(out + written, decode(chars));
    i += 32;
    written += 24;
  }
  return written + base64DecodePortable(text + i, size - i, out + written);
}

}  // namespace qxwire

#endif
