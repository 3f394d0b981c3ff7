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

// Long frames are decoded straight into the storage of their result
// instead of being copied there. The text's size predicts the result's: the
// size it decodes to when it is clean Base64.
//
// The text's size without up to two closing "=": decoding the first
// base64Unpadded(...) bytes gives what decoding all of them gives, and
// base64DecodedBound of it is the decoded size of a clean text, never less
// than the decoded size of any text.
std::size_t base64Unpadded(const std::uint8_t* text, std::size_t size);

// Writes the frame of the body that text[0, size) decodes to at out, which
// has room for frameHeaderSize + base64DecodedBound(size) bytes, and returns
// its length: the bytes buildFrame would give for the decoded text. The body
// may be decoded in place: text may be out + frameHeaderSize.
std::size_t writeFrame(std::uint8_t* out, const std::uint8_t* text,
                       std::size_t size, std::int32_t key, bool compressed);

// A frame's first 15 bytes, its header and the body's first byte, are the
// first 20 characters of its text, a whole number of Base64 groups.
inline constexpr std::size_t frameHeadBytes = frameHeaderSize + 1;
inline constexpr std::size_t frameHeadChars = 20;
// Decodes those 15 bytes into head. True when the text's first 20
// characters are all Base64: then the frame's bytes from 15 on are what the
// text from character 20 on decodes to, and a body can be decoded in place.
bool decodeFrameHead(const std::uint8_t* text, std::size_t size,
                     std::uint8_t* head);

}  // namespace qxwire

#endif
