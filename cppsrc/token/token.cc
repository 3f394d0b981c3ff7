#include "token/token.h"

#include "token/generator.h"

namespace qxwire {
namespace {

void layOut(std::uint8_t* out, std::uint32_t r, std::int32_t hostKey,
            std::uint32_t t2) {
  storeBE32(out, r);
  // int32 -> uint32 is defined as the two's-complement pattern.
  storeBE32(out + 4, static_cast<std::uint32_t>(hostKey) ^ r);
  storeBE32(out + 8, t2 ^ r);
}

}  // namespace

ByteVector tokenBytes(std::uint32_t r, std::int32_t hostKey, std::uint32_t t2) {
  ByteVector out(12);
  layOut(out.data(), r, hostKey, t2);
  return out;
}

ByteVector makeToken(std::int32_t hostKey) {
  ByteVector out(12);
  writeToken(out.data(), hostKey);
  return out;
}

void writeToken(std::uint8_t* out, std::int32_t hostKey) {
  const std::uint32_t r = timeSeededDraw();
  // A fresh reading, taken after the draw: when the second turns in between,
  // the time word carries the later second while r belongs to the earlier.
  const std::uint32_t t2 = static_cast<std::uint32_t>(clockSeconds());
  layOut(out, r, hostKey, t2);
}

}  // namespace qxwire
