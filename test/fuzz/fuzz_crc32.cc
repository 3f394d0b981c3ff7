// crcRemainder and crc32 against zlib's crc32. zlib's crc32(c, data, n)
// complements c, runs the reflected register and complements the result, so
// the register over data from a start r is ~zlib(~r, data). The normal
// (MSB-first) form is checked through the mirror identity: running the normal
// register on bit-reversed bytes from a reversed start gives the reversed
// result of the reflected register. The same identity, for a polynomial
// taken from the input, ties the two forms of crcRemainder to each other.
// The short-input register (shortRemainder) must give crcRemainder's. The
// fast routines (crc32Portable, and crc32Avx2, crc32Avx2Gfni, crc32Avx512 and crc32Avx512Gfni where the
// processor has them) must give crc32Plain's value, and crc32Plain zlib's, on the same bytes
// at the same alignment. The arithmetic that joins their slices is checked
// on its own: x^(8n) times a register is that register run over n zero
// bytes, and the powers for a + b and for a and b multiply alike.
// Input: offset byte, start register (4 bytes), polynomial (4 bytes), data.

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "codec/cpu.h"
#include "codec/crc32.h"
#include "codec/crc32_lanes.h"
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
  return static_cast<std::uint32_t>(::crc32(start, size ? data : &none, static_cast<uInt>(size)));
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
  fuzz::check(whole == zlibCrc(0, p, n), "crc32 differs from zlib",
              [&] { return both(zlibCrc(0, p, n), whole); });
  fuzz::check(qxwire::crc32(ByteVector(p, p + n)) == whole, "crc32 of a ByteVector differs");

  const std::uint32_t reflected = crcRemainder(p, n32, crc32Model, start);
  fuzz::check(reflected == ~zlibCrc(~start, p, n), "crcRemainder (reflected) differs from zlib",
              [&] { return both(~zlibCrc(~start, p, n), reflected); });

  std::vector<std::uint8_t> mirrored(n);
  for (std::size_t i = 0; i < n; ++i) mirrored[i] = reverse8(p[i]);
  const CrcModel normal{crc32Model.poly, crc32Model.init, crc32Model.xorOut, false, false};
  const std::uint32_t normalGot = crcRemainder(mirrored.data(), n32, normal, reverse32(start));
  fuzz::check(normalGot == reverse32(~zlibCrc(~start, p, n)),
              "crcRemainder (normal form) differs from mirrored zlib",
              [&] { return both(reverse32(~zlibCrc(~start, p, n)), normalGot); });

  const CrcModel anyReflected{poly, 0, 0, true, true};
  const CrcModel anyNormal{poly, 0, 0, false, false};
  const std::uint32_t a = crcRemainder(p, n32, anyReflected, start);
  const std::uint32_t b = crcRemainder(mirrored.data(), n32, anyNormal, reverse32(start));
  fuzz::check(reverse32(a) == b, "the two forms of crcRemainder disagree for a polynomial",
              [&] { return "poly " + hex32(poly) + ": " + both(reverse32(a), b); });
  const std::uint32_t shortReg = crclanes::shortRemainder(p, n, start);
  fuzz::check(shortReg == reflected, "shortRemainder differs from crcRemainder",
              [&] { return both(reflected, shortReg) + " from " + hex32(start); });
  const std::uint32_t plain = crc32Plain(p, n);
  fuzz::check(plain == zlibCrc(0, p, n), "crc32Plain differs from zlib",
              [&] { return both(zlibCrc(0, p, n), plain); });
  fuzz::check(crc32Portable(p, n) == plain, "crc32Portable differs from crc32Plain", [&] {
    return both(plain, crc32Portable(p, n)) + " for " + std::to_string(n) + " bytes at offset " +
           std::to_string(offset % 64);
  });
#if QXWIRE_X86_SIMD
  if (cpuHasAvx2()) {
    fuzz::check(crc32Avx2(p, n) == plain, "crc32Avx2 differs from crc32Plain", [&] {
      return both(plain, crc32Avx2(p, n)) + " for " + std::to_string(n) + " bytes at offset " +
             std::to_string(offset % 64);
    });
  }
  if (cpuHasGfni()) {
    fuzz::check(crc32Avx2Gfni(p, n) == plain, "crc32Avx2Gfni differs from crc32Plain", [&] {
      return both(plain, crc32Avx2Gfni(p, n)) + " for " + std::to_string(n) +
             " bytes at offset " + std::to_string(offset % 64);
    });
  }
  if (cpuHasAvx512()) {
    fuzz::check(crc32Avx512(p, n) == plain, "crc32Avx512 differs from crc32Plain", [&] {
      return both(plain, crc32Avx512(p, n)) + " for " + std::to_string(n) + " bytes at offset " +
             std::to_string(offset % 64);
    });
  }
  if (cpuHasAvx512() && cpuHasGfni()) {
    fuzz::check(crc32Avx512Gfni(p, n) == plain, "crc32Avx512Gfni differs from crc32Plain", [&] {
      return both(plain, crc32Avx512Gfni(p, n)) + " for " + std::to_string(n) +
             " bytes at offset " + std::to_string(offset % 64);
    });
  }
#endif

  // The register polynomial 1 is bit 31 in the reflected representation.
  static const std::vector<std::uint8_t> zeros(1024, 0);
  const std::uint32_t run = poly % (zeros.size() + 1);
  const std::uint32_t power = crclanes::powerForBytes(run);
  fuzz::check(power == crcRemainder(zeros.data(), run, crc32Model, 0x80000000u),
              "powerForBytes differs from a run over zero bytes",
              [&] { return std::to_string(run) + " bytes"; });
  fuzz::check(
      crclanes::multiply(start, power) == crcRemainder(zeros.data(), run, crc32Model, start),
      "multiply by powerForBytes differs from a run over zero bytes",
      [&] { return hex32(start) + ", " + std::to_string(run) + " bytes"; });
  const std::uint64_t far = std::uint64_t{start} << 3;
  fuzz::check(crclanes::powerForBytes(far + poly) ==
                  crclanes::multiply(crclanes::powerForBytes(far), crclanes::powerForBytes(poly)),
              "powerForBytes(a + b) is not powerForBytes(a) * powerForBytes(b)",
              [&] { return std::to_string(far) + " + " + std::to_string(poly); });
  return 0;
}
