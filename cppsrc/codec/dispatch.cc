// The one place where the codec routines are chosen: by what this build
// carries (arch.h) and what the processor runs (cpu.h), once, on first use.
// Each routine takes any length and handles short inputs itself.
#include "codec/arch.h"
#include "codec/ascii.h"
#include "codec/base64.h"
#include "codec/cpu.h"
#include "codec/crc32.h"

namespace qxwire {
namespace {

using CrcRoutine = std::uint32_t (*)(const std::uint8_t*, std::size_t);
using Decoder = std::size_t (*)(const std::uint8_t*, std::size_t, std::uint8_t*);
using AsciiScan = bool (*)(const std::uint8_t*, std::size_t);
using AsciiMove = bool (*)(std::uint8_t*, std::size_t);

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

// Texts shorter than one step of the VBMI decoder go to the decoder after
// it: its one 64-byte load of such a text waits until the bytes the host
// has just written reach the cache (a load over several recent stores does
// not take their data directly), where the narrower loads of the next one
// do not. About 5 ns of a 16-byte code call.
constexpr std::size_t vbmiFrom = 64;

Decoder chooseDecoder(bool vbmi = true) {
#if QXWIRE_X86_SIMD
  if (vbmi && cpuHasAvx512Vbmi()) return base64DecodeAvx512Vbmi;
  if (cpuHasAvx2()) return base64DecodeAvx2;
#else
  (void)vbmi;
#endif
#if QXWIRE_WASM_RELAXED_SIMD
  return base64DecodeRelaxedSimd;
#elif QXWIRE_WASM_SIMD128
  return base64DecodeSimd128;
#else
  return base64DecodePortable;
#endif
}

AsciiScan chooseAsciiScan() {
#if QXWIRE_X86_SIMD
  if (cpuHasAvx2()) return isAsciiAvx2;
#endif
  return isAsciiPortable;
}

AsciiMove chooseAsciiMove() {
#if QXWIRE_X86_SIMD
  if (cpuHasAvx2()) return moveUpAsciiAvx2;
#endif
  return moveUpAsciiPortable;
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
  static const Decoder shortDecoder = chooseDecoder(false);
  return (size < vbmiFrom ? shortDecoder : decoder)(text, size, out);
}

std::size_t base64DecodeFresh(const std::uint8_t* text, std::size_t size,
                              std::uint8_t* out) {
  static const Decoder decoder = chooseFreshDecoder();
  return decoder(text, size, out);
}

bool isAscii(const std::uint8_t* bytes, std::size_t size) {
  static const AsciiScan scan = chooseAsciiScan();
  return scan(bytes, size);
}

bool moveUpAscii(std::uint8_t* bytes, std::size_t size) {
  static const AsciiMove move = chooseAsciiMove();
  return move(bytes, size);
}

}  // namespace qxwire
