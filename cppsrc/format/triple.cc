#include "format/triple.h"

#include <cstdint>

namespace qxwire {
namespace {

// Appends the byte count of s as a big-endian word, then the bytes of s as
// they are, zero bytes included. The strings come from JavaScript, whose
// string length limit keeps their UTF-8 size far below 2^32.
void appendCounted(ByteVector& out, std::string_view s) {
  appendBE32(out, static_cast<std::uint32_t>(s.size()));
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(s.data());
  out.insert(out.end(), bytes, bytes + s.size());
}

}  // namespace

ByteVector buildTriple(std::string_view a0, std::string_view a1,
                       std::string_view a2) {
  ByteVector out;
  out.reserve(12 + a0.size() + a1.size() + a2.size());
  appendCounted(out, a1);
  appendCounted(out, a0);
  appendCounted(out, a2);
  return out;
}

}  // namespace qxwire
