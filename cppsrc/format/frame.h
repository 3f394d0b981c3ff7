#ifndef QXWIRE_FORMAT_FRAME_H
#define QXWIRE_FORMAT_FRAME_H

#include <cstdint>

#include "codec/bytes.h"

namespace qxwire {

inline constexpr std::uint8_t frameVersion = 0x01;
inline constexpr std::uint8_t flagCompressed = 0x67;    // 'g'
inline constexpr std::uint8_t flagUncompressed = 0x6E;  // 'n'

// The message frame: 0x01, CRC-32 of the body (big-endian), four zero bytes,
// the key's two's-complement pattern (big-endian), the flag byte, the body.
ByteVector buildFrame(const ByteVector& body, std::int32_t key,
                      bool compressed);

// The fields of a frame as stored, unverified. A frame shorter than 14 bytes
// fills the fields in order as far as its bytes reach.
struct FrameFields {
  ByteVector crc;         // bytes 1-4
  ByteVector key;         // bytes 5-12
  ByteVector compressed;  // byte 13
  ByteVector body;        // bytes 14..end
};
FrameFields splitFrame(const ByteVector& frame);

}  // namespace qxwire

#endif
