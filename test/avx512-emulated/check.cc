// crc32Avx512 held to crc32Plain, and base64DecodeAvx512Vbmi to
// base64DecodePlain, with their AVX-512 intrinsics replaced by the stand-ins
// in shim/ and their functions compiled for AVX2 (run.js builds them so),
// for the processors without AVX-512 where the native tests skip them.
// On a processor with AVX-512 the native tests and the fuzz target run the
// real instructions. Needs AVX2, which the routine's loads and join use.
// Ends with "N passed, N failed".

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "codec/base64.h"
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
std::string compare(const std::vector<std::uint8_t>& source, std::size_t length,
                    std::size_t offset, std::uint32_t want) {
  std::vector<std::uint8_t> block(offset + length, 0xA5);
  std::memcpy(block.data() + offset, source.data(), length);
  const std::uint32_t got = crc32Avx512(block.data() + offset, length);
  if (got == want) return std::string();
  char buf[120];
  std::snprintf(buf, sizeof buf, "length %zu at offset %zu: got %08x, expected %08x", length,
                offset, got, want);
  return buf;
}

// The decoder on text copied offset bytes into a block of exactly its size,
// into a block of exactly base64DecodedBound bytes and then in place, against
// the plain decoder: the same count and bytes, and nothing stored past them.
std::string compareDecode(const std::vector<std::uint8_t>& text, std::size_t offset) {
  const std::size_t bound = base64DecodedBound(text.size());
  std::vector<std::uint8_t> want(bound);
  const std::size_t wantCount = base64DecodePlain(text.data(), text.size(), want.data());
  std::vector<std::uint8_t> block(offset + text.size());
  std::memcpy(block.data() + offset, text.data(), text.size());
  std::vector<std::uint8_t> out(bound + 64, 0xA5);
  const std::size_t count = base64DecodeAvx512Vbmi(block.data() + offset, text.size(), out.data());
  bool same = count == wantCount && std::memcmp(out.data(), want.data(), count) == 0;
  for (std::size_t i = count; same && i < out.size(); ++i) same = out[i] == 0xA5;
  const std::size_t inPlace =
      base64DecodeAvx512Vbmi(block.data() + offset, text.size(), block.data() + offset);
  same = same && inPlace == wantCount &&
         std::memcmp(block.data() + offset, want.data(), inPlace) == 0;
  if (same) return std::string();
  char buf[120];
  std::snprintf(buf, sizeof buf, "%zu characters at offset %zu: %zu bytes, plain gives %zu",
                text.size(), offset, count, wantCount);
  return buf;
}

std::vector<std::uint8_t> cleanText(std::size_t size, std::uint32_t seed) {
  static const char alphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::vector<std::uint8_t> text = seededBytes(size, seed);
  for (std::uint8_t& c : text) c = static_cast<std::uint8_t>(alphabet[c & 63]);
  return text;
}

void decoderChecks() {
  // Every length to 1100 (the masked end alone, single steps, rounds of four
  // and their rests) at an offset that walks through 0 to 63.
  std::string problem;
  const std::vector<std::uint8_t> clean = cleanText(1100, 31u);
  for (std::size_t length = 0; length <= clean.size() && problem.empty(); ++length) {
    problem = compareDecode(std::vector<std::uint8_t>(clean.begin(), clean.begin() + length),
                            length % 64);
  }
  report("decoder: every length to 1100", problem);

  // Every byte value at every position of 330 characters: the stop in each
  // byte of a round, of a single step and of the masked end.
  problem.clear();
  for (int value = 0; value < 256 && problem.empty(); ++value) {
    for (std::size_t at = 0; at < 330 && problem.empty(); ++at) {
      std::vector<std::uint8_t> text(clean.begin(), clean.begin() + 330);
      text[at] = static_cast<std::uint8_t>(value);
      problem = compareDecode(text, at % 64);
    }
  }
  report("decoder: every byte value at every position of 330", problem);
}

}  // namespace

int main() {
  if (!cpuHasAvx2()) {
    std::printf("skipped: this processor has no AVX2\n0 passed, 0 failed\n");
    return 0;
  }
  const std::vector<std::uint8_t> source = seededBytes((5u << 20) + 64, 29u);

  // Every length to 9000 (the single-register, narrow and first wide rounds
  // and their rests) at an offset that walks through 0 to 63.
  std::string problem;
  std::uint32_t reg = crc32Model.init;
  for (std::size_t length = 0; length <= 9000 && problem.empty(); ++length) {
    if (length > 0) reg = crcRemainder(&source[length - 1], 1, crc32Model, reg);
    problem = compare(source, length, length % 64, reg ^ crc32Model.xorOut);
  }
  report("every length to 9000", problem);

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
      problem = compare(source, length, 1, reg ^ crc32Model.xorOut);
    }
  }
  report("lengths around the wide boundaries", problem);

  // Runs of zero and of 0xFF bytes: all lanes alike.
  problem.clear();
  for (const std::uint8_t fill : {std::uint8_t{0}, std::uint8_t{0xFF}}) {
    const std::vector<std::uint8_t> same(100003, fill);
    if (problem.empty()) problem = compare(same, same.size(), 0, crc32Plain(same.data(), same.size()));
  }
  report("all zero and all ones", problem);

  decoderChecks();

  std::printf("%d passed, %d failed\n", passed, failed);
  return failed == 0 ? 0 : 1;
}
