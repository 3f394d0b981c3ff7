#include "codec/base64.h"
#include "codec/cpu.h"
#include "hex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace qxwire {
namespace {

using namespace std::string_literals;

using DecodeFn = std::size_t (*)(const std::uint8_t*, std::size_t,
                                 std::uint8_t*);

// What a decoder needs of the processor, with the reason to skip it where
// the processor lacks that.
struct Needs {
  bool (*available)();
  const char* lacking;
};

bool always() { return true; }

constexpr Needs anyProcessor{always, nullptr};
#if QXWIRE_X86_SIMD
constexpr Needs avx2{cpuHasAvx2, "this processor has no AVX2"};
constexpr Needs avx512Vbmi{cpuHasAvx512Vbmi,
                           "this processor has no AVX-512 VBMI (F, BW and VBMI)"};
#endif

struct Decoder {
  const char* name;
  DecodeFn decode;
  Needs needs;
};

// The vector-returning entry, seen through the decode-into shape.
std::size_t decodeToVector(const std::uint8_t* text, std::size_t size,
                           std::uint8_t* out) {
  const ByteVector bytes = base64Decode(text, size);
  if (!bytes.empty()) std::memcpy(out, bytes.data(), bytes.size());
  return bytes.size();
}

std::size_t decodeChosen(const std::uint8_t* text, std::size_t size,
                         std::uint8_t* out) {
  return base64Decode(text, size, out);
}

// Every implementation beside the plain reference.
const Decoder fastDecoders[] = {
    {"portable", base64DecodePortable, anyProcessor},
#if QXWIRE_X86_SIMD
    {"avx2", base64DecodeAvx2, avx2},
    {"avx512vbmi", base64DecodeAvx512Vbmi, avx512Vbmi},
#endif
    {"chosen", decodeChosen, anyProcessor},
};

// And the plain reference itself and the vector-returning entry.
std::vector<Decoder> allDecodersOf() {
  std::vector<Decoder> all = {{"plain", base64DecodePlain, anyProcessor}};
  all.insert(all.end(), std::begin(fastDecoders), std::end(fastDecoders));
  all.push_back({"vector", decodeToVector, anyProcessor});
  return all;
}
const std::vector<Decoder> allDecoders = allDecodersOf();

std::string decoderName(const testing::TestParamInfo<Decoder>& info) {
  return info.param.name;
}

constexpr std::uint8_t canary = 0xA5;

// Decodes into a heap block of exactly base64DecodedBound(size) bytes, so
// that a store past the bound is an access AddressSanitizer or valgrind
// reports. The block starts filled with a canary; every byte past the
// returned count must still hold it.
ByteVector decodeFrom(DecodeFn decode, const std::uint8_t* text,
                      std::size_t size) {
  const std::size_t bound = base64DecodedBound(size);
  std::unique_ptr<std::uint8_t[]> out(new std::uint8_t[bound]);
  std::memset(out.get(), canary, bound);
  const std::size_t written = decode(text, size, out.get());
  EXPECT_LE(written, bound) << "text of " << size << " bytes";
  if (written > bound) return {};
  for (std::size_t i = written; i < bound; ++i) {
    if (out[i] != canary) {
      ADD_FAILURE() << "byte " << i << " past the " << written
                    << " decoded bytes was written (text of " << size
                    << " bytes)";
      break;
    }
  }
  return ByteVector(out.get(), out.get() + written);
}

// The same, from a copy of the text in a heap block of exactly its length,
// so that a read past the end is reported too.
ByteVector decodeWith(DecodeFn decode, const std::uint8_t* text,
                      std::size_t size) {
  std::unique_ptr<std::uint8_t[]> in(new std::uint8_t[size]);
  if (size != 0) std::memcpy(in.get(), text, size);
  return decodeFrom(decode, in.get(), size);
}

ByteVector decodeWith(DecodeFn decode, std::string_view text) {
  return decodeWith(decode,
                    reinterpret_cast<const std::uint8_t*>(text.data()),
                    text.size());
}

constexpr std::string_view alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// n characters drawn from the alphabet by a seeded generator.
std::string randomBase64(std::size_t n, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::string text(n, '\0');
  for (auto& c : text) c = alphabet[rng() & 63];
  return text;
}

class Base64Decoder : public testing::TestWithParam<Decoder> {
 protected:
  void SetUp() override {
    if (!GetParam().needs.available()) GTEST_SKIP() << GetParam().needs.lacking;
  }
  ByteVector decode(std::string_view text) const {
    return decodeWith(GetParam().decode, text);
  }
};

// The implementations that must agree with the plain decoder.
class Base64FastDecoder : public Base64Decoder {};

ByteVector decodePlain(std::string_view text) {
  return decodeWith(base64DecodePlain, text);
}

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

TEST_P(Base64Decoder, KnownTexts) {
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
    EXPECT_EQ(hex(decode(c.text)), c.expected);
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
TEST_P(Base64Decoder, EveryByteValue) {
  for (int b = 0; b < 256; ++b) {
    SCOPED_TRACE(testing::Message() << "byte 0x" << std::hex << b);
    const std::string text = std::string(1, static_cast<char>(b)) + "AAA";
    const ByteVector decoded = decode(text);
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
TEST_P(Base64Decoder, RoundTripsAllByteValuesFromEveryOffset) {
  std::uint8_t all[256];
  for (int i = 0; i < 256; ++i) all[i] = static_cast<std::uint8_t>(i);
  for (std::size_t offset = 0; offset < 256; ++offset) {
    SCOPED_TRACE(testing::Message() << "offset " << offset);
    const ByteVector expected(all + offset, all + 256);
    const std::string padded = encode(all + offset, 256 - offset);
    EXPECT_EQ(decode(padded), expected);
    const std::string unpadded = padded.substr(0, padded.find('='));
    EXPECT_EQ(decode(unpadded), expected);
  }
}

// Every length from 0 to 4096, each starting at every offset 0 to 63 of a
// 64-byte-aligned block that ends where the text ends, so every alignment of
// the vector steps and every length of the scalar end occur. The texts are
// prefixes of one random clean text, so the plain decoder's bytes for each
// are a prefix of its bytes for the whole, partial final groups included.
TEST_P(Base64FastDecoder, MatchesPlainAtEveryLengthAndOffset) {
  constexpr std::size_t maxLength = 4096;
  constexpr std::size_t maxOffset = 63;
  const std::string master = randomBase64(maxLength, 7);
  const ByteVector whole = decodePlain(master);
  for (std::size_t offset = 0; offset <= maxOffset; ++offset) {
    for (std::size_t length = 0; length <= maxLength; ++length) {
      const std::size_t blockSize = offset + length;
      auto* block = static_cast<std::uint8_t*>(
          ::operator new(blockSize == 0 ? 1 : blockSize, std::align_val_t{64}));
      std::memcpy(block + offset, master.data(), length);
      const ByteVector got = decodeFrom(GetParam().decode, block + offset,
                                        length);
      ::operator delete(block, std::align_val_t{64});
      const std::size_t want = base64DecodedBound(length);
      if (got.size() != want ||
          !std::equal(got.begin(), got.end(), whole.begin())) {
        FAIL() << "length " << length << " at offset " << offset << ": "
               << got.size() << " bytes, plain gives " << want;
      }
    }
  }
}

// A long clean text with each byte outside the alphabet ("=" included) put
// at each position in turn: decoding must stop exactly there, whatever
// follows, and give the bytes of the clean prefix, whose partial last group
// gives its whole bytes.
TEST_P(Base64Decoder, StopsAtEveryForeignByteAtEveryPosition) {
  constexpr std::size_t length = 777;
  const std::string clean = randomBase64(length, 11);
  const ByteVector whole = decodePlain(clean);
  ASSERT_EQ(whole.size(), base64DecodedBound(length));
  for (int b = 0; b < 256; ++b) {
    if (alphabet.find(static_cast<char>(b)) != std::string_view::npos) {
      continue;
    }
    std::string text = clean;
    for (std::size_t pos = 0; pos < length; ++pos) {
      text[pos] = static_cast<char>(b);
      const ByteVector got = decode(text);
      text[pos] = clean[pos];
      const ByteVector want(whole.begin(),
                            whole.begin() + static_cast<std::ptrdiff_t>(
                                                base64DecodedBound(pos)));
      if (got != want) {
        FAIL() << "byte 0x" << std::hex << b << std::dec << " at position "
               << pos << ": " << got.size() << " bytes, expected "
               << want.size();
      }
    }
  }
}

// Every alphabet character at every position of a 64-character step (and so
// of a 32- or 16-character one): block b holds alphabet[(65 b + j) % 64] at
// position j, which is alphabet[(b + j) % 64], so the 64 blocks put every
// character at every position.
TEST_P(Base64FastDecoder, EveryCharacterAtEveryLanePosition) {
  std::string text;
  for (std::size_t b = 0; b < 64; ++b) {
    for (std::size_t j = 0; j < 64; ++j) text += alphabet[(65 * b + j) % 64];
  }
  EXPECT_EQ(decode(text), decodePlain(text));
}

TEST_P(Base64FastDecoder, LargeTexts) {
  struct Case {
    const char* name;
    std::string text;
  };
  const Case cases[] = {
      {"random, 1 MiB", randomBase64(1 << 20, 1)},
      {"random, 1 MiB + 3", randomBase64((1 << 20) + 3, 2)},
      {"random, 999 999", randomBase64(999999, 3)},
      {"random, 1 MiB, stop near the end",
       randomBase64((1 << 20) - 5, 4) + "=" + randomBase64(100, 5)},
      {"all zero bytes", std::string((1 << 20) + 2, 'A')},
      {"all one bits", std::string((1 << 20) + 1, '/')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ByteVector got = decode(c.text);
    const ByteVector want = decodePlain(c.text);
    ASSERT_EQ(got.size(), want.size());
    EXPECT_TRUE(got == want);
  }
}

// Decoding in place, text and output in one block, as the host layer does
// it: every byte must be read before the output overwrites it.
TEST_P(Base64FastDecoder, DecodesInPlace) {
  const std::string clean = randomBase64(1500, 21);
  for (std::size_t length = 0; length <= clean.size(); length += 7) {
    for (std::size_t stop : {length, length / 2, length / 3 + 1}) {
      std::string text = clean.substr(0, length);
      if (stop < length) text[stop] = '=';
      SCOPED_TRACE(testing::Message()
                   << "length " << length << ", stop at " << stop);
      const ByteVector want = decodePlain(text);
      ByteVector block(text.begin(), text.end());
      const std::size_t n = GetParam().decode(block.data(), block.size(),
                                              block.data());
      ASSERT_EQ(n, want.size());
      EXPECT_TRUE(std::equal(want.begin(), want.end(), block.begin()));
    }
  }
}

TEST(Base64DecodedBound, IsTheDecodedSizeOfACleanText) {
  for (std::size_t n = 0; n < 64; ++n) {
    SCOPED_TRACE(testing::Message() << n << " characters");
    EXPECT_EQ(base64DecodedBound(n), base64Decode(randomBase64(n, 9)).size());
  }
  EXPECT_EQ(base64DecodedBound(~std::size_t{0}), ~std::size_t{0} / 4 * 3 + 2);
}

// The decoders for a fresh result, which never decode in place: from
// base64StreamFrom characters they may store whole lines of their output
// at a time, from the first line boundary of out on.
std::size_t decodeFreshChosen(const std::uint8_t* text, std::size_t size,
                              std::uint8_t* out) {
  return base64DecodeFresh(text, size, out);
}

const Decoder freshDecoders[] = {
#if QXWIRE_X86_SIMD
    {"avx512vbmiStream", base64DecodeAvx512VbmiStream, avx512Vbmi},
#endif
    {"chosen", decodeFreshChosen, anyProcessor},
};

class Base64FreshDecoder : public Base64Decoder {};

// Texts from just below the length where the lines start to well above it,
// with a foreign byte in the head that aligns the output, at the first line
// and inside the lines, in the rest after them, or nowhere; each decoded
// into every position of a 64-byte line, behind and before guard bytes that
// must stay as they were.
TEST_P(Base64FreshDecoder, MatchesPlainAtEveryOutputAlignment) {
  const std::size_t from = base64StreamFrom;
  struct Case {
    std::size_t length;
    std::size_t stop;  // the position of an "=", or length for none
  };
  const Case cases[] = {
      {from - 1, from - 1}, {from, from},          {from + 1, from + 1},
      {from + 3, from + 3}, {from + 777, from + 777}, {from + 300, 10},
      {from + 300, 255},    {from + 300, 256},     {from + 300, 4000},
      {from + 300, from + 200}, {from + 300, from + 298},
  };
  const std::string clean = randomBase64(from + 777, 31);
  constexpr std::uint8_t guard = 0x3C;
  for (const Case& c : cases) {
    std::string text = clean.substr(0, c.length);
    if (c.stop < c.length) text[c.stop] = '=';
    const ByteVector want = decodePlain(text);
    const std::size_t bound = base64DecodedBound(text.size());
    for (std::size_t at = 0; at < 64; ++at) {
      SCOPED_TRACE(testing::Message() << c.length << " characters, stop at " << c.stop
                                      << ", output at " << at << " past a line");
      auto* block = static_cast<std::uint8_t*>(
          ::operator new(bound + 128, std::align_val_t{64}));
      std::memset(block, guard, bound + 128);
      const std::size_t n = GetParam().decode(
          reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), block + at);
      const bool same = n == want.size() && std::equal(want.begin(), want.end(), block + at);
      const bool guarded =
          std::all_of(block, block + at, [](std::uint8_t b) { return b == guard; }) &&
          std::all_of(block + at + std::min(n, bound), block + bound + 128,
                      [](std::uint8_t b) { return b == guard; });
      ::operator delete(block, std::align_val_t{64});
      ASSERT_TRUE(same) << n << " bytes, plain gives " << want.size();
      ASSERT_TRUE(guarded) << "a byte outside the decoded ones was written";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Each, Base64Decoder, testing::ValuesIn(allDecoders),
                         decoderName);
INSTANTIATE_TEST_SUITE_P(Each, Base64FreshDecoder, testing::ValuesIn(freshDecoders),
                         decoderName);
INSTANTIATE_TEST_SUITE_P(Each, Base64FastDecoder,
                         testing::ValuesIn(fastDecoders), decoderName);

}  // namespace
}  // namespace qxwire
