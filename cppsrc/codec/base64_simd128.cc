// WebAssembly SIMD128 decoders: 16 characters a vector, classified by their
// two nibbles as in the AVX2 decoder, turned into their six-bit values and
// packed into 12 bytes; four vectors a round with one test for all, then
// one vector a step. The step holding the first foreign byte, and the fewer
// than 16 characters at the end, go to the portable decoder from the start
// of that step, which applies the stop rule and the partial-group rule.
//
// Two forms of one routine: base64DecodeSimd128 on plain SIMD128, which
// every engine with SIMD runs, and, in a build with relaxed SIMD
// (-mrelaxed-simd), base64DecodeRelaxedSimd, whose byte lookups and first
// packing step are one x86 instruction each instead of three and four
// (plain i8x16.swizzle must give zero for an index of 16 or more, which
// costs an extra add on x86, and SIMD128 has no byte multiply-add). Every
// index and operand here is one on which the relaxed operations are exact,
// so both forms give the same bytes. A module either validates or does not,
// so the build chooses (dispatch.cc), not the processor.
#include "codec/base64.h"

#if QXWIRE_WASM_SIMD128

#include <wasm_simd128.h>

namespace qxwire {
namespace {

// The constants, read once before the loop. Written as v128.const values
// the compiler puts them back at every use inside the loop, and V8 on x86
// builds each from immediates in three to five instructions every time
// round; read through a volatile load they stay in locals, which V8 keeps in
// registers.
alignas(16) constexpr std::uint8_t simdTables[9][16] = {
    // A byte is in the alphabet exactly when the bit sets chosen by its low
    // nibble and by its high nibble do not meet (the sets of the AVX2
    // decoder: bit 4 for high nibbles 0, 1 and 8 to F, which every low
    // nibble has; bits 0 to 3 for the high nibbles 2, 3, 4/6 and 5/7).
    {0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B,
     0x1A},
    {0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10,
     0x10},
    // What to add to a character for its value, by high nibble; "/" shares
    // the high nibble of "+" and is moved to index 1 (16, 19, 4, -65, -71).
    {0, 16, 19, 4, 0xBF, 0xBF, 0xB9, 0xB9, 0, 0, 0, 0, 0, 0, 0, 0},
    // The nibble mask, and the code of "/".
    {0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F,
     0x0F},
    {0x2F, 0x2F, 0x2F, 0x2F, 0x2F, 0x2F, 0x2F, 0x2F, 0x2F, 0x2F, 0x2F, 0x2F, 0x2F, 0x2F, 0x2F,
     0x2F},
    // Packing, first step: c0 * 64 + c1 in each 16-bit half. Plain: the
    // bits of c0 << 6 within the half (0x0FC0); relaxed: the multipliers 64
    // and 1 of a byte multiply-add.
    {0xC0, 0x0F, 0xC0, 0x0F, 0xC0, 0x0F, 0xC0, 0x0F, 0xC0, 0x0F, 0xC0, 0x0F, 0xC0, 0x0F, 0xC0,
     0x0F},
    {0x40, 0x01, 0x40, 0x01, 0x40, 0x01, 0x40, 0x01, 0x40, 0x01, 0x40, 0x01, 0x40, 0x01, 0x40,
     0x01},
    // Second step, a multiply-add of 16-bit halves: (first << 12) + second,
    // giving c0 c1 c2 c3 as the low 24 bits of each 32-bit word.
    {0x00, 0x10, 0x01, 0x00, 0x00, 0x10, 0x01, 0x00, 0x00, 0x10, 0x01, 0x00, 0x00, 0x10, 0x01,
     0x00},
    // The three bytes of each word, most significant first.
    {2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, 0, 0, 0, 0},
};

struct Constants {
  v128_t lutLo, lutHi, lutRoll, low4, slash, pairMask, pairWeights, words, order;
};

inline Constants constants() {
  const auto read = [](int k) {
    return *reinterpret_cast<const volatile v128_t*>(simdTables[k]);
  };
  return {read(0), read(1), read(2), read(3), read(4), read(5), read(6), read(7), read(8)};
}

// The two forms differ in these two operations only.
struct Plain {
  static v128_t lookup(v128_t table, v128_t index) { return wasm_i8x16_swizzle(table, index); }
  static v128_t pairs(const Constants& k, v128_t values) {
    return wasm_v128_or(wasm_v128_and(wasm_i16x8_shl(values, 6), k.pairMask),
                        wasm_u16x8_shr(values, 8));
  }
};

#if QXWIRE_WASM_RELAXED_SIMD
// Every index is below 16 and every byte multiplied is below 128, where the
// relaxed operations have one result on every engine.
struct Relaxed {
  static v128_t lookup(v128_t table, v128_t index) {
    return wasm_i8x16_relaxed_swizzle(table, index);
  }
  static v128_t pairs(const Constants& k, v128_t values) {
    return wasm_i16x8_relaxed_dot_i8x16_i7x16(values, k.pairWeights);
  }
};
#endif

inline v128_t highNibbles(const Constants& k, v128_t chars) {
  return wasm_v128_and(wasm_u16x8_shr(chars, 4), k.low4);
}

// Non-zero in the bytes that are not in the alphabet.
template <class Form>
inline v128_t foreign(const Constants& k, v128_t chars, v128_t hi) {
  return wasm_v128_and(Form::lookup(k.lutHi, hi),
                       Form::lookup(k.lutLo, wasm_v128_and(chars, k.low4)));
}

// 16 characters of the alphabet as 12 bytes, the low 12 of the result.
template <class Form>
inline v128_t decode(const Constants& k, v128_t chars, v128_t hi) {
  const v128_t isSlash = wasm_i8x16_eq(chars, k.slash);
  const v128_t roll = Form::lookup(k.lutRoll, wasm_i8x16_add(isSlash, hi));
  const v128_t values = wasm_i8x16_add(chars, roll);
  const v128_t words = wasm_i32x4_dot_i16x8(Form::pairs(k, values), k.words);
  return Form::lookup(words, k.order);
}

// Exactly 12 bytes: nothing is stored past what is decoded.
inline void store12(std::uint8_t* p, v128_t packed) {
  wasm_v128_store64_lane(p, packed, 0);
  wasm_v128_store32_lane(p + 8, packed, 2);
}

template <class Form>
std::size_t decodeWith(const std::uint8_t* text, std::size_t size, std::uint8_t* out) {
  const Constants k = constants();
  std::size_t i = 0;
  std::size_t written = 0;
  // Four vectors a round, with one test for all: the first three vectors'
  // 12 bytes are stored as 16, whose last 4 the next vector's bytes
  // overwrite. All four are loaded before anything is stored, so that a
  // text decoded in place is read before it is written over.
  while (size - i >= 64) {
    const v128_t a = wasm_v128_load(text + i);
    const v128_t b = wasm_v128_load(text + i + 16);
    const v128_t c = wasm_v128_load(text + i + 32);
    const v128_t d = wasm_v128_load(text + i + 48);
    const v128_t ha = highNibbles(k, a);
    const v128_t hb = highNibbles(k, b);
    const v128_t hc = highNibbles(k, c);
    const v128_t hd = highNibbles(k, d);
    const v128_t bad =
        wasm_v128_or(wasm_v128_or(foreign<Form>(k, a, ha), foreign<Form>(k, b, hb)),
                     wasm_v128_or(foreign<Form>(k, c, hc), foreign<Form>(k, d, hd)));
    if (wasm_v128_any_true(bad)) break;
    wasm_v128_store(out + written, decode<Form>(k, a, ha));
    wasm_v128_store(out + written + 12, decode<Form>(k, b, hb));
    wasm_v128_store(out + written + 24, decode<Form>(k, c, hc));
    store12(out + written + 36, decode<Form>(k, d, hd));
    i += 64;
    written += 48;
  }
  // Then one vector a step, up to the one that holds the first foreign byte
  // or the last 15 characters.
  while (size - i >= 16) {
    const v128_t chars = wasm_v128_load(text + i);
    const v128_t hi = highNibbles(k, chars);
    if (wasm_v128_any_true(foreign<Form>(k, chars, hi))) break;
    store12(out + written, decode<Form>(k, chars, hi));
    i += 16;
    written += 12;
  }
  return written + base64DecodePortable(text + i, size - i, out + written);
}

}  // namespace

std::size_t base64DecodeSimd128(const std::uint8_t* text, std::size_t size, std::uint8_t* out) {
  return decodeWith<Plain>(text, size, out);
}

#if QXWIRE_WASM_RELAXED_SIMD
std::size_t base64DecodeRelaxedSimd(const std::uint8_t* text, std::size_t size,
                                    std::uint8_t* out) {
  return decodeWith<Relaxed>(text, size, out);
}
#endif

}  // namespace qxwire

#endif  // QXWIRE_WASM_SIMD128
