#include "codec/crc32.h"

#include <limits>

#include "codec/crc32_lanes.h"

namespace qxwire {

// Bit by bit on purpose: eight shift-and-XOR steps per byte, no table.
std::uint32_t crcRemainder(const std::uint8_t* data, std::uint32_t size,
                           const CrcModel& model, std::uint32_t remainder) {
  if (model.refIn) {
    // Bytes enter LSB first, so the register runs mirrored and the
    // polynomial must be mirrored to match (0x04C11DB7 becomes 0xEDB88320).
    const std::uint32_t poly = crclanes::reverseBits(model.poly);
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

std::uint32_t crc32(const ByteVector& bytes) {
  return crc32(bytes.data(), bytes.size());
}

}  // namespace qxwire
