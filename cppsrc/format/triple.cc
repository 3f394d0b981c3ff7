#include "format/triple.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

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

// The layout, with n0, n1, n2 the sizes of a0, a1, a2:
//   [0, 4) n1 | a1 at 4 | n0 at 4 + n1 | a0 at 8 + n1 | n2 at 8 + n1 + n0 |
//   a2 at 12 + n1 + n0.
// a0 first goes to 8, its place if a1 is empty, and moves right by a1's
// length when that is known. The prefixes are written last.
std::uint8_t* TripleWriter::room(std::size_t length, std::size_t spare) {
  switch (next_) {
    case 0: {
      // One allocation for the whole triple, on the guess that the other
      // two strings together are no longer than twice this one, or 128
      // bytes. The guess is capped so that a huge first string does not
      // reserve far more address space than the call can need; what it
      // does not cover costs one more allocation later.
      constexpr std::size_t maxGuess = std::size_t{1} << 28;
      const std::size_t guess =
          std::min(2 * std::max<std::size_t>(length, 64), maxGuess);
      bytes_.reserve(12 + length + guess + maxSpare);
      bytes_.resize(8 + length + spare);
      return bytes_.data() + 8;
    }
    case 1:
      // a1's spare bytes fall on a0's prefix, which is written last.
      resize(8 + length + size_[0], 8 + length,
             std::max(size_[0], length) + maxSpare);
      return bytes_.data() + 4;
    default:
      resize(12 + size_[0] + size_[1] + length + spare, a0At_, 0);
      return bytes_.data() + 12 + size_[0] + size_[1];
  }
}

void TripleWriter::done(std::size_t size) {
  switch (next_) {
    case 0:
      size_[0] = size;
      bytes_.resize(8 + size);
      break;
    case 1:
      // a0 moves back to where a1 really ends (it stays put when a1 had no
      // room).
      size_[1] = size;
      resize(8 + size + size_[0], 8 + size, 0);
      break;
    default:
      size_[2] = size;
      bytes_.resize(12 + size_[0] + size_[1] + size);
      storeBE32(bytes_.data(), static_cast<std::uint32_t>(size_[1]));
      storeBE32(bytes_.data() + 4 + size_[1],
                static_cast<std::uint32_t>(size_[0]));
      storeBE32(bytes_.data() + 8 + size_[1] + size_[0],
                static_cast<std::uint32_t>(size));
      break;
  }
  ++next_;
}

ByteVector TripleWriter::take() { return std::move(bytes_); }

void TripleWriter::resize(std::size_t size, std::size_t a0At,
                          std::size_t slack) {
  const std::size_t a0Size = size_[0];
  if (size <= bytes_.capacity()) {
    const std::size_t old = bytes_.size();
    if (size > old) bytes_.resize(size);
    if (a0At != a0At_ && a0Size != 0) {
      std::memmove(bytes_.data() + a0At, bytes_.data() + a0At_, a0Size);
    }
    if (size < old) bytes_.resize(size);
  } else {
    // Copied straight to their new places: what lies before a0, then a0.
    ByteVector grown;
    grown.reserve(size + slack);
    grown.resize(size);
    std::memcpy(grown.data(), bytes_.data(), std::min(a0At, a0At_));
    if (a0Size != 0) {
      std::memcpy(grown.data() + a0At, bytes_.data() + a0At_, a0Size);
    }
    bytes_.swap(grown);
  }
  a0At_ = a0At;
}

}  // namespace qxwire
