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
// order a0, a1, a2, which is the order the method reads them. a1 and a2 are
// written straight into their final places; a0 has to wait for a1's length
// and moves once, when a1's room is asked for.
//
// For each string in turn: room(length, spare) gives where to write length
// bytes, followed by up to `spare` (at most 4) bytes of scratch that the
// writer may clobber; then done(size) says how many bytes were written
// (size <= length). A string that could not be read at all takes done(0)
// without room(). After the third, take() yields the triple.
class TripleWriter {
 public:
  static constexpr std::size_t maxSpare = 4;

  std::uint8_t* room(std::size_t length, std::size_t spare);
  void done(std::size_t size);
  ByteVector take();

 private:
  // Makes the vector size bytes long, keeping what lies before a0 where it
  // is and moving a0's bytes to a0At. When the vector must grow, it grows by
  // `slack` more than it needs.
  void resize(std::size_t size, std::size_t a0At, std::size_t slack);

  ByteVector bytes_;
  std::size_t next_ = 0;  // the string room() and done() refer to
  std::size_t size_[3] = {0, 0, 0};
  std::size_t a0At_ = 8;  // where a0's bytes are now
};

}  // namespace qxwire

#endif
