#include "codec/crc32.h"

#include <limits>

#include "codec/cpu.h"

namespace qxwire {
namespace {

// Bit i of the result is bit 31 - i of v.
std::uint32_t reflect32(std::uint32_t v) {
  std::uint32_t r = 0;
  for (int i = 0; i < 32; ++i) {
    r = (r << 1) | (v & 1u);
    v >>= 1;
  }
  return r;
}

// Below these lengths the lanes are no faster than the plain loop: they pay
// a fixed cost (a few hundred nanoseconds) to join their registers. Measured:
// AVX2 level with the plain loop at 64 to 80 bytes and ahead from 96;
// portable ahead from 128 (level at some lengths up to 176, which leave up
// to 63 bytes to one register, ahead at every length from 192).
#if QXWIRE_CRC32_AVX2
constexpr std::size_t avx2From = 96;
#endif
constexpr std::size_t portableFrom = 128;

}  // namespace

// Bit by bit on purpose: eight shift-and-XOR steps per byte, no table.
std::uint32_t crcRemainder(const std::uint8_t* data, std::uint32_t size,
                           const CrcModel& model, std::uint32_t remainder) {
  if (model.refIn) {
    // Bytes enter LSB first, so the register runs mirrored and the
    // polynomial must be mirrored to match (0x04C11DB7 becomes 0xEDB88320).
    const std::uint32_t poly = reflect32(model.poly);
    for (std::uint32_t i = 0; i < size; ++i) {
      remainder ^= data[i];
      for (int bit = 0; bit < 8; ++bit) {
        remainder = (remainder & 1u) ? (remainder >> 1) ^ poly : remainder >> 1;
      }
    }
  } else {
    for (std::uint32_t i = 0; i < size; ++i) {
      remainder ^= static_cast<std::uint32_t>(data[i]) << 24;
      for (int bit = 0; bit < 8; ++bit) {
        remainder = (remainder & 0x80000000u) ? (remainder << 1) ^ model.poly
                                              : remainder << 1;
      }
    }
  }
  return remainder;
}

std::uint32_t crc32Plain(const std::uint8_t* data, std::size_t size) {
  // crcRemainder counts in 32 bits; longer inputs go through in pieces, each
  // piece starting from the register the previous one left.
  constexpr std::size_t maxPiece = std::numeric_limits<std::uint32_t>::max();
  std::uint32_t remainder = crc32Model.init;
  while (size > 0) {
    const std::size_t piece = size < maxPiece ? size : maxPiece;
    remainder = crcRemainder(data, static_cast<std::uint32_t>(piece),
                             crc32Model, remainder);
    data += piece;
    size -= piece;
  }
  return remainder ^ crc32Model.xorOut;
}

std::uint32_t crc32(const std::uint8_t* data, std::size_t size) {
#if QXWIRE_CRC32_AVX2
  if (size >= avx2From && cpuHasAvx2()) return crc32Avx2(data, size);
#endif
  if (size >= portableFrom) return crc32Portable(data, size);
  return crc32Plain(data, size);
}

std::uint32_t crc32(const ByteVector& bytes) {
  return crc32(bytes.data(), bytes.size());
}

}  // namespace qxwire
