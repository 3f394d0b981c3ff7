#ifndef QXWIRE_TOKEN_TOKEN_H
#define QXWIRE_TOKEN_TOKEN_H

#include <cstdint>

#include "codec/bytes.h"

namespace qxwire {

// The 12-byte token for a drawn value r, a host key and a time word t2:
// r, hostKey ^ r, t2 ^ r, each big-endian.
ByteVector tokenBytes(std::uint32_t r, std::int32_t hostKey, std::uint32_t t2);

// Draws r from the clock-seeded generator, then reads the clock a second time
// for the time word, and lays out the token.
ByteVector makeToken(std::int32_t hostKey);
// The same token, written at out[0..11].
void writeToken(std::uint8_t* out, std::int32_t hostKey);

}  // namespace qxwire

#endif
