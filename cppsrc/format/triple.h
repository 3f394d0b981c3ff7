#ifndef QXWIRE_FORMAT_TRIPLE_H
#define QXWIRE_FORMAT_TRIPLE_H

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "codec/bytes.h"

namespace qxwire {

// The length-prefixed triple: each string's bytes preceded by their count as a
// big-endian 32-bit word, written in the order a1, a0, a2. The plain
// reference that the in-place routines below are tested against.
ByteVector buildTriple(std::string_view a0, std::string_view a1,
                       std::string_view a2);

// Writing a triple in place, into storage of exactly its size, with a
// writer that ends every string it writes with a zero byte: each string is
// written at its place below, for the byte counts n0, n1 and n2 of a0, a1
// and a2, so that every zero byte falls on a prefix that is written later
// or on the triple's last byte. a1 and a0 are at their final places; a2
// starts one byte early and is moved into place by finishTriple. (a2's
// place does not depend on its own length.)
struct TriplePlaces {
  std::size_t a0, a1, a2;
};
TriplePlaces triplePlaces(std::size_t n0, std::size_t n1);

// Writes a triple from its three strings, each given apart: as its n[i]
// UTF-8 bytes, or as count[i] UTF-16 units whose encoding (utf16.h) is n[i]
// bytes long. out holds exactly 12 + n[0] + n[1] + n[2] bytes; the result
// is buildTriple's.
void writeTriple(std::uint8_t* out, const std::uint8_t* const strings[3],
                 const std::size_t n[3]);
void writeTripleOfUtf16(std::uint8_t* out, const char16_t* const units[3],
                        const std::size_t count[3], const std::size_t n[3]);

// Completes a triple whose strings were written at triplePlaces: moves a2
// into place and writes the three prefixes. out holds 12 + n0 + n1 + n2
// bytes; the result is buildTriple's. Tells whether a2 is ASCII, found in
// the same pass over its bytes as the move (codec/ascii.h).
bool finishTriple(std::uint8_t* out, std::size_t n0, std::size_t n1,
                  std::size_t n2);

}  // namespace qxwire

#endif
