#include "format/triple.h"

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
// a0 is written first, at 8 plus a1's expected size, and moves only when a1
// comes out at another size. The prefixes are written last.
TripleWriter::TripleWriter(std::size_t expected0, std::size_t expected1,
                           std::size_t expected2)
    : expected_{expected0, expected1, expected2}, a0At_(8 + expected1) {
  bytes_.reserve(12 + expected0 + expected1 + expected2 + maxSpare);
}

std::uint8_t* TripleWriter::room(std::size_t length, std::size_t spare) {
  // The triple's size as far as it is known now: the strings done, this
  // one at the length asked, the others as expected. Reserved exactly, so
  // that a string longer than expected costs one allocation, not a
  // doubling.
  std::size_t planned = 12 + length + maxSpare;
  for (std::size_t i = 0; i < 3; ++i) {
    if (i != next_) planned += i < next_ ? size_[i] : expected_[i];
  }
  bytes_.reserve(planned);
  switch (next_) {
    case 0:
      bytes_.resize(a0At_ + length + spare);
      return bytes_.data() + a0At_;
    case 1:
      // a1's spare bytes fall on a0's prefix, which is written last.
      resize(8 + length + size_[0], 8 + length);
      return bytes_.data() + 4;
    default:
      resize(12 + size_[0] + size_[1] + length + spare, a0At_);
      return bytes_.data() + 12 + size_[0] + size_[1];
  }
}

void TripleWriter::done(std::size_t size) {
  switch (next_) {
    case 0:
      size_[0] = size;
      bytes_.resize(a0At_ + size);
      break;
    case 1:
      // a0 moves back to where a1 really ends (it stays put when a1 came out
      // at the size asked for).
      size_[1] = size;
      resize(8 + size + size_[0], 8 + size);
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

void TripleWriter::resize(std::size_t size, std::size_t a0At) {
  const std::size_t old = bytes_.size();
  if (size > old) bytes_.resize(size);
  if (a0At != a0At_ && size_[0] != 0) {
    std::memmove(bytes_.data() + a0At, bytes_.data() + a0At_, size_[0]);
  }
  if (size < old) bytes_.resize(size);
  a0At_ = a0At;
}

bool isAscii(const std::uint8_t* bytes, std::size_t size) {
  // Eight bytes a step, with one test per 64 bytes.
  constexpr std::uint64_t highBits = 0x8080808080808080u;
  std::size_t i = 0;
  for (; i + 64 <= size; i += 64) {
    std::uint64_t any = 0;
    for (std::size_t j = 0; j < 64; j += 8) {
      std::uint64_t word;
      std::memcpy(&word, bytes + i + j, 8);
      any |= word;
    }
    if (any & highBits) return false;
  }
  std::uint8_t rest = 0;
  for (; i < size; ++i) rest |= bytes[i];
  return rest < 0x80;
}

}  // namespace qxwire
