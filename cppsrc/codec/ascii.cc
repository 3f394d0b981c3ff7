#include <cstring>

#include "codec/ascii.h"

namespace qxwire {

bool isAsciiPortable(const std::uint8_t* bytes, std::size_t size) {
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

bool moveUpAsciiPortable(std::uint8_t* bytes, std::size_t size) {
  if (size == 0) return true;
  std::memmove(bytes + 1, bytes, size);
  return isAsciiPortable(bytes + 1, size);
}

}  // namespace qxwire
