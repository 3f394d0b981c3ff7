#ifndef QXWIRE_CODEC_BYTES_H
#define QXWIRE_CODEC_BYTES_H

#include <cstdint>
#include <vector>

namespace qxwire {

// Every byte output is assembled in one of these before it is copied, in one
// piece, into a Buffer of exactly its length.
using ByteVector = std::vector<std::uint8_t>;

// Appends v as four bytes, most significant first. All multi-byte integers the
// module writes go through here; nothing is written little-endian.
inline void appendBE32(ByteVector& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 24));
  out.push_back(static_cast<std::uint8_t>(v >> 16));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}

}  // namespace qxwire

#endif
