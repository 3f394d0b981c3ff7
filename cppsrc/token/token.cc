#include "token/token.h"

#include "token/generator.h"

namespace qxwire {

ByteVector tokenBytes(std::uint32_t r, std::int32_t hostKey, std::uint32_t t2) {
  ByteVector out;
  out.reserve(12);
  appendBE32(out, r);
  // int32 -> uint32 is defined as the two's-complement pattern.
  appendBE32(out, static_cast<std::uint32_t>(hostKey) ^ r);
  appendBE32(out, t2 ^ r);
  return out;
}

ByteVector makeToken(std::int32_t hostKey) {
  const std::uint32_t r = timeSeededDraw();
  // A fresh reading, taken after the draw: when the second turns in between,
  // the time word carries the later second while r belongs to the earlier.
  const std::uint32_t t2 = static_cast<std::uint32_t>(clockSeconds());
  return tokenBytes(r, hostKey, t2);
}

}  // namespace qxwire
