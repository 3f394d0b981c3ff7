#ifndef QXWIRE_CODEC_BASE64_H
#define QXWIRE_CODEC_BASE64_H

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "codec/arch.h"
#include "codec/bytes.h"

namespace qxwire {

// Decodes standard Base64 leniently: decoding stops at the first "=" or at the
// first byte outside the 64-character alphabet (zero bytes and bytes >= 0x80
// included) and ignores the rest. A final partial group yields the whole
// bytes it holds; a lone final character yields nothing. Never fails.
ByteVector base64Decode(const std::uint8_t* text, std::size_t size);
ByteVector base64Decode(std::string_view text);

// The most bytes a text of size bytes can decode to: what it gives when all
// of it is Base64.
constexpr std::size_t base64DecodedBound(std::size_t size) {
  return size / 4 * 3 + (size % 4 == 0 ? 0 : size % 4 - 1);
}

// The decoders below share one contract. They decode text[0, size) into out,
// which has room for base64DecodedBound(size) bytes, and return the number of
// bytes written; nothing is stored past that count. out may be text itself
// (decoding in place): every byte is read before the output reaches it.

// Decodes into out with the decoder below that suits this processor, chosen
// once (dispatch.cc).
std::size_t base64Decode(const std::uint8_t* text, std::size_t size,
                         std::uint8_t* out);

// Decodes into out, a fresh result that does not overlap text and that
// nothing reads soon (a new Buffer), with the decoder below that suits this
// processor, chosen once (dispatch.cc). From base64StreamFrom bytes of text
// a decoder may write out in whole cache lines past the caches: out is
// fresh memory, and reading it in to write it costs more than the decoding
// (with AVX-512 VBMI, about a fifth of a 64 KiB parse and a quarter of a
// 1 MiB one; at 4 KiB nothing measurable either way, so shorter results
// stay in the caches).
std::size_t base64DecodeFresh(const std::uint8_t* text, std::size_t size,
                              std::uint8_t* out);
inline constexpr std::size_t base64StreamFrom = std::size_t{64} << 10;

// One character at a time, one group of four at a time: the reference the
// others are tested against.
std::size_t base64DecodePlain(const std::uint8_t* text, std::size_t size,
                              std::uint8_t* out);

// Eight characters a step through four pre-shifted tables; any processor.
std::size_t base64DecodePortable(const std::uint8_t* text, std::size_t size,
                                 std::uint8_t* out);

#if QXWIRE_X86_SIMD
// 32 characters a step with AVX2. Only for processors where cpuHasAvx2().
std::size_t base64DecodeAvx2(const std::uint8_t* text, std::size_t size,
                             std::uint8_t* out);

// 64 characters a step with AVX-512 VBMI's byte permutes, the end and the
// stop done with masks. Only for processors where cpuHasAvx512Vbmi().
std::size_t base64DecodeAvx512Vbmi(const std::uint8_t* text, std::size_t size,
                                   std::uint8_t* out);

// The same for an out that does not overlap text and that nothing reads
// soon: from base64StreamFrom bytes of text, whole 64-byte lines of out are
// written with non-temporal stores. Only where cpuHasAvx512Vbmi().
std::size_t base64DecodeAvx512VbmiStream(const std::uint8_t* text, std::size_t size,
                                         std::uint8_t* out);
#endif

#if QXWIRE_WASM_SIMD128
// 64 characters a round, then 16 a step, with WebAssembly SIMD128.
std::size_t base64DecodeSimd128(const std::uint8_t* text, std::size_t size,
                                std::uint8_t* out);
#endif

#if QXWIRE_WASM_RELAXED_SIMD
// The same with relaxed SIMD's byte lookups and byte multiply-add.
std::size_t base64DecodeRelaxedSimd(const std::uint8_t* text, std::size_t size,
                                    std::uint8_t* out);
#endif

}  // namespace qxwire

#endif
