#ifndef QXWIRE_FORMAT_TRIPLE_H
#define QXWIRE_FORMAT_TRIPLE_H

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "codec/bytes.h"

namespace qxwire {

// The length-prefixed triple: each string's bytes preceded by their count as a
// big-endian 32-bit word, written in the order a1, a0, a2. The plain
// reference that TripleWriter is tested against.
ByteVector buildTriple(std::string_view a0, std::string_view a1,
                       std::string_view a2);

// Assembles the same triple in one vector while its strings arrive in the
// order a0, a1, a2, which is the order the method reads them. The writer is
// told first how long each string is expected to be; when the strings come
// out at those lengths, each is written straight into its final place in
// one allocation of the triple's size, whatever the shape of the three
// lengths. A string that comes out at another length moves what follows
// it (and a0, which waits behind a1) to its place.
//
// For each string in turn: room(length, spare) gives where to write length
// bytes, followed by up to `spare` (at most 4) bytes of scratch that the
// writer may clobber; room() may be asked again for the same string, with
// another length, when the first write turned out not to be the whole
// string (what was written there is then discarded). done(size) says how
// many bytes the last room() received (size <= length). A string that could
// not be read at all takes done(0) without room(). After the third, take()
// yields the triple.
class TripleWriter {
 public:
  static constexpr std::size_t maxSpare = 4;

  TripleWriter(std::size_t expected0, std::size_t expected1,
               std::size_t expected2);

  std::uint8_t* room(std::size_t length, std::size_t spare);
  void done(std::size_t size);
  ByteVector take();

 private:
  // Makes the vector size bytes long, keeping what lies before a0 where it
  // is and moving a0's bytes to a0At.
  void resize(std::size_t size, std::size_t a0At);

  ByteVector bytes_;
  std::size_t expected_[3];
  std::size_t next_ = 0;  // the string room() and done() refer to
  std::size_t size_[3] = {0, 0, 0};
  std::size_t a0At_;  // where a0's bytes are now
};

// True when every byte is below 0x80: the UTF-8 encoding of a text in which
// each UTF-16 unit is one ASCII character.
bool isAscii(const std::uint8_t* bytes, std::size_t size);

}  // namespace qxwire

#endif
