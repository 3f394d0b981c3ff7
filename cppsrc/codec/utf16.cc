#include "codec/utf16.h"

#include <cstring>

namespace qxwire {
namespace {

bool isLead(char16_t u) { return (u & 0xFC00) == 0xD800; }
bool isTrail(char16_t u) { return (u & 0xFC00) == 0xDC00; }

// Four units at a time, as one 64-bit word: the tests below look at each
// unit's bits only, so they hold in either byte order.
constexpr std::uint64_t lanes(std::uint16_t v) {
  return std::uint64_t{v} * 0x0001000100010001u;
}

// Every unit below 0x80.
bool allAscii(std::uint64_t x) { return (x & lanes(0xFF80)) == 0; }

// Every unit in [0x80, 0x800): below 0x800, and with one of bits 7 to 10
// set, which the addition carries into the unit's top bit (never beyond it).
bool allTwoByte(std::uint64_t x) {
  return (x & lanes(0xF800)) == 0 &&
         (((x & lanes(0x0780)) + lanes(0x7F80)) & lanes(0x8000)) ==
             lanes(0x8000);
}

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
constexpr bool littleEndian = false;
#else
constexpr bool littleEndian = true;
#endif

// Stores the four units of x, in memory order: as 16-bit units (size 8),
// or each unit's low byte (size 4, units below 0x100).
void storeLanes(std::uint8_t* out, std::uint64_t x, int size) {
  if (size == 8) {
    std::memcpy(out, &x, 8);
    return;
  }
  for (int k = 0; k < 4; ++k) {
    const int lane = littleEndian ? k : 3 - k;
    out[k] = static_cast<std::uint8_t>(x >> (16 * lane));
  }
}

}  // namespace

std::size_t utf8LengthOfUtf16(const char16_t* units, std::size_t count) {
  // One byte a unit, one more from 0x80 and another from 0x800: three for
  // each surrogate, which is right for one on its own; a pair makes four,
  // two fewer than its two units counted so. Kept free of branches and
  // summed in 16 bits a block (at most two a unit), so that the compiler
  // takes eight units a step.
  constexpr std::size_t block = 1 << 14;
  std::size_t bytes = count;
  std::size_t surrogates = 0;
  for (std::size_t begin = 0; begin < count; begin += block) {
    const std::size_t end = count - begin < block ? count : begin + block;
    std::uint16_t extra = 0;
    std::uint16_t paired = 0;
    for (std::size_t i = begin; i < end; ++i) {
      const std::uint16_t u = units[i];
      extra = static_cast<std::uint16_t>(extra + (u >= 0x80) + (u >= 0x800));
      paired = static_cast<std::uint16_t>(paired + ((u & 0xF800) == 0xD800));
    }
    bytes += extra;
    surrogates += paired;
  }
  if (surrogates == 0) return bytes;
  for (std::size_t i = 0; i + 1 < count; ++i) {
    if (isLead(units[i]) && isTrail(units[i + 1])) {
      bytes -= 2;
      ++i;
    }
  }
  return bytes;
}

std::uint8_t* utf8FromUtf16(const char16_t* units, std::size_t count,
                            std::uint8_t* out) {
  std::size_t i = 0;
  while (i < count) {
    // Runs of ASCII and of characters of two bytes (Latin, Greek, Cyrillic,
    // Hebrew, Arabic...), four units a step.
    if (count - i >= 4) {
      std::uint64_t x;
      std::memcpy(&x, units + i, sizeof x);
      if (allAscii(x)) {
        storeLanes(out, x, 4);
        out += 4;
        i += 4;
        continue;
      }
      if (allTwoByte(x)) {
        // Each unit's lead byte (110 and its top five bits) before its
        // continuation byte (10 and its low six bits).
        const std::uint64_t lead = ((x >> 6) & lanes(0x001F)) | lanes(0x00C0);
        const std::uint64_t trail = (x & lanes(0x003F)) | lanes(0x0080);
        storeLanes(out, littleEndian ? lead | trail << 8 : lead << 8 | trail,
                   8);
        out += 8;
        i += 4;
        continue;
      }
    }
    const char16_t u = units[i++];
    if (u < 0x80) {
      *out++ = static_cast<std::uint8_t>(u);
    } else if (u < 0x800) {
      *out++ = static_cast<std::uint8_t>(0xC0 | (u >> 6));
      *out++ = static_cast<std::uint8_t>(0x80 | (u & 0x3F));
    } else if (isLead(u) && i < count && isTrail(units[i])) {
      const std::uint32_t c =
          0x10000 + ((std::uint32_t{u} - 0xD800) << 10) + (units[i++] - 0xDC00);
      *out++ = static_cast<std::uint8_t>(0xF0 | (c >> 18));
      *out++ = static_cast<std::uint8_t>(0x80 | ((c >> 12) & 0x3F));
      *out++ = static_cast<std::uint8_t>(0x80 | ((c >> 6) & 0x3F));
      *out++ = static_cast<std::uint8_t>(0x80 | (c & 0x3F));
    } else {
      // A surrogate on its own stands for U+FFFD.
      const char16_t c = (u & 0xF800) == 0xD800 ? char16_t{0xFFFD} : u;
      *out++ = static_cast<std::uint8_t>(0xE0 | (c >> 12));
      *out++ = static_cast<std::uint8_t>(0x80 | ((c >> 6) & 0x3F));
      *out++ = static_cast<std::uint8_t>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

}  // namespace qxwire
