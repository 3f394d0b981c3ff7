#ifndef QXWIRE_CODEC_CRC32_H
#define QXWIRE_CODEC_CRC32_H

#include <cstddef>
#include <cstdint>

#include "codec/arch.h"
#include "codec/bytes.h"

namespace qxwire {

// Parameters of one width-32 CRC in the usual parameter model.
struct CrcModel {
  std::uint32_t poly;    // generator polynomial, normal form, x^32 implied
  std::uint32_t init;    // register start value
  std::uint32_t xorOut;  // XORed into the register at the end
  bool refIn;            // true: bytes enter LSB first, register shifts right
  bool refOut;           // true: result delivered bit-reflected
};

// CRC-32/ISO-HDLC (zlib, IEEE 802.3). refOut equals refIn, so the reflected
// register already holds the result in delivery order: no final reflection.
inline constexpr CrcModel crc32Model{0x04C11DB7u, 0xFFFFFFFFu, 0xFFFFFFFFu,
                                     true, true};

// Runs the register over size bytes, bit by bit, starting from remainder.
// Applies neither init nor xorOut and never reads refOut.
std::uint32_t crcRemainder(const std::uint8_t* data, std::uint32_t size,
                           const CrcModel& model, std::uint32_t remainder);

// CRC-32/ISO-HDLC of the bytes: check value 0xCBF43926, 0 for no bytes.
// Runs the routine below that suits this processor, chosen once (dispatch.cc);
// each of them takes any length and gives the same value for every input.
std::uint32_t crc32(const std::uint8_t* data, std::size_t size);
std::uint32_t crc32(const ByteVector& bytes);

// One register, byte after byte, through crcRemainder: the reference the
// others are tested against.
std::uint32_t crc32Plain(const std::uint8_t* data, std::size_t size);

// Sixteen registers over consecutive slices, joined at the end; plain C++.
std::uint32_t crc32Portable(const std::uint8_t* data, std::size_t size);

#if QXWIRE_X86_SIMD
// 64 registers in AVX2 lanes. Only where cpuHasAvx2() is true.
std::uint32_t crc32Avx2(const std::uint8_t* data, std::size_t size);
// The same with the input's bits reversed by GFNI. Only where cpuHasAvx2()
// and cpuHasGfni() are true.
std::uint32_t crc32Avx2Gfni(const std::uint8_t* data, std::size_t size);
// Up to 192 registers, 16 to a ZMM register. Only where cpuHasAvx512().
std::uint32_t crc32Avx512(const std::uint8_t* data, std::size_t size);
// The same with the input's bits reversed by GFNI on ZMM registers. Only
// where cpuHasAvx512() and cpuHasGfni() are true.
std::uint32_t crc32Avx512Gfni(const std::uint8_t* data, std::size_t size);
#endif

#if QXWIRE_WASM_SIMD128
// 32 registers in WebAssembly SIMD128 lanes.
std::uint32_t crc32Simd128(const std::uint8_t* data, std::size_t size);
#endif

}  // namespace qxwire

#endif
