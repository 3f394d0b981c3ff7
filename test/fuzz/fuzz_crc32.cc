// crcRemainder and crc32 against zlib's crc32. zlib's crc32(c, data, n)
// complements c, runs the reflected register and complements the result, so
// the register over data from a start r is ~zlib(~r, data). The normal
// (MSB-first) form is checked through the mirror identity: running the normal
// register on bit-reversed bytes from a reversed start gives the reversed
// result of the reflected register. The same identity, for a polynomial
// taken from the input, ties the two forms of crcRemainder to each other.
// Input: offset byte, start register (4 bytes), polynomial (4 bytes), data.

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "codec/crc32.h"
#include "fuzz_check.h"

namespace {

std::uint32_t reverse32(std::uint32_t v) {
  std::uint32_t r = 0;
  for (int i = 0; i < 32; ++i) r |= ((v >> i) & 1u) << (31 - i);
  return r;
}

std::uint8_t reverse8(std::uint8_t v) {
  std::uint8_t r = 0;
  for (int i = 0; i < 8; ++i) r = static_cast<std::uint8_t>(r | (((v >> i) & 1u) << (7 - i)));
  return r;
}

// zlib answers a null buffer with its initial value instead of running over
// zero bytes, so an empty input is passed as a valid pointer and length 0.
std::uint32_t zlibCrc(std::uint32_t start, const std::uint8_t* data, std::size_t size) {
  static const Bytef none = 0;
  return static_cast<std::uint32_t>(
      ::crc32(start, size ? data : &none, static_cast<uInt>(size)));
}

std::string hex32(std::uint32_t v) {
  char buf[12];
  std::snprintf(buf, sizeof buf, "%08X", v);
  return buf;
}

std::string both(std::uint32_t expected, std::uint32_t got) {
  return "expected " + hex32(expected) + " got " + hex32(got);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qxwire;
  fuzz::Reader in(data, size);
  const unsigned offset = in.byte();
  const std::uint32_t start = in.be32();
  const std::uint32_t poly = in.be32();
  const fuzz::PlacedBytes bytes(in.data(), in.size(), offset);
  const std::uint8_t* p = bytes.data();
  const std::size_t n = bytes.size();
  const auto n32 = static_cast<std::uint32_t>(n);

  const std::uint32_t whole = qxwire::crc32(p, n);
  fuzz::check(whole == zlibCrc(0, p, n), "crc32 differs from zlib", both(zlibCrc(0, p, n), whole));
  fuzz::check(qxwire::crc32(ByteVector(p, p + n)) == whole, "crc32 of a ByteVector differs");

  const std::uint32_t reflected = crcRemainder(p, n32, crc32Model, start);
  fuzz::check(reflected == ~zlibCrc(~start, p, n), "crcRemainder (reflected) differs from zlib",
              both(~zlibCrc(~start, p, n), reflected));

  std::vector<std::uint8_t> mirrored(n);
  for (std::size_t i = 0; i < n; ++i) mirrored[i] = reverse8(p[i]);
  const CrcModel normal{crc32Model.poly, crc32Model.init, crc32Model.xorOut, false, false};
  const std::uint32_t normalGot = crcRemainder(mirrored.data(), n32, normal, reverse32(start));
  fuzz::check(normalGot == reverse32(~zlibCrc(~start, p, n)),
              "crcRemainder (normal form) differs from mirrored zlib",
              both(reverse32(~zlibCrc(~start, p, n)), normalGot));

  const CrcModel anyReflected{poly, 0, 0, true, true};
  const CrcModel anyNormal{poly, 0, 0, false, false};
  const std::uint32_t a = crcRemainder(p, n32, anyReflected, start);
  const std::uint32_t b = crcRemainder(mirrored.data(), n32, anyNormal, reverse32(start));
  fuzz::check(reverse32(a) == b, "the two forms of crcRemainder disagree for a polynomial",
              "poly " + hex32(poly) + ": " + both(reverse32(a), b));
  return 0;
}
