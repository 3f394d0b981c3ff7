// crc32Avx512 and crc32Avx2Gfni held to crc32Plain with their AVX-512 and
// GFNI intrinsics replaced by the stand-ins in shim/ and their functions
// compiled for AVX2 (run.js builds it so), for the processors without
// AVX-512 or GFNI where the native tests skip them.
// On a processor with AVX-512 the native tests and the fuzz target run the
// real instructions. Needs AVX2, which the routine's loads and join use.
// Ends with "N passed, N failed".

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "codec/cpu.h"
#include "codec/crc32.h"

namespace {

using namespace qxwire;

std::vector<std::uint8_t> seededBytes(std::size_t size, std::uint32_t seed) {
  std::vector<std::uint8_t> bytes(size);
  for (std::uint8_t& b : bytes) {
    seed ^= seed << 13;
    seed ^= seed >> 17;
    seed ^= seed << 5;
    b = static_cast<std::uint8_t>(seed >> 11);
  }
  return bytes;
}

int passed = 0;
int failed = 0;

void report(const char* name, const std::string& problem) {
  if (problem.empty()) {
    ++passed;
  } else {
    ++failed;
    std::printf("FAIL %s: %s\n", name, problem.c_str());
  }
}

// The routine on length bytes of source copied offset bytes into a block of
// their own, against the reference register want.
using CrcRoutine = std::uint32_t (*)(const std::uint8_t*, std::size_t);

std::string compare(CrcRoutine routine, const std::vector<std::uint8_t>& source,
                    std::size_t length, std::size_t offset, std::uint32_t want) {
  std::vector<std::uint8_t> block(offset + length, 0xA5);
  std::memcpy(block.data() + offset, source.data(), length);
  const std::uint32_t got = routine(block.data() + offset, length);
  if (got == want) return std::string();
  char buf[120];
  std::snprintf(buf, sizeof buf, "length %zu at offset %zu: got %08x, expected %08x", length,
                offset, got, want);
  return buf;
}

}  // namespace

int main() {
  if (!cpuHasAvx2()) {
    std::printf("skipped: this processor has no AVX2\n0 passed, 0 failed\n");
    return 0;
  }
  const std::vector<std::uint8_t> source = seededBytes((5u << 20) + 64, 29u);

  struct Named {
    const char* name;
    CrcRoutine run;
  };
  for (const Named routine : {Named{"crc32Avx512", crc32Avx512}, Named{"crc32Avx2Gfni", crc32Avx2Gfni}}) {
    // Every length to 9000 (the single-register, narrow and first wide rounds
    // and their rests) at an offset that walks through 0 to 63.
    std::string problem;
    std::uint32_t reg = crc32Model.init;
    for (std::size_t length = 0; length <= 9000 && problem.empty(); ++length) {
      if (length > 0) reg = crcRemainder(&source[length - 1], 1, crc32Model, reg);
      problem = compare(routine.run, source, length, length % 64, reg ^ crc32Model.xorOut);
    }
    report((std::string(routine.name) + ": every length to 9000").c_str(), problem);

    // Both sides of the wide slices' growth by 128 bytes, of 4 MiB rounds and
    // of the second round.
    problem.clear();
    const std::size_t boundaries[] = {3 * 4096, 5 * 4096, 64 * 320, 65536, 1u << 20, 4u << 20,
                                      (4u << 20) + 64 * 64 * 3};
    for (const std::size_t boundary : boundaries) {
      const std::size_t first = boundary - 5;
      reg = crcRemainder(source.data(), static_cast<std::uint32_t>(first), crc32Model,
                         crc32Model.init);
      for (std::size_t length = first; length <= boundary + 5 && problem.empty(); ++length) {
        if (length > first) reg = crcRemainder(&source[length - 1], 1, crc32Model, reg);
        problem = compare(routine.run, source, length, 1, reg ^ crc32Model.xorOut);
      }
    }
    report((std::string(routine.name) + ": lengths around the wide boundaries").c_str(), problem);

    // Runs of zero and of 0xFF bytes: all lanes alike.
    problem.clear();
    for (const std::uint8_t fill : {std::uint8_t{0}, std::uint8_t{0xFF}}) {
      const std::vector<std::uint8_t> same(100003, fill);
      if (problem.empty()) problem = compare(routine.run, same, same.size(), 0, crc32Plain(same.data(), same.size()));
    }
    report((std::string(routine.name) + ": all zero and all ones").c_str(), problem);
  }

  std::printf("%d passed, %d failed\n", passed, failed);
  return failed == 0 ? 0 : 1;
}
