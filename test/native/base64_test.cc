#include "codec/base64.h"
#include "hex.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qxwire {
namespace {

using namespace std::string_literals;

// Decodes from a heap block of exactly the text's length, so that a read past
// the end is an out-of-bounds access valgrind or AddressSanitizer reports.
ByteVector decodeExact(std::string_view text) {
  std::unique_ptr<std::uint8_t[]> block(new std::uint8_t[text.size()]);
  if (!text.empty()) std::memcpy(block.get(), text.data(), text.size());
  return base64Decode(block.get(), text.size());
}

constexpr std::string_view alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Plain padded encoder, independent of the decoder, for round trips.
std::string encode(const std::uint8_t* data, std::size_t size) {
  std::string out;
  std::size_t i = 0;
  for (; i + 3 <= size; i += 3) {
    const std::uint32_t v = (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
    out += alphabet[v >> 18];
    out += alphabet[(v >> 12) & 63];
    out += alphabet[(v >> 6) & 63];
    out += alphabet[v & 63];
  }
  if (size - i == 1) {
    const std::uint32_t v = data[i] << 16;
    out += alphabet[v >> 18];
    out += alphabet[(v >> 12) & 63];
    out += "==";
  } else if (size - i == 2) {
    const std::uint32_t v = (data[i] << 16) | (data[i + 1] << 8);
    out += alphabet[v >> 18];
    out += alphabet[(v >> 12) & 63];
    out += alphabet[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

TEST(Base64Decode, KnownTexts) {
  struct Case {
    std::string text;
    const char* expected;  // hex bytes
  };
  const Case cases[] = {
      {"", ""},
      {"YWJj", "61 62 63"},
      {"QUJD", "41 42 43"},
      {"Zm9vYmFy", "66 6F 6F 62 61 72"},
      {"Zm9vYmE=", "66 6F 6F 62 61"},
      {"Zm9vYg==", "66 6F 6F 62"},
      // Padding is optional and never examined.
      {"YWI=", "61 62"},
      {"YWI", "61 62"},
      {"YQ==", "61"},
      {"YQ", "61"},
      // Leftover low bits of the last character are dropped unchecked.
      {"YR", "61"},
      {"YWK", "61 62"},
      // A lone final character gives nothing.
      {"Y", ""},
      {"YWJjZ", "61 62 63"},
      {"YWJjZA", "61 62 63 64"},
      {"YWJjZGU", "61 62 63 64 65"},
      // The first "=" ends the text wherever it stands.
      {"YWJj=YWJj", "61 62 63"},
      {"YQ==YWJj", "61"},
      {"YWJjZ===", "61 62 63"},
      {"YW=Jj", "61"},
      {"=", ""},
      {"=YWJj", ""},
      // White space and line breaks end it too.
      {"YWJj YWJj", "61 62 63"},
      {"YWJj\nYWJj", "61 62 63"},
      {"YWJj\tYWJj", "61 62 63"},
      {"YW\r\nJj", "61"},
      {" YWJj", ""},
      // So do the URL-safe characters.
      {"YWJj-_", "61 62 63"},
      {"a-b", ""},
      {"YW_j", "61"},
      // Non-ASCII bytes and zero bytes stop decoding.
      {"YWJj\xC3\xA9", "61 62 63"},
      {"YWJj\xC3\xA9YWJj", "61 62 63"},
      {"YWJj\0YWJj"s, "61 62 63"},
      {"\0YWJj"s, ""},
      {"YWJj\x80YWJj", "61 62 63"},
      {"YWJj\xFFYWJj", "61 62 63"},
      // Decoded bytes may be zero or high.
      {"AAAA", "00 00 00"},
      {"////", "FF FF FF"},
      {"+/+/", "FB FF BF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "text \"" << c.text << "\" ("
                                    << c.text.size() << " bytes)");
    EXPECT_EQ(hex(decodeExact(c.text)), c.expected);
  }
}

TEST(Base64Decode, StringViewOverload) {
  const std::string text = "YWJjZGU=tail";
  EXPECT_EQ(hex(base64Decode(std::string_view(text))), "61 62 63 64 65");
  EXPECT_TRUE(base64Decode(std::string_view()).empty());
}

// Every byte value is tried as the first character of a group: the 64
// alphabet characters must carry their position, every other byte must stop
// decoding before anything is produced.
TEST(Base64Decode, EveryByteValue) {
  for (int b = 0; b < 256; ++b) {
    SCOPED_TRACE(testing::Message() << "byte 0x" << std::hex << b);
    const std::string text = std::string(1, static_cast<char>(b)) + "AAA";
    const ByteVector decoded = decodeExact(text);
    const std::size_t pos = alphabet.find(static_cast<char>(b));
    if (pos == std::string_view::npos) {
      EXPECT_TRUE(decoded.empty()) << hex(decoded);
    } else {
      EXPECT_EQ(decoded, (ByteVector{static_cast<std::uint8_t>(pos << 2), 0, 0}));
    }
  }
}

// All 256 byte values, encoded from every start offset so each final group
// length occurs at every alignment, decode back with and without padding.
TEST(Base64Decode, RoundTripsAllByteValuesFromEveryOffset) {
  std::uint8_t all[256];
  for (int i = 0; i < 256; ++i) all[i] = static_cast<std::uint8_t>(i);
  for (std::size_t offset = 0; offset < 256; ++offset) {
    SCOPED_TRACE(testing::Message() << "offset " << offset);
    const ByteVector expected(all + offset, all + 256);
    const std::string padded = encode(all + offset, 256 - offset);
    EXPECT_EQ(decodeExact(padded), expected);
    const std::string unpadded = padded.substr(0, padded.find('='));
    EXPECT_EQ(decodeExact(unpadded), expected);
  }
}

}  // namespace
}  // namespace qxwire
