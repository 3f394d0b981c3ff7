// base64Decode against a decoder written plainly from the rule: take the
// characters of the standard alphabet, found by searching it, up to the first
// byte that is not one of them ("=" included); every character carries six
// bits, and every eight bits gathered make one output byte, so a final group
// of k characters gives k - 1 bytes and its leftover bits are dropped.
// Every decoder of the (text, size, out) family (the plain one, the portable
// one, the AVX2 and AVX-512 VBMI ones where the processor has them, and the
// dispatching entry) must give the plain one's bytes, both into a separate
// block of exactly base64DecodedBound(size) bytes, whose bytes past the
// count must stay as they were, and in place, decoding the text over itself.
// The decoders for fresh results (base64DecodeFresh, and the AVX-512 VBMI one
// that stores whole lines) get the text after a long clean text, into an
// output at its own offset.
// Input: a byte for the text's offset (0..63 past a 64-byte boundary), a
// byte for the output's, then the text, which ends where its block ends.

#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <vector>

#include "codec/base64.h"
#include "codec/cpu.h"
#include "fuzz_check.h"

namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int valueOf(std::uint8_t b) {
  for (int i = 0; i < 64; ++i) {
    if (static_cast<std::uint8_t>(kAlphabet[i]) == b) return i;
  }
  return -1;
}

std::vector<std::uint8_t> referenceDecode(const std::uint8_t* text, std::size_t size) {
  std::vector<std::uint8_t> out;
  std::uint32_t bits = 0;
  int count = 0;
  for (std::size_t i = 0; i < size; ++i) {
    const int v = valueOf(text[i]);
    if (v < 0) break;
    bits = (bits << 6) | static_cast<std::uint32_t>(v);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out.push_back(static_cast<std::uint8_t>(bits >> count));
      bits &= (1u << count) - 1;
    }
  }
  return out;
}

using Decoder = std::size_t (*)(const std::uint8_t*, std::size_t, std::uint8_t*);

struct NamedDecoder {
  const char* name;
  Decoder decode;
};

std::vector<NamedDecoder> decoders() {
  std::vector<NamedDecoder> all{
      {"base64DecodePlain", qxwire::base64DecodePlain},
      {"base64DecodePortable", qxwire::base64DecodePortable},
      {"base64Decode (into out)", static_cast<Decoder>(qxwire::base64Decode)},
  };
#if QXWIRE_X86_SIMD
  if (qxwire::cpuHasAvx2()) all.push_back({"base64DecodeAvx2", qxwire::base64DecodeAvx2});
  if (qxwire::cpuHasAvx512Vbmi()) {
    all.push_back({"base64DecodeAvx512Vbmi", qxwire::base64DecodeAvx512Vbmi});
  }
#endif
  return all;
}

const std::vector<NamedDecoder> kDecoders = decoders();

constexpr std::uint8_t kUntouched = 0xA5;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qxwire;
  fuzz::Reader in(data, size);
  const unsigned textOffset = in.byte();
  const unsigned outOffset = in.byte();
  const fuzz::PlacedBytes text(in.data(), in.size(), textOffset);
  const auto shown = [&] {
    return "text " + fuzz::hexOf(text.data(), text.size()) + " at offset " +
           std::to_string(textOffset % 64);
  };

  const std::vector<std::uint8_t> expected = referenceDecode(text.data(), text.size());
  const ByteVector got = base64Decode(text.data(), text.size());
  fuzz::check(fuzz::sameBytes(got, expected), "base64Decode differs from the reference", [&] {
    return shown() + "\nexpected " + fuzz::hexOf(expected) + "\ngot      " + fuzz::hexOf(got);
  });

  const std::size_t bound = base64DecodedBound(text.size());
  fuzz::check(expected.size() <= bound && bound <= text.size(),
              "base64DecodedBound is not between the decoded size and the text size", shown);
  const std::vector<std::uint8_t> untouched(bound, kUntouched);
  for (const NamedDecoder& d : kDecoders) {
    fuzz::PlacedBytes out(untouched.data(), bound, outOffset);
    const std::size_t count = d.decode(text.data(), text.size(), out.data());
    // The count is compared first, so a wrong one is never read through.
    fuzz::check(
        count == expected.size() && fuzz::sameBytes(fuzz::ByteSpan{out.data(), count}, expected),
        d.name, [&] {
          return shown() + " into a separate block at offset " + std::to_string(outOffset % 64) +
                 "\nexpected " + fuzz::hexOf(expected) + "\ngot      " +
                 fuzz::hexOf(out.data(), count <= bound ? count : bound);
        });
    for (std::size_t i = count; i < bound; ++i) {
      fuzz::check(out.data()[i] == kUntouched, d.name,
                  [&] { return "stored past its count: " + shown(); });
    }

    fuzz::PlacedBytes inPlace(text.data(), text.size(), textOffset);
    const std::size_t inPlaceCount = d.decode(inPlace.data(), inPlace.size(), inPlace.data());
    fuzz::check(inPlaceCount == expected.size() &&
                    fuzz::sameBytes(fuzz::ByteSpan{inPlace.data(), inPlaceCount}, expected),
                d.name, [&] { return "in place: " + shown(); });
  }

  // The decoders for fresh results store whole lines from base64StreamFrom
  // characters on: the text placed after a long clean one (whole groups, so
  // that its bytes follow the clean text's), with a short clean one after
  // it, one input in eight (the long text costs many short ones). The long
  // storage is kept between inputs.
  if (outOffset % 8 == 0) {
    static const std::vector<std::uint8_t> longClean = [] {
      std::vector<std::uint8_t> t(base64StreamFrom);
      for (std::size_t i = 0; i < t.size(); ++i) {
        t[i] = static_cast<std::uint8_t>(kAlphabet[(i * 7 + i / 64) % 64]);
      }
      return t;
    }();
    static const std::vector<std::uint8_t> longDecoded =
        referenceDecode(longClean.data(), longClean.size());
    static std::vector<std::uint8_t> joined = longClean;
    joined.resize(longClean.size());
    joined.insert(joined.end(), text.data(), text.data() + text.size());
    joined.insert(joined.end(), longClean.begin(), longClean.begin() + 300);
    const std::vector<std::uint8_t> restWant =
        referenceDecode(joined.data() + longClean.size(), joined.size() - longClean.size());
    std::vector<NamedDecoder> fresh{{"base64DecodeFresh", qxwire::base64DecodeFresh}};
#if QXWIRE_X86_SIMD
    if (qxwire::cpuHasAvx512Vbmi()) {
      fresh.push_back({"base64DecodeAvx512VbmiStream", qxwire::base64DecodeAvx512VbmiStream});
    }
#endif
    const std::size_t bound = base64DecodedBound(joined.size());
    static std::vector<std::uint8_t> block;
    block.assign(bound + 64, kUntouched);
    std::uint8_t* const out = block.data() + (outOffset / 8) % 64;
    for (const NamedDecoder& d : fresh) {
      std::fill(block.begin(), block.end(), kUntouched);
      const std::size_t count = d.decode(joined.data(), joined.size(), out);
      const std::size_t head = longDecoded.size();
      fuzz::check(count == head + restWant.size() &&
                      std::equal(longDecoded.begin(), longDecoded.end(), out) &&
                      std::equal(restWant.begin(), restWant.end(), out + head),
                  d.name, [&] { return "after a long clean text: " + shown(); });
      for (std::size_t i = count; i < bound; ++i) {
        fuzz::check(out[i] == kUntouched, d.name,
                    [&] { return "stored past its count after a long clean text: " + shown(); });
      }
    }
  }
  return 0;
}
