#ifndef QXWIRE_FORMAT_FRAME_H
#define QXWIRE_FORMAT_FRAME_H

#include <cstddef>
#include <cstdint>

#include "codec/bytes.h"

namespace qxwire {

inline constexpr std::uint8_t frameVersion = 0x01;
inline constexpr std::uint8_t flagCompressed = 0x67;    // 'g'
inline constexpr std::uint8_t flagUncompressed = 0x6E;  // 'n'
// Version byte, CRC, key field and flag: what precedes the body.
inline constexpr std::size_t frameHeaderSize = 14;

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

// buildFrame and splitFrame are the plain references; the methods use the
// routines below, which assemble and split a frame where it lies instead of
// copying it between vectors, and are tested against those references.

// Writes the header of a frame whose body has this CRC at header[0..13].
void writeFrameHeader(std::uint8_t* header, std::uint32_t crc,
                      std::int32_t key, bool compressed);

// frame holds frameHeaderSize bytes, not yet written, and then Base64 text.
// Decodes the text in place into the body after them, writes the header
// before it and cuts frame to the frame's length: the bytes buildFrame would
// give for the decoded text.
void completeFrame(ByteVector& frame, std::int32_t key, bool compressed);

// Where the fields of a frame of frameSize bytes lie in it: each field's
// offset and size, clipped to the frame as splitFrame clips them (a field
// beyond the end is empty).
struct FrameSpan {
  std::size_t offset;
  std::size_t size;
};
struct FrameLayout {
  FrameSpan crc, key, compressed, body;
};
FrameLayout frameLayout(std::size_t frameSize);

}  // namespace qxwire

#endif
