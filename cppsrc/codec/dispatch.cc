// The one place where the codec routines are chosen: by what this build
// carries (arch.h) and what the processor runs (cpu.h), once, on first use.
// Each routine takes any length and handles short inputs itself.
#include "codec/arch.h"
#include "codec/base64.h"
#include "codec/cpu.h"
#include "codec/crc32.h"

namespace qxwire {
namespace {

using CrcRoutine = std::uint32_t (*)(const std::uint8_t*, std::size_t);
using Decoder = std::size_t (*)(const std::uint8_t*, std::size_t, std::uint8_t*);

CrcRoutine chooseCrc32() {
#if QXWIRE_X86_SIMD
  if (cpuHasAvx512() && cpuHasGfni()) return crc32Avx512Gfni;
  if (cpuHasAvx512()) return crc32Avx512;
  if (cpuHasGfni()) return crc32Avx2Gfni;
  if (cpuHasAvx2()) return crc32Avx2;
#endif
#if QXWIRE_WASM_SIMD128
  return crc32Simd128;
#else
  return crc32Portable;
#endif
}

Decoder chooseDecoder() {
#if QXWIRE_X86_SIMD
  if (cpuHasAvx512Vbmi()) return base64DecodeAvx512Vbmi;
  if (cpuHasAvx2()) return base64DecodeAvx2;
#endif
#if QXWIRE_WASM_RELAXED_SIMD
  return base64DecodeRelaxedSimd;
#elif QXWIRE_WASM_SIMD128
  return base64DecodeSimd128;
#else
  return base64DecodePortable;
#endif
}

Decoder chooseFreshDecoder() {
#if QXWIRE_X86_SIMD
  if (cpuHasAvx512Vbmi()) return base64DecodeAvx512VbmiStream;
#endif
  return chooseDecoder();
}

}  // namespace

std::uint32_t crc32(const std::uint8_t* data, std::size_t size) {
  static const CrcRoutine routine = chooseCrc32();
  return routine(data, size);
}

std::size_t base64Decode(const std::uint8_t* text, std::size_t size,
                         std::uint8_t* out) {
  static const Decoder decoder = chooseDecoder();
  return decoder(text, size, out);
}

std::size_t base64DecodeFresh(const std::uint8_t* text, std::size_t size,
                              std::uint8_t* out) {
  static const Decoder decoder = chooseFreshDecoder();
  return decoder(text, size, out);
}

}  // namespace qxwire
