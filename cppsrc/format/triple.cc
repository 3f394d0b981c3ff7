#include "format/triple.h"

#include <cstdint>
#include <cstring>

#include "codec/ascii.h"
#include "codec/utf16.h"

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

namespace {

// The layout, with n0, n1, n2 the sizes of a0, a1, a2:
//   [0, 4) n1 | a1 at 4 | n0 at 4 + n1 | a0 at 8 + n1 | n2 at 8 + n1 + n0 |
//   a2 at 12 + n1 + n0.
TriplePlaces tripleSpans(std::size_t n0, std::size_t n1) {
  return TriplePlaces{8 + n1, 4, 12 + n1 + n0};
}

void writeTriplePrefixes(std::uint8_t* out, std::size_t n0, std::size_t n1,
                         std::size_t n2) {
  storeBE32(out, static_cast<std::uint32_t>(n1));
  storeBE32(out + 4 + n1, static_cast<std::uint32_t>(n0));
  storeBE32(out + 8 + n1 + n0, static_cast<std::uint32_t>(n2));
}

}  // namespace

TriplePlaces triplePlaces(std::size_t n0, std::size_t n1) {
  TriplePlaces places = tripleSpans(n0, n1);
  places.a2 -= 1;
  return places;
}

bool finishTriple(std::uint8_t* out, std::size_t n0, std::size_t n1,
                  std::size_t n2) {
  const bool ascii = moveUpAscii(out + triplePlaces(n0, n1).a2, n2);
  writeTriplePrefixes(out, n0, n1, n2);
  return ascii;
}

void writeTriple(std::uint8_t* out, const std::uint8_t* const strings[3],
                 const std::size_t n[3]) {
  const TriplePlaces at = tripleSpans(n[0], n[1]);
  std::memcpy(out + at.a0, strings[0], n[0]);
  std::memcpy(out + at.a1, strings[1], n[1]);
  std::memcpy(out + at.a2, strings[2], n[2]);
  writeTriplePrefixes(out, n[0], n[1], n[2]);
}

void writeTripleOfUtf16(std::uint8_t* out, const char16_t* const units[3],
                        const std::size_t count[3], const std::size_t n[3]) {
  const TriplePlaces at = tripleSpans(n[0], n[1]);
  utf8FromUtf16(units[0], count[0], out + at.a0);
  utf8FromUtf16(units[1], count[1], out + at.a1);
  utf8FromUtf16(units[2], count[2], out + at.a2);
  writeTriplePrefixes(out, n[0], n[1], n[2]);
}

}  // namespace qxwire
