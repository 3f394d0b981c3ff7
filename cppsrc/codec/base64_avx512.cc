// AVX-512 VBMI decoder: 64 characters a step, four steps a round. One
// two-register byte permute (vpermi2b) looks each character's low seven bits
// up in a 128-entry table that holds its six-bit value, or a flag bit for
// the bytes outside the alphabet; together with the character's own top bit
// that flag classifies all 64 at once. Two multiply-adds and one byte permute
// pack the values into 48 bytes.
//
// The step that holds the first foreign byte, and the fewer than 64
// characters at the end, are done with masks instead of a scalar loop: the
// position p of the first foreign byte (or of the text's end) ends the text,
// the values from p on are cleared, and exactly base64DecodedBound(p) bytes
// are stored, which is what the plain decoder gives for a text of p Base64
// characters: its whole groups, and of a final group of k characters the
// first k - 1 bytes, which depend on those characters only.
//
// Only these functions are compiled for AVX-512 (a target attribute, not a
// build flag); dispatch.cc chooses the decoder only when the processor has
// AVX-512 F, BW and VBMI (cpuHasAvx512Vbmi).
#include "codec/base64.h"

#if QXWIRE_X86_SIMD

#include <immintrin.h>
#if defined(_MSC_VER) && !defined(__clang__)
#include <intrin.h>  // _BitScanForward64
#endif

namespace qxwire {

namespace {

constexpr std::uint8_t foreignFlag = 0x80;

struct VbmiTables {
  // value[c] for the 128 ASCII bytes c: the Base64 value or foreignFlag.
  std::uint8_t value[128];
  // Where byte j of 48 packed bytes comes from: the three low bytes of each
  // 32-bit word, most significant first. The last 16 are never stored.
  std::uint8_t order[64];
};

constexpr VbmiTables makeVbmiTables() {
  VbmiTables t{};
  for (auto& v : t.value) v = foreignFlag;
  std::uint8_t next = 0;
  for (std::size_t c = 'A'; c <= 'Z'; ++c) t.value[c] = next++;
  for (std::size_t c = 'a'; c <= 'z'; ++c) t.value[c] = next++;
  for (std::size_t c = '0'; c <= '9'; ++c) t.value[c] = next++;
  t.value[std::size_t{'+'}] = next++;
  t.value[std::size_t{'/'}] = next++;
  for (std::size_t j = 0; j < 48; ++j) {
    t.order[j] = static_cast<std::uint8_t>(4 * (j / 3) + 2 - j % 3);
  }
  return t;
}

alignas(64) constexpr VbmiTables vbmiTables = makeVbmiTables();

static_assert(vbmiTables.value[std::size_t{'A'}] == 0 &&
                  vbmiTables.value[std::size_t{'/'}] == 63 &&
                  vbmiTables.value[std::size_t{'='}] == foreignFlag &&
                  vbmiTables.value[0] == foreignFlag &&
                  vbmiTables.value[std::size_t{'_'}] == foreignFlag,
              "the table holds the standard values and flags the rest");

struct Constants {
  __m512i valuesLow;   // entries 0 to 63
  __m512i valuesHigh;  // entries 64 to 127
  __m512i order;
  __m512i mergePairs;
  __m512i mergeWords;
};

QXWIRE_TARGET_AVX512_VBMI inline Constants constants() {
  return {_mm512_loadu_si512(vbmiTables.value), _mm512_loadu_si512(vbmiTables.value + 64),
          _mm512_loadu_si512(vbmiTables.order),
          // c0 * 64 + c1 in each 16-bit half, then (that << 12) + the other
          // half: c0 c1 c2 c3 as the low 24 bits of each 32-bit word.
          _mm512_set1_epi32(0x01400140), _mm512_set1_epi32(0x00011000)};
}

// The values of 64 characters; where a character is foreign, the value's or
// the character's top bit is set (the permute reads the low seven bits only,
// so a byte of 0x80 and above needs its own bit).
QXWIRE_TARGET_AVX512_VBMI inline __m512i valuesOf(const Constants& k, __m512i chars) {
  return _mm512_permutex2var_epi8(k.valuesLow, chars, k.valuesHigh);
}

// One bit per character: set where it is foreign.
QXWIRE_TARGET_AVX512_VBMI inline std::uint64_t foreignMask(__m512i chars, __m512i values) {
  return _mm512_movepi8_mask(_mm512_or_si512(chars, values));
}

constexpr std::uint64_t low48 = (std::uint64_t{1} << 48) - 1;

// 64 values as the low 24 bits of 16 words, most significant byte last.
QXWIRE_TARGET_AVX512_VBMI inline __m512i packedWords(const Constants& k, __m512i values) {
  const __m512i pairs = _mm512_maddubs_epi16(values, k.mergePairs);
  return _mm512_madd_epi16(pairs, k.mergeWords);
}

// 64 values as 48 bytes, the low 48 of the result (the rest zero).
QXWIRE_TARGET_AVX512_VBMI inline __m512i pack(const Constants& k, __m512i values) {
  return _mm512_maskz_permutexvar_epi8(low48, k.order, packedWords(k, values));
}

QXWIRE_TARGET_AVX512_VBMI inline __m512i load64(const std::uint8_t* p) {
  return _mm512_loadu_si512(p);
}

QXWIRE_TARGET_AVX512_VBMI inline void store64(std::uint8_t* p, __m512i bytes) {
  _mm512_storeu_si512(p, bytes);
}

// Exactly count bytes (at most 48): nothing is stored past what is decoded.
QXWIRE_TARGET_AVX512_VBMI inline void storeFirst(std::uint8_t* p, __m512i bytes,
                                                 std::size_t count) {
  _mm512_mask_storeu_epi8(p, (std::uint64_t{1} << count) - 1, bytes);
}

// The index of the lowest set bit of a mask that has one.
inline unsigned lowestSetBit(std::uint64_t mask) {
#if defined(_MSC_VER) && !defined(__clang__)
  unsigned long index = 0;
  _BitScanForward64(&index, mask);
  return static_cast<unsigned>(index);
#else
  return static_cast<unsigned>(__builtin_ctzll(mask));
#endif
}

// The last step: the characters up to the first foreign one (foreign holds
// at least one bit) decoded as the whole text, into out. Returns the count.
QXWIRE_TARGET_AVX512_VBMI inline std::size_t finish(const Constants& k, __m512i values,
                                                    std::uint64_t foreign, std::uint8_t* out) {
  const unsigned stop = lowestSetBit(foreign);
  const __m512i kept = _mm512_maskz_mov_epi8((std::uint64_t{1} << stop) - 1, values);
  const std::size_t count = base64DecodedBound(stop);
  storeFirst(out, pack(k, kept), count);
  return count;
}

// The values of four steps, 256 characters from p, all loaded before
// anything is stored, so that a text decoded in place is read before it is
// written over. False when one of them is foreign (with one test for all).
struct Round {
  __m512i values[4];
};

QXWIRE_TARGET_AVX512_VBMI inline bool roundOf(const Constants& k, const std::uint8_t* p,
                                              Round& r) {
  const __m512i a = load64(p);
  const __m512i b = load64(p + 64);
  const __m512i c = load64(p + 128);
  const __m512i d = load64(p + 192);
  const __m512i va = valuesOf(k, a);
  const __m512i vb = valuesOf(k, b);
  const __m512i vc = valuesOf(k, c);
  const __m512i vd = valuesOf(k, d);
  // x | y | z, twice, then the OR of all eight.
  const __m512i ab = _mm512_ternarylogic_epi32(a, va, b, 0xFE);
  const __m512i bc = _mm512_ternarylogic_epi32(vb, c, vc, 0xFE);
  const __m512i all = _mm512_ternarylogic_epi32(ab, bc, _mm512_or_si512(d, vd), 0xFE);
  r = Round{{va, vb, vc, vd}};
  return _mm512_movepi8_mask(all) == 0;
}

}  // namespace

QXWIRE_TARGET_AVX512_VBMI
std::size_t base64DecodeAvx512Vbmi(const std::uint8_t* text, std::size_t size,
                                   std::uint8_t* out) {
  const Constants k = constants();
  std::size_t i = 0;
  std::size_t written = 0;
  // Four steps a round (roundOf): the first three steps' 48 bytes are
  // stored as 64, whose last 16 the next step's bytes overwrite, and the
  // fourth's as exactly 48.
  Round r;
  while (size - i >= 256 && roundOf(k, text + i, r)) {
    store64(out + written, pack(k, r.values[0]));
    store64(out + written + 48, pack(k, r.values[1]));
    store64(out + written + 96, pack(k, r.values[2]));
    storeFirst(out + written + 144, pack(k, r.values[3]), 48);
    i += 256;
    written += 192;
  }
  // Then one step at a time, up to the step that holds the first foreign
  // byte or the last 63 characters.
  while (size - i >= 64) {
    const __m512i chars = load64(text + i);
    const __m512i values = valuesOf(k, chars);
    const std::uint64_t foreign = foreignMask(chars, values);
    if (foreign != 0) return written + finish(k, values, foreign, out + written);
    storeFirst(out + written, pack(k, values), 48);
    i += 64;
    written += 48;
  }
  // The end: a masked load reads only the text's own bytes, and the
  // positions past them count as foreign.
  const std::size_t left = size - i;
  const std::uint64_t present = (std::uint64_t{1} << left) - 1;
  const __m512i chars = _mm512_maskz_loadu_epi8(present, text + i);
  const __m512i values = valuesOf(k, chars);
  return written + finish(k, values, foreignMask(chars, values) | ~present, out + written);
}

namespace {

// Where byte j of three 64-byte lines comes from, for four steps' packed
// words a, b, c, d (the bytes of pack() in order, 48 a step): the first
// line from a and b, the second from b and c, the third from c and d, each
// index 64 and above naming the second register.
struct LineOrders {
  std::uint8_t line[3][64];
};

constexpr LineOrders makeLineOrders() {
  LineOrders t{};
  for (std::size_t j = 0; j < 64; ++j) {
    // Byte k of the 192, from step k / 48, packed byte k % 48.
    for (std::size_t l = 0; l < 3; ++l) {
      const std::size_t k = 64 * l + j;
      const std::size_t step = k / 48;
      const std::size_t from = vbmiTables.order[k % 48];
      t.line[l][j] = static_cast<std::uint8_t>(step == l ? from : 64 + from);
    }
  }
  return t;
}

alignas(64) constexpr LineOrders lineOrders = makeLineOrders();

}  // namespace

QXWIRE_TARGET_AVX512_VBMI
std::size_t base64DecodeAvx512VbmiStream(const std::uint8_t* text, std::size_t size,
                                         std::uint8_t* out) {
  if (size < base64StreamFrom) return base64DecodeAvx512Vbmi(text, size, out);
  // The head, so that out + written starts a 64-byte line: a multiple of 3
  // bytes (whole groups) of the right remainder, under 192. Then rounds of
  // four steps, each 192 bytes, three whole lines, stored past the caches,
  // up to the round that holds a foreign byte; the rest, from a group's
  // start, as a text of its own.
  std::size_t head = (64 - (reinterpret_cast<std::uintptr_t>(out) & 63)) & 63;
  while (head % 3 != 0) head += 64;
  const std::size_t headChars = head / 3 * 4;
  std::size_t written = base64DecodeAvx512Vbmi(text, headChars, out);
  if (written != head) return written;
  std::size_t i = headChars;
  const Constants k = constants();
  const __m512i line0 = _mm512_load_si512(lineOrders.line[0]);
  const __m512i line1 = _mm512_load_si512(lineOrders.line[1]);
  const __m512i line2 = _mm512_load_si512(lineOrders.line[2]);
  Round r;
  while (size - i >= 256 && roundOf(k, text + i, r)) {
    const __m512i wa = packedWords(k, r.values[0]);
    const __m512i wb = packedWords(k, r.values[1]);
    const __m512i wc = packedWords(k, r.values[2]);
    const __m512i wd = packedWords(k, r.values[3]);
    std::uint8_t* to = out + written;
    _mm512_stream_si512(reinterpret_cast<__m512i*>(to), _mm512_permutex2var_epi8(wa, line0, wb));
    _mm512_stream_si512(reinterpret_cast<__m512i*>(to + 64),
                        _mm512_permutex2var_epi8(wb, line1, wc));
    _mm512_stream_si512(reinterpret_cast<__m512i*>(to + 128),
                        _mm512_permutex2var_epi8(wc, line2, wd));
    i += 256;
    written += 192;
  }
  _mm_sfence();
  return written + base64DecodeAvx512Vbmi(text + i, size - i, out + written);
}

}  // namespace qxwire

#endif
