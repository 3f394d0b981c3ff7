// buildTriple against a reader of the layout: three times a big-endian 32-bit
// count and that many bytes, in the order a1, a0, a2, and nothing after.
// The in-place routines must give buildTriple's bytes: each string written
// at its place from triplePlaces into storage of exactly the triple's size
// (a heap block of its own, so that a write past it is caught), followed by
// the zero byte a host write ends with, then finishTriple, which also tells
// whether a2 is ASCII.
// Input: two bytes choose where the rest is cut into a0, a1 and a2; the
// strings hold any bytes, zero bytes included.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "format/triple.h"
#include "fuzz_check.h"

namespace {

// Reads one counted string at pos, or fails when the bytes run out.
bool readCounted(const qxwire::ByteVector& in, std::size_t& pos, std::string& out) {
  if (in.size() - pos < 4) return false;
  const std::size_t count = (std::size_t{in[pos]} << 24) | (std::size_t{in[pos + 1]} << 16) |
                            (std::size_t{in[pos + 2]} << 8) | std::size_t{in[pos + 3]};
  pos += 4;
  if (in.size() - pos < count) return false;
  out.assign(reinterpret_cast<const char*>(in.data() + pos), count);
  pos += count;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qxwire;
  fuzz::Reader in(data, size);
  const std::size_t cut0 = in.byte();
  const std::size_t cut1 = in.byte();
  const std::size_t n = in.size();
  const std::size_t first = cut0 % (n + 1);
  const std::size_t second = first + cut1 % (n - first + 1);
  const std::string_view rest(reinterpret_cast<const char*>(in.data()), n);
  const std::string_view a0 = rest.substr(0, first);
  const std::string_view a1 = rest.substr(first, second - first);
  const std::string_view a2 = rest.substr(second);

  const ByteVector triple = buildTriple(a0, a1, a2);
  fuzz::check(triple.size() == 12 + n, "the triple is not 12 bytes longer than its strings",
              [&] { return std::to_string(triple.size()) + " bytes for " + std::to_string(n); });
  std::size_t pos = 0;
  std::string r1, r0, r2;
  fuzz::check(
      readCounted(triple, pos, r1) && readCounted(triple, pos, r0) && readCounted(triple, pos, r2),
      "the triple does not read as three counted strings", [&] { return fuzz::hexOf(triple); });
  fuzz::check(pos == triple.size(), "bytes follow the third string",
              [&] { return fuzz::hexOf(triple); });
  fuzz::check(r1 == a1 && r0 == a0 && r2 == a2, "the strings read back differ or are out of order",
              [&] { return fuzz::hexOf(triple); });

  ByteVector inPlace(triple.size());
  const TriplePlaces at = triplePlaces(a0.size(), a1.size());
  const std::string_view given[3] = {a0, a1, a2};
  const std::size_t place[3] = {at.a0, at.a1, at.a2};
  for (int i = 0; i < 3; ++i) {
    fuzz::check(place[i] + given[i].size() + 1 <= inPlace.size(),
                "a string and its zero byte do not fit where it is written",
                [&] { return "string " + std::to_string(i); });
    std::copy(given[i].begin(), given[i].end(), inPlace.begin() + static_cast<std::ptrdiff_t>(place[i]));
    inPlace[place[i] + given[i].size()] = 0;
  }
  const bool ascii = finishTriple(inPlace.data(), a0.size(), a1.size(), a2.size());
  fuzz::check(ascii == std::all_of(a2.begin(), a2.end(), [](char c) { return (c & 0x80) == 0; }),
              "finishTriple tells a2's ASCII wrongly", [&] { return fuzz::hexOf(triple); });
  fuzz::check(inPlace == triple, "the triple written in place differs from buildTriple", [&] {
    return "strings of " + std::to_string(a0.size()) + ", " + std::to_string(a1.size()) + ", " +
           std::to_string(a2.size()) + " bytes\nexpected " + fuzz::hexOf(triple) + "\ngot      " +
           fuzz::hexOf(inPlace);
  });
  return 0;
}
