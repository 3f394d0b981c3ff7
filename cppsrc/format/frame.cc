#include "format/frame.h"

#include <algorithm>
#include <cstddef>

#include "codec/base64.h"
#include "codec/crc32.h"

namespace qxwire {
namespace {

// Field offsets: version byte at 0, then crc, key, flag and body.
constexpr std::size_t crcOffset = 1;
constexpr std::size_t keyOffset = 5;
constexpr std::size_t flagOffset = 13;
constexpr std::size_t bodyOffset = frameHeaderSize;

// Copies frame[begin, end) into field, clipped to the frame's length, so a
// short frame leaves the fields beyond its end empty.
void copyField(const ByteVector& frame, std::size_t begin, std::size_t end,
               ByteVector& field) {
  begin = std::min(begin, frame.size());
  end = std::min(end, frame.size());
  field.assign(frame.begin() + static_cast<std::ptrdiff_t>(begin),
               frame.begin() + static_cast<std::ptrdiff_t>(end));
}

FrameSpan clippedSpan(std::size_t frameSize, std::size_t begin,
                      std::size_t end) {
  begin = std::min(begin, frameSize);
  end = std::min(end, frameSize);
  return FrameSpan{begin, end - begin};
}

}  // namespace

ByteVector buildFrame(const ByteVector& body, std::int32_t key,
                      bool compressed) {
  ByteVector frame;
  frame.reserve(bodyOffset + body.size());
  frame.push_back(frameVersion);
  appendBE32(frame, crc32(body));
  // The key field is eight bytes wide but carries a 32-bit key: the high
  // half stays zero even for a negative key (no sign extension).
  appendBE32(frame, 0);
  appendBE32(frame, static_cast<std::uint32_t>(key));
  frame.push_back(compressed ? flagCompressed : flagUncompressed);
  frame.insert(frame.end(), body.begin(), body.end());
  return frame;
}

FrameFields splitFrame(const ByteVector& frame) {
  // Nothing is checked: the version byte is skipped unread, and the crc and
  // flag come back exactly as stored.
  FrameFields fields;
  copyField(frame, crcOffset, keyOffset, fields.crc);
  copyField(frame, keyOffset, flagOffset, fields.key);
  copyField(frame, flagOffset, bodyOffset, fields.compressed);
  copyField(frame, bodyOffset, frame.size(), fields.body);
  return fields;
}

void writeFrameHeader(std::uint8_t* header, std::uint32_t crc,
                      std::int32_t key, bool compressed) {
  header[0] = frameVersion;
  storeBE32(header + crcOffset, crc);
  // High half of the key field zero, whatever the key's sign.
  storeBE32(header + keyOffset, 0);
  storeBE32(header + keyOffset + 4, static_cast<std::uint32_t>(key));
  header[flagOffset] = compressed ? flagCompressed : flagUncompressed;
}

void completeFrame(ByteVector& frame, std::int32_t key, bool compressed) {
  if (frame.size() < bodyOffset) frame.resize(bodyOffset);
  std::uint8_t* body = frame.data() + bodyOffset;
  const std::size_t size =
      base64Decode(body, frame.size() - bodyOffset, body);
  frame.resize(bodyOffset + size);
  writeFrameHeader(frame.data(), crc32(frame.data() + bodyOffset, size), key,
                   compressed);
}

FrameLayout frameLayout(std::size_t frameSize) {
  return FrameLayout{clippedSpan(frameSize, crcOffset, keyOffset),
                     clippedSpan(frameSize, keyOffset, flagOffset),
                     clippedSpan(frameSize, flagOffset, bodyOffset),
                     clippedSpan(frameSize, bodyOffset, frameSize)};
}

std::size_t base64Unpadded(const std::uint8_t* text, std::size_t size) {
  for (int pads = 0; pads < 2 && size > 0 && text[size - 1] == '='; ++pads) {
    --size;
  }
  return size;
}

std::size_t writeFrame(std::uint8_t* out, const std::uint8_t* text,
                       std::size_t size, std::int32_t key, bool compressed) {
  std::uint8_t* body = out + bodyOffset;
  const std::size_t bodySize = base64Decode(text, size, body);
  writeFrameHeader(out, crc32(body, bodySize), key, compressed);
  return bodyOffset + bodySize;
}

bool decodeFrameHead(const std::uint8_t* text, std::size_t size,
                     std::uint8_t* head) {
  return size >= frameHeadChars &&
         base64Decode(text, frameHeadChars, head) == frameHeadBytes;
}

}  // namespace qxwire
