// Scalar decoder that takes eight characters a step. Each character indexes
// one of four tables that already hold its six bits shifted into place for
// its position in a group, so a group of four is four loads ORed together.
// A character outside the alphabet carries a flag above the 24 value bits,
// and any flag in the OR stops the fast loop; the groups from there on go
// through the group-at-a-time loop and the partial-group rule below.
#include <cstring>

#include "codec/base64.h"

#if defined(_MSC_VER)
#include <stdlib.h>  // _byteswap_uint64
#endif

namespace qxwire {
namespace {

constexpr std::uint32_t foreignFlag = 0x80000000u;

struct ShiftedTables {
  // entry[k][c]: the value of c shifted left by 18 - 6k, or foreignFlag.
  std::uint32_t entry[4][256];
};

constexpr ShiftedTables makeShiftedTables() {
  ShiftedTables tables{};
  std::uint32_t value[256] = {};
  for (auto& v : value) v = foreignFlag;
  std::uint32_t next = 0;
  for (std::size_t c = 'A'; c <= 'Z'; ++c) value[c] = next++;
  for (std::size_t c = 'a'; c <= 'z'; ++c) value[c] = next++;
  for (std::size_t c = '0'; c <= '9'; ++c) value[c] = next++;
  value[std::size_t{'+'}] = next++;
  value[std::size_t{'/'}] = next++;
  for (int k = 0; k < 4; ++k) {
    for (std::size_t c = 0; c < 256; ++c) {
      tables.entry[k][c] =
          value[c] == foreignFlag ? foreignFlag : value[c] << (18 - 6 * k);
    }
  }
  return tables;
}

alignas(64) constexpr ShiftedTables shifted = makeShiftedTables();

static_assert(shifted.entry[0][std::size_t{'B'}] == 1u << 18 &&
                  shifted.entry[3][std::size_t{'/'}] == 63 &&
                  shifted.entry[1][std::size_t{'a'}] == 26u << 12,
              "each table shifts the standard values into place");
static_assert(shifted.entry[2][std::size_t{'='}] == foreignFlag &&
                  shifted.entry[0][0] == foreignFlag &&
                  shifted.entry[3][0x80] == foreignFlag &&
                  shifted.entry[1][std::size_t{'-'}] == foreignFlag,
              "padding, zero bytes, non-ASCII and URL-safe bytes are flagged");

// The 24 bits of four characters at p, with foreignFlag if any is foreign.
inline std::uint32_t group(const std::uint8_t* p) {
  return shifted.entry[0][p[0]] | shifted.entry[1][p[1]] |
         shifted.entry[2][p[2]] | shifted.entry[3][p[3]];
}

// Stores the low 48 bits of w at out, most significant byte first.
inline void storeBE48(std::uint8_t* out, std::uint64_t w) {
#if defined(__GNUC__) && defined(__BYTE_ORDER__) && \
    __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  const std::uint64_t swapped = __builtin_bswap64(w << 16);
  std::memcpy(out, &swapped, 6);
#elif defined(__GNUC__) && defined(__BYTE_ORDER__) && \
    __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  const std::uint64_t shifted = w << 16;
  std::memcpy(out, &shifted, 6);
#elif defined(_MSC_VER)
  // Every processor MSVC targets is little-endian.
  const std::uint64_t swapped = _byteswap_uint64(w << 16);
  std::memcpy(out, &swapped, 6);
#else
  for (int k = 0; k < 6; ++k) {
    out[k] = static_cast<std::uint8_t>(w >> (40 - 8 * k));
  }
#endif
}

}  // namespace

std::size_t base64DecodePortable(const std::uint8_t* text, std::size_t size,
                                 std::uint8_t* out) {
  std::size_t i = 0;
  std::size_t written = 0;

  while (size - i >= 8) {
    const std::uint32_t a = group(text + i);
    const std::uint32_t b = group(text + i + 4);
    if ((a | b) & foreignFlag) break;
    storeBE48(out + written, (static_cast<std::uint64_t>(a) << 24) | b);
    i += 8;
    written += 6;
  }

  // Whole groups up to the first foreign byte or the last partial group.
  while (size - i >= 4) {
    const std::uint32_t a = group(text + i);
    if (a & foreignFlag) break;
    out[written + 0] = static_cast<std::uint8_t>(a >> 16);
    out[written + 1] = static_cast<std::uint8_t>(a >> 8);
    out[written + 2] = static_cast<std::uint8_t>(a);
    i += 4;
    written += 3;
  }

  // What is left is at most three characters of a group before a foreign
  // byte or the end of the text. They give their whole bytes; the leftover
  // low bits of the last one are dropped unchecked, and a lone character
  // gives nothing.
  const std::size_t left = size - i < 3 ? size - i : 3;
  std::uint32_t bits = 0;
  std::size_t k = 0;
  for (; k < left; ++k) {
    const std::uint32_t v = shifted.entry[k][text[i + k]];
    if (v & foreignFlag) break;
    bits |= v;
  }
  if (k >= 2) out[written++] = static_cast<std::uint8_t>(bits >> 16);
  if (k == 3) out[written++] = static_cast<std::uint8_t>(bits >> 8);
  return written;
}

}  // namespace qxwire
