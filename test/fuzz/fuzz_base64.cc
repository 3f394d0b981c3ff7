// base64Decode against a decoder written plainly from the rule: take the
// characters of the standard alphabet, found by searching it, up to the first
// byte that is not one of them ("=" included); every character carries six
// bits, and every eight bits gathered make one output byte, so a final group
// of k characters gives k - 1 bytes and its leftover bits are dropped.
// The text sits at an offset chosen by the first input byte, in a block that
// ends where the text ends.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "codec/base64.h"
#include "fuzz_check.h"

namespace {

const char kAlphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qxwire;
  fuzz::Reader in(data, size);
  const unsigned offset = in.byte();
  const fuzz::PlacedBytes text(in.data(), in.size(), offset);

  const std::vector<std::uint8_t> expected = referenceDecode(text.data(), text.size());
  const ByteVector got = base64Decode(text.data(), text.size());
  fuzz::check(fuzz::sameBytes(got, expected), "base64Decode differs from the reference",
              "text     " + fuzz::hexOf(text.data(), text.size()) +
                  "\nexpected " + fuzz::hexOf(expected) + "\ngot      " + fuzz::hexOf(got));
  return 0;
}
