// WebAssembly SIMD128 decoder: 16 characters a step, classified by their two
// nibbles as in the AVX2 decoder, turned into their six-bit values and packed
// into 12 bytes. The step holding the first foreign byte, and the fewer than
// 16 characters at the end, go to the portable decoder from the start of that
// step, which applies the stop rule and the partial-group rule.
#include "codec/base64.h"

#if QXWIRE_WASM_SIMD128

#include <wasm_simd128.h>

namespace qxwire {

std::size_t base64DecodeSimd128(const std::uint8_t* text, std::size_t size,
                                std::uint8_t* out) {
  // A byte is in the alphabet exactly when the bit sets chosen by its low
  // nibble and by its high nibble do not meet (the same sets as the AVX2
  // decoder: bit 4 for high nibbles 0, 1 and 8 to F, which every low nibble
  // has; bits 0 to 3 for the high nibbles 2, 3, 4/6 and 5/7).
  const v128_t lutLo = wasm_i8x16_make(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11,
                                       0x11, 0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A);
  const v128_t lutHi = wasm_i8x16_make(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08,
                                       0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10);
  // What to add to a character for its value, by high nibble; "/" shares the
  // high nibble of "+" and is moved to index 1.
  const v128_t lutRoll =
      wasm_i8x16_make(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
  const v128_t low4 = wasm_i8x16_splat(0x0F);
  const v128_t slash = wasm_i8x16_splat(0x2F);
  const v128_t lowByte = wasm_i16x8_splat(0x00FF);
  const v128_t lowHalf = wasm_i32x4_splat(0x0000FFFF);

  std::size_t i = 0;
  std::size_t written = 0;
  while (size - i >= 16) {
    const v128_t chars = wasm_v128_load(text + i);
    const v128_t hiNibbles = wasm_u8x16_shr(chars, 4);
    const v128_t loNibbles = wasm_v128_and(chars, low4);
    const v128_t hi = wasm_i8x16_swizzle(lutHi, hiNibbles);
    const v128_t lo = wasm_i8x16_swizzle(lutLo, loNibbles);
    if (wasm_v128_any_true(wasm_v128_and(lo, hi))) break;

    const v128_t isSlash = wasm_i8x16_eq(chars, slash);
    const v128_t roll = wasm_i8x16_swizzle(lutRoll, wasm_i8x16_add(isSlash, hiNibbles));
    const v128_t values = wasm_i8x16_add(chars, roll);

    // c0 * 64 + c1 in each 16-bit half, then (that << 12) + the other half:
    // c0 c1 c2 c3 as the low 24 bits of each 32-bit word.
    const v128_t pairs = wasm_v128_or(wasm_i16x8_shl(wasm_v128_and(values, lowByte), 6),
                                      wasm_u16x8_shr(values, 8));
    const v128_t words = wasm_v128_or(wasm_i32x4_shl(wasm_v128_and(pairs, lowHalf), 12),
                                      wasm_u32x4_shr(pairs, 16));
    // The three bytes of each word, most significant first.
    const v128_t packed =
        wasm_i8x16_shuffle(words, words, 2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, 0, 0, 0, 0);
    // Exactly 12 bytes: nothing is stored past what is decoded.
    wasm_v128_store64_lane(out + written, packed, 0);
    wasm_v128_store32_lane(out + written + 8, packed, 2);
    i += 16;
    written += 12;
  }
  return written + base64DecodePortable(text + i, size - i, out + written);
}

}  // namespace qxwire

#endif  // QXWIRE_WASM_SIMD128
