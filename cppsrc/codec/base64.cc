#include "codec/base64.h"

#include <array>

namespace qxwire {
namespace {

// Value of every byte in the standard Base64 alphabet, or notBase64. Built
// from explicit ASCII ranges rather than character classes, so no locale
// setting can widen the alphabet (a Latin-1 locale calls 0xE9 a letter).
constexpr std::uint8_t notBase64 = 0xFF;

constexpr std::array<std::uint8_t, 256> makeDecodeTable() {
  std::array<std::uint8_t, 256> table{};
  for (auto& entry : table) entry = notBase64;
  std::uint8_t value = 0;
  for (std::size_t c = 'A'; c <= 'Z'; ++c) table[c] = value++;
  for (std::size_t c = 'a'; c <= 'z'; ++c) table[c] = value++;
  for (std::size_t c = '0'; c <= '9'; ++c) table[c] = value++;
  table['+'] = value++;
  table['/'] = value++;
  return table;
}

constexpr std::array<std::uint8_t, 256> decodeTable = makeDecodeTable();

static_assert(decodeTable['A'] == 0 && decodeTable['a'] == 26 &&
                  decodeTable['0'] == 52 && decodeTable['+'] == 62 &&
                  decodeTable['/'] == 63,
              "Base64 values follow the standard alphabet");
static_assert(decodeTable['='] == notBase64 && decodeTable[0] == notBase64 &&
                  decodeTable['-'] == notBase64 &&
                  decodeTable['_'] == notBase64 &&
                  decodeTable[0x80] == notBase64,
              "padding, zero bytes, URL-safe and non-ASCII bytes stop decoding");

}  // namespace

std::size_t base64DecodePlain(const std::uint8_t* text, std::size_t size,
                              std::uint8_t* out) {
  std::size_t written = 0;
  // Values of the current group; k of them are filled.
  std::uint8_t x[4] = {0, 0, 0, 0};
  unsigned k = 0;

  for (std::size_t i = 0; i < size; ++i) {
    const std::uint8_t value = decodeTable[text[i]];
    // "=" is not in the alphabet, so the first pad ends decoding like any
    // other foreign byte; what follows is never looked at.
    if (value == notBase64) break;
    x[k++] = value;
    if (k == 4) {
      out[written++] = static_cast<std::uint8_t>((x[0] << 2) | (x[1] >> 4));
      out[written++] = static_cast<std::uint8_t>((x[1] << 4) | (x[2] >> 2));
      out[written++] = static_cast<std::uint8_t>((x[2] << 6) | x[3]);
      k = 0;
    }
  }

  // A final partial group gives the whole bytes it holds; the bits left over
  // in its last character are dropped unchecked, and a lone character gives
  // nothing.
  if (k >= 2) {
    out[written++] = static_cast<std::uint8_t>((x[0] << 2) | (x[1] >> 4));
  }
  if (k == 3) {
    out[written++] = static_cast<std::uint8_t>((x[1] << 4) | (x[2] >> 2));
  }
  return written;
}

ByteVector base64Decode(const std::uint8_t* text, std::size_t size) {
  // Reserved once at the most the text can give, left unwritten, and cut to
  // what was decoded.
  ByteVector out(base64DecodedBound(size));
  out.resize(base64Decode(text, size, out.data()));
  return out;
}

ByteVector base64Decode(std::string_view text) {
  return base64Decode(reinterpret_cast<const std::uint8_t*>(text.data()),
                      text.size());
}

}  // namespace qxwire
