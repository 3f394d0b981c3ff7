#include "format/frame.h"
#include "codec/base64.h"
#include "hex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace qxwire {
namespace {

const ByteVector abc{0x61, 0x62, 0x63};

TEST(FrameBuild, Layout) {
  struct Case {
    const char* name;
    ByteVector body;
    std::int32_t key;
    bool compressed;
    const char* expected;  // hex bytes
  };
  const Case cases[] = {
      {"abc, positive key, compressed", abc, 0x12345678, true,
       "01 35 24 41 C2 00 00 00 00 12 34 56 78 67 61 62 63"},
      {"abc, positive key, uncompressed", abc, 0x12345678, false,
       "01 35 24 41 C2 00 00 00 00 12 34 56 78 6E 61 62 63"},
      // A negative key is written as its two's-complement pattern and not
      // sign-extended into the high half.
      {"abc, negative key", abc, -2, true,
       "01 35 24 41 C2 00 00 00 00 FF FF FF FE 67 61 62 63"},
      {"abc, most negative key", abc, INT32_MIN, false,
       "01 35 24 41 C2 00 00 00 00 80 00 00 00 6E 61 62 63"},
      {"empty body, CRC 0", {}, 7, false,
       "01 00 00 00 00 00 00 00 00 00 00 00 07 6E"},
      {"empty body, negative key", {}, -1, true,
       "01 00 00 00 00 00 00 00 00 FF FF FF FF 67"},
      // Zero bytes in the body are checksummed and carried.
      {"three zero bytes", {0, 0, 0}, 0, false,
       "01 FF 41 D9 12 00 00 00 00 00 00 00 00 6E 00 00 00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(hex(buildFrame(c.body, c.key, c.compressed)), c.expected);
  }
}

TEST(FrameSplit, FieldsOfEveryShortLengthAndALongOne) {
  // Sizes of crc, key, compressed and body for a decoded frame of length L.
  struct Case {
    std::size_t length, crc, key, compressed, body;
  };
  const Case cases[] = {
      {0, 0, 0, 0, 0},  {1, 0, 0, 0, 0},  {2, 1, 0, 0, 0},
      {3, 2, 0, 0, 0},  {4, 3, 0, 0, 0},  {5, 4, 0, 0, 0},
      {6, 4, 1, 0, 0},  {7, 4, 2, 0, 0},  {8, 4, 3, 0, 0},
      {9, 4, 4, 0, 0},  {10, 4, 5, 0, 0}, {11, 4, 6, 0, 0},
      {12, 4, 7, 0, 0}, {13, 4, 8, 0, 0}, {14, 4, 8, 1, 0},
      {15, 4, 8, 1, 1}, {300, 4, 8, 1, 286},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "frame of " << c.length << " bytes");
    // Distinct byte values show which frame byte landed in which field; none
    // of them is a valid version, CRC or flag, and nothing may care.
    ByteVector frame(c.length);
    for (std::size_t i = 0; i < c.length; ++i) {
      frame[i] = static_cast<std::uint8_t>(0xA0 + i * 7);
    }
    const auto slice = [&](std::size_t begin, std::size_t size) {
      return ByteVector(frame.begin() + begin, frame.begin() + begin + size);
    };
    const FrameFields f = splitFrame(frame);
    EXPECT_EQ(f.crc, slice(1, c.crc));
    EXPECT_EQ(f.key, slice(5, c.key));
    EXPECT_EQ(f.compressed, slice(13, c.compressed));
    EXPECT_EQ(f.body, slice(14, c.body));
  }
}

TEST(FrameSplit, SplitsABuiltFrameBackIntoItsFields) {
  const ByteVector body{0x00, 0xFF, 0x01, 0x67, 0x6E};
  const FrameFields f = splitFrame(buildFrame(body, -123456789, true));
  EXPECT_EQ(hex(f.crc), "99 53 2A E4");
  EXPECT_EQ(hex(f.key), "00 00 00 00 F8 A4 32 EB");
  EXPECT_EQ(hex(f.compressed), "67");
  EXPECT_EQ(f.body, body);
}

// completeFrame decodes the text behind the header in place and must give
// what buildFrame gives for the plain decoder's bytes, for clean texts of
// every length up to a few vector steps, texts that stop early, and keys of
// every sign.
TEST(FrameInPlace, CompleteFrameMatchesBuildFrame) {
  static const char alphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::mt19937 rng(5);
  std::vector<std::string> texts = {"", "YWJj", "YWJj=YWJj", "=AAAA",
                                    "YW\nJj", "AAAA", "////"};
  for (std::size_t length = 0; length <= 200; ++length) {
    std::string text(length, 'A');
    for (auto& c : text) c = alphabet[rng() & 63];
    texts.push_back(text);
  }
  texts.push_back(std::string(100000, 'Q') + "-" + std::string(50, 'Q'));
  const std::int32_t keys[] = {0, 7, -1, INT32_MIN, 0x12345678};
  for (const std::string& text : texts) {
    for (const std::int32_t key : keys) {
      for (const bool compressed : {true, false}) {
        SCOPED_TRACE(testing::Message() << "text of " << text.size()
                                        << " bytes, key " << key << ", "
                                        << compressed);
        ByteVector frame(frameHeaderSize);
        frame.insert(frame.end(), text.begin(), text.end());
        completeFrame(frame, key, compressed);
        const ByteVector want = buildFrame(base64Decode(text), key, compressed);
        ASSERT_EQ(frame.size(), want.size());
        EXPECT_TRUE(frame == want);
      }
    }
  }
}

// The routines that decode a long frame straight into its Buffer: given
// the text without its closing pads and room of exactly the size a clean
// text predicts, writeFrame gives buildFrame's frame, and for a clean text
// fills that room exactly; decodeFrameHead says whether the first 20
// characters decode whole, after which the body's bytes from its second on
// are what the rest of the text decodes to.
TEST(FrameDirect, WriteFrameAndHeadMatchBuildFrame) {
  static const char alphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::mt19937 rng(11);
  std::vector<std::string> texts = {"", "=", "==", "Q", "QQ", "QQ=", "QQ==",
                                    "QUI=", "QUJD====", "QQ==QUJD", "=QUJD"};
  for (std::size_t length = 0; length <= 90; ++length) {
    std::string text(length, 'A');
    for (auto& c : text) c = alphabet[rng() & 63];
    texts.push_back(text);
    for (const char* tail : {"=", "==", "-", "\xC3\xA9"}) {
      texts.push_back(text + tail);
      if (length > 3) {
        std::string stopped = text;
        stopped.insert(length / 2, tail);
        texts.push_back(stopped);
      }
    }
  }
  for (const std::string& text : texts) {
    SCOPED_TRACE(testing::Message() << "text \"" << text << "\"");
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const ByteVector decoded = base64Decode(text);
    const std::size_t unpadded = base64Unpadded(bytes, text.size());
    EXPECT_TRUE(base64Decode(bytes, unpadded) == decoded);
    const std::size_t predicted = base64DecodedBound(unpadded);
    EXPECT_GE(predicted, decoded.size());
    const bool clean =
        text.find_first_not_of(alphabet) >= unpadded;
    if (clean) {
      EXPECT_EQ(predicted, decoded.size());
    }

    ByteVector out(frameHeaderSize + predicted);
    const std::size_t size = writeFrame(out.data(), bytes, unpadded, -9, true);
    out.resize(size);
    EXPECT_TRUE(out == buildFrame(decoded, -9, true));
    // In place, the text behind 14 bytes for the header.
    ByteVector inPlace(frameHeaderSize);
    inPlace.insert(inPlace.end(), text.begin(), text.end());
    inPlace.resize(writeFrame(inPlace.data(), inPlace.data() + frameHeaderSize,
                              unpadded, -9, true));
    EXPECT_TRUE(inPlace == out);

    std::uint8_t head[frameHeadBytes];
    if (decodeFrameHead(bytes, unpadded, head)) {
      ASSERT_GE(decoded.size(), frameHeadBytes);
      EXPECT_TRUE(std::equal(head, head + frameHeadBytes, decoded.begin()));
      EXPECT_TRUE(base64Decode(bytes + frameHeadChars,
                               unpadded - frameHeadChars) ==
                  ByteVector(decoded.begin() + frameHeadBytes, decoded.end()));
    } else {
      EXPECT_TRUE(unpadded < frameHeadChars ||
                  text.find_first_not_of(alphabet) < frameHeadChars);
    }
  }
}

// frameLayout must pick out of a frame exactly what splitFrame copies out,
// at every length around the field boundaries.
TEST(FrameInPlace, LayoutMatchesSplitFrame) {
  for (std::size_t length = 0; length <= 40; ++length) {
    SCOPED_TRACE(testing::Message() << "frame of " << length << " bytes");
    ByteVector frame(length);
    for (std::size_t i = 0; i < length; ++i) {
      frame[i] = static_cast<std::uint8_t>(0x30 + i);
    }
    const FrameFields want = splitFrame(frame);
    const FrameLayout at = frameLayout(length);
    const auto slice = [&](const FrameSpan& span) {
      EXPECT_LE(span.offset + span.size, length);
      return ByteVector(frame.begin() + static_cast<std::ptrdiff_t>(span.offset),
                        frame.begin() + static_cast<std::ptrdiff_t>(
                                            span.offset + span.size));
    };
    EXPECT_EQ(slice(at.crc), want.crc);
    EXPECT_EQ(slice(at.key), want.key);
    EXPECT_EQ(slice(at.compressed), want.compressed);
    EXPECT_EQ(slice(at.body), want.body);
  }
}

}  // namespace
}  // namespace qxwire
