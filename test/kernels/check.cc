// The vector kernels that GoogleTest cannot reach, held to the plain
// reference routines; one program, built two ways:
//  - for wasm32-wasi with -msimd128 and run under Node's WASI (wasm.js): the
//    SIMD128 CRC-32 lanes and Base64 decoders (plain SIMD128, and relaxed
//    SIMD in the build with -mrelaxed-simd), since GoogleTest does not build
//    for wasm;
//  - for x86-64 with the AVX-512 and GFNI routines (the CRC, the VBMI
//    decoder) compiled for AVX2 over
//    the intrinsic stand-ins in shim/ (emulated.js): their logic on the
//    processors without AVX-512 or GFNI, where the native tests skip them.
// The CRC cases come from the native suite's tables (crc32_cases.h). Each
// case fails at its first mismatch and says where. Ends with
// "N passed, N failed". With --time (wasm only), also prints the kernels'
// speed against the portable routines in the same run (a measurement, never a
// check).

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "codec/base64.h"
#include "codec/cpu.h"
#include "codec/crc32.h"
#include "crc32_cases.h"

#if !QXWIRE_WASM_SIMD128 && !QXWIRE_X86_SIMD
#error "build for wasm32-wasi with -msimd128, or for x86-64 (see emulated.js)"
#endif

namespace {

using namespace qxwire;

int passed = 0;
int failed = 0;

// One named case: run returns an empty string on success, else what differed.
template <class Run>
void check(const char* name, Run run) {
  const std::string problem = run();
  if (problem.empty()) {
    ++passed;
  } else {
    ++failed;
    std::printf("FAIL %s: %s\n", name, problem.c_str());
  }
}

std::string format(const char* fmt, unsigned long long a, unsigned long long b = 0,
                   unsigned long long c = 0, unsigned long long d = 0) {
  char buf[200];
  std::snprintf(buf, sizeof buf, fmt, a, b, c, d);
  return buf;
}

std::uint32_t nextRandom(std::uint32_t& x) {
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  return x;
}

using crccases::seededBytes;

// The bytes copied to `offset` bytes past a 16-byte boundary of a block of
// their own (made large enough at once, so that the boundary found stays
// where it is), the bytes before them unlike the source's.
struct Placed {
  std::vector<std::uint8_t> block;
  std::size_t offset;
  Placed(const std::uint8_t* data, std::size_t size, std::size_t at)
      : block(size + 16 + at, 0xA5), offset(16 - reinterpret_cast<std::uintptr_t>(block.data()) % 16 + at) {
    block.resize(offset + size);
    std::memcpy(block.data() + offset, data, size);
  }
  std::uint8_t* data() { return block.data() + offset; }
};

// ---------------------------------------------------------------------------
// CRC-32

using CrcRoutine = std::uint32_t (*)(const std::uint8_t*, std::size_t);

struct NamedCrc {
  const char* name;
  CrcRoutine run;
};

#if QXWIRE_WASM_SIMD128
const NamedCrc crcRoutines[] = {
    {"crc32Simd128", crc32Simd128},
    {"crc32 (chosen)", [](const std::uint8_t* d, std::size_t n) { return crc32(d, n); }},
    {"crc32Portable", crc32Portable},
};
// Offsets of a 16-byte load each short length is tried at.
constexpr std::size_t offsetsPerLength = 16;
#else
const NamedCrc crcRoutines[] = {
    {"crc32Avx512 (stand-ins)", crc32Avx512},
    {"crc32Avx2Gfni (stand-ins)", crc32Avx2Gfni},
    {"crc32Avx512Gfni (stand-ins)", crc32Avx512Gfni},
};
// The stand-ins are slow: one offset a length, walking through all 16, and
// beyond 1 MiB two lengths each side of a boundary.
constexpr std::size_t offsetsPerLength = 1;
#endif

std::size_t aroundBoundary(std::size_t boundary) {
  return offsetsPerLength == 1 && boundary >= (1u << 20) ? 2 : crccases::aroundBoundary;
}

std::string mismatch(std::size_t length, std::size_t offset, std::uint32_t got,
                     std::uint32_t want) {
  return format("length %llu at offset %llu: got %08llx, expected %08llx", length, offset, got,
                want);
}

void crcChecks() {
  check("crc32Plain known answers", [] {
    const char* digits = "123456789";
    const std::uint32_t got = crc32Plain(reinterpret_cast<const std::uint8_t*>(digits), 9);
    return got == 0xCBF43926u ? std::string() : format("got %08llx", got);
  });
#if QXWIRE_WASM_SIMD128
  check("the chosen CRC gives the SIMD128 routine's value", [] {
    const std::vector<std::uint8_t> bytes = seededBytes(4096, 3u);
    return crc32(bytes.data(), bytes.size()) == crc32Simd128(bytes.data(), bytes.size())
               ? std::string()
               : std::string("crc32 and crc32Simd128 differ");
  });
#endif

  const std::vector<std::uint8_t> source = seededBytes(crccases::largestSize, 7u);
  for (const NamedCrc& routine : crcRoutines) {
    const std::string name = routine.name;
    check((name + ": every short length at every offset of a 16-byte load").c_str(), [&] {
      std::uint32_t reg = crc32Model.init;
      for (std::size_t length = 0; length <= crccases::everyLengthTo; ++length) {
        if (length > 0) reg = crcRemainder(&source[length - 1], 1, crc32Model, reg);
        for (std::size_t k = 0; k < offsetsPerLength; ++k) {
          const std::size_t offset = (length + k) % 16;
          Placed in(source.data(), length, offset);
          const std::uint32_t got = routine.run(in.data(), length);
          if (got != (reg ^ crc32Model.xorOut)) {
            return mismatch(length, offset, got, reg ^ crc32Model.xorOut);
          }
        }
      }
      return std::string();
    });
    check((name + ": lengths around every boundary").c_str(), [&] {
      for (const std::size_t boundary : crccases::boundaries) {
        const std::size_t first = boundary - aroundBoundary(boundary);
        std::uint32_t reg = crcRemainder(source.data(), static_cast<std::uint32_t>(first),
                                         crc32Model, crc32Model.init);
        for (std::size_t length = first; length <= boundary + aroundBoundary(boundary);
             ++length) {
          if (length > first) reg = crcRemainder(&source[length - 1], 1, crc32Model, reg);
          for (const std::size_t offset : crccases::offsetsAround(boundary)) {
            Placed in(source.data(), length, offset);
            const std::uint32_t got = routine.run(in.data(), length);
            if (got != (reg ^ crc32Model.xorOut)) {
              return mismatch(length, offset, got, reg ^ crc32Model.xorOut);
            }
          }
        }
      }
      return std::string();
    });
    check((name + ": large inputs").c_str(), [&] {
      for (const std::size_t size : crccases::largeSizes) {
        Placed in(source.data(), size, 0);
        const std::uint32_t want = crc32Plain(source.data(), size);
        const std::uint32_t got = routine.run(in.data(), size);
        if (got != want) return mismatch(size, 0, got, want);
      }
      return std::string();
    });
    // Seeded random lengths, offsets and contents, runs of zero and 0xFF bytes
    // among them.
    check((name + ": 300 seeded random inputs").c_str(), [&] {
      std::uint32_t x = 0x1234567u;
      for (int n = 0; n < 300; ++n) {
        const std::size_t length = nextRandom(x) % (n < 200 ? 5000 : 200000);
        const std::size_t offset = nextRandom(x) % 16;
        std::vector<std::uint8_t> bytes = seededBytes(length, nextRandom(x));
        if (n % 7 == 3) std::memset(bytes.data(), 0, length);
        if (n % 7 == 5) std::memset(bytes.data(), 0xFF, length);
        Placed in(bytes.data(), length, offset);
        const std::uint32_t want = crc32Plain(bytes.data(), length);
        const std::uint32_t got = routine.run(in.data(), length);
        if (got != want) return mismatch(length, offset, got, want);
      }
      return std::string();
    });
  }
}

// ---------------------------------------------------------------------------
// Base64

using Decoder = std::size_t (*)(const std::uint8_t*, std::size_t, std::uint8_t*);

struct NamedDecoder {
  const char* name;
  Decoder decode;
};

// The decoders this build checks, and how far their cases reach: the
// SIMD128 decoders take 64 characters a round, the AVX-512 one 256.
const std::vector<NamedDecoder> decoders = {
#if QXWIRE_WASM_SIMD128
#if QXWIRE_WASM_RELAXED_SIMD
    {"base64DecodeRelaxedSimd", base64DecodeRelaxedSimd},
#endif
    {"base64DecodeSimd128", base64DecodeSimd128},
    {"base64Decode (chosen)", [](const std::uint8_t* t, std::size_t n, std::uint8_t* o) {
       return base64Decode(t, n, o);
     }},
    {"base64DecodePortable", base64DecodePortable},
#else
    {"base64DecodeAvx512Vbmi", base64DecodeAvx512Vbmi},
#endif
};
#if QXWIRE_WASM_SIMD128
constexpr std::size_t everyLengthTo = 300;
constexpr std::size_t everyPositionOf = 144;
#else
constexpr std::size_t everyLengthTo = 1100;
constexpr std::size_t everyPositionOf = 330;
#endif

const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::vector<std::uint8_t> cleanText(std::size_t size, std::uint32_t seed) {
  std::vector<std::uint8_t> text(size);
  for (std::uint8_t& c : text) c = static_cast<std::uint8_t>(alphabet[nextRandom(seed) >> 26]);
  return text;
}

constexpr std::uint8_t untouched = 0x5A;

// Decodes text (at offset) into a block of exactly base64DecodedBound bytes
// behind a guard, and in place; both must equal the plain decoder's bytes,
// and nothing past the count may change.
std::string decodesLikePlain(Decoder decode, const std::vector<std::uint8_t>& text,
                             std::size_t offset) {
  const std::size_t bound = base64DecodedBound(text.size());
  std::vector<std::uint8_t> want(bound + 1);
  const std::size_t wantCount = base64DecodePlain(text.data(), text.size(), want.data());

  Placed in(text.data(), text.size(), offset);
  std::vector<std::uint8_t> out(bound + 16, untouched);
  const std::size_t count = decode(in.data(), text.size(), out.data());
  if (count != wantCount || std::memcmp(out.data(), want.data(), count) != 0) {
    return format("%llu characters at offset %llu: %llu bytes (expected %llu) or other values", text.size(),
                  offset, count, wantCount);
  }
  for (std::size_t i = count; i < out.size(); ++i) {
    if (out[i] != untouched) {
      return format("%llu characters at offset %llu: stored past its %llu bytes at %llu",
                    text.size(), offset, count, i);
    }
  }
  const std::size_t inPlace = decode(in.data(), text.size(), in.data());
  if (inPlace != wantCount || std::memcmp(in.data(), want.data(), inPlace) != 0) {
    return format("%llu characters at offset %llu, in place: %llu bytes (expected %llu) or other values",
                  text.size(), offset, inPlace, wantCount);
  }
  return std::string();
}

void base64Checks() {
#if QXWIRE_WASM_SIMD128
  check("the chosen decoder gives the build's SIMD decoder's bytes", [] {
    const std::vector<std::uint8_t> text = cleanText(100, 9u);
    std::vector<std::uint8_t> a(75), b(75);
    const std::size_t na = base64Decode(text.data(), text.size(), a.data());
#if QXWIRE_WASM_RELAXED_SIMD
    const std::size_t nb = base64DecodeRelaxedSimd(text.data(), text.size(), b.data());
#else
    const std::size_t nb = base64DecodeSimd128(text.data(), text.size(), b.data());
#endif
    return na == 75 && na == nb && a == b ? std::string() : std::string("they differ");
  });
#endif
  for (const NamedDecoder& d : decoders) {
    check((std::string(d.name) + ": clean texts of every length to " + std::to_string(everyLengthTo) +
           " at 16 offsets").c_str(),
          [&] {
            for (std::size_t length = 0; length <= everyLengthTo; ++length) {
              const std::vector<std::uint8_t> text = cleanText(length, 11u + length);
              for (std::size_t offset = 0; offset < 16; ++offset) {
                const std::string problem = decodesLikePlain(d.decode, text, offset);
                if (!problem.empty()) return problem;
              }
            }
            return std::string();
          });
    // Every byte value at every position of a text that reaches past the
    // second round: the stop rule in each lane of each vector of the first
    // and second round and of the steps after them.
    check((std::string(d.name) + ": every byte value at every position of " +
           std::to_string(everyPositionOf)).c_str(), [&] {
      const std::vector<std::uint8_t> clean = cleanText(everyPositionOf, 13u);
      for (int value = 0; value < 256; ++value) {
        for (std::size_t at = 0; at < clean.size(); ++at) {
          std::vector<std::uint8_t> text = clean;
          text[at] = static_cast<std::uint8_t>(value);
          const std::string problem = decodesLikePlain(d.decode, text, at % 3);
          if (!problem.empty()) return problem + format(" (byte %02llx at %llu)", value, at);
        }
      }
      return std::string();
    });
    check((std::string(d.name) + ": 300 seeded random texts").c_str(), [&] {
      std::uint32_t x = 0xBADC0DEu;
      for (int n = 0; n < 300; ++n) {
        const std::size_t length = nextRandom(x) % (n < 250 ? 2000 : 300000);
        std::vector<std::uint8_t> text = cleanText(length, nextRandom(x));
        if (length > 0 && n % 3 != 0) {
          // A foreign byte ("=", a space, a zero byte, a URL-safe or a
          // non-ASCII one) somewhere in the text.
          const std::uint8_t foreign[] = {'=', ' ', 0, '-', '_', 0xC3, '\n', 0x80};
          text[nextRandom(x) % length] = foreign[nextRandom(x) % sizeof foreign];
        }
        const std::string problem = decodesLikePlain(d.decode, text, nextRandom(x) % 16);
        if (!problem.empty()) return problem;
      }
      return std::string();
    });
  }
#if !QXWIRE_WASM_SIMD128
  // The decoder for fresh results stores whole 64-byte lines from
  // base64StreamFrom characters on: clean texts and stops before, at and
  // after its lines, into outputs at several positions of a line.
  check("base64DecodeAvx512VbmiStream: long texts into every kind of output position", [] {
    const std::size_t from = base64StreamFrom;
    const std::vector<std::uint8_t> clean = cleanText(from + 500, 17u);
    const std::size_t stops[] = {from + 500, 100, 257, from / 2, from + 450};
    for (const std::size_t stop : stops) {
      std::vector<std::uint8_t> text = clean;
      if (stop < text.size()) text[stop] = '=';
      const std::size_t bound = base64DecodedBound(text.size());
      std::vector<std::uint8_t> want(bound);
      const std::size_t wantCount = base64DecodePlain(text.data(), text.size(), want.data());
      for (const std::size_t at : {0, 1, 21, 63}) {
        std::vector<std::uint8_t> block(bound + 128, untouched);
        std::uint8_t* line = block.data() + (64 - reinterpret_cast<std::uintptr_t>(block.data()) % 64);
        const std::size_t count = base64DecodeAvx512VbmiStream(text.data(), text.size(), line + at);
        if (count != wantCount || std::memcmp(line + at, want.data(), count) != 0) {
          return format("stop at %llu, output at %llu past a line: %llu bytes (expected %llu) or other values",
                        stop, at, count, wantCount);
        }
        for (std::size_t i = 0; i < block.size(); ++i) {
          const bool written = block.data() + i >= line + at && block.data() + i < line + at + count;
          if (!written && block[i] != untouched) {
            return format("stop at %llu, output at %llu: byte %llu outside the output changed", stop,
                          at, i);
          }
        }
      }
    }
    return std::string();
  });
#endif
}

#if QXWIRE_WASM_SIMD128
// ---------------------------------------------------------------------------
// Speed, printed only

double secondsOf(const std::chrono::steady_clock::time_point& start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

template <class Run>
double bestGBps(std::size_t bytes, Run run) {
  // Enough repetitions for about 50 ms, the best of five such rounds.
  int reps = 1;
  for (;;) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < reps; ++i) run();
    if (secondsOf(start) > 0.05) break;
    reps *= 2;
  }
  double best = 0;
  for (int round = 0; round < 5; ++round) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < reps; ++i) run();
    const double rate = bytes * static_cast<double>(reps) / secondsOf(start) / 1e9;
    if (rate > best) best = rate;
  }
  return best;
}

volatile std::uint32_t sink;

void timings() {
  std::printf("speed in this wasm runtime, best of five rounds, GB/s:\n");
  std::printf("%-10s %12s %12s %12s\n", "size", "crc plain", "crc portable", "crc simd128");
  for (const std::size_t size :
       {std::size_t{16}, std::size_t{64}, std::size_t{256}, std::size_t{512}, std::size_t{1024},
        std::size_t{2048}, std::size_t{4096}, std::size_t{65536}, std::size_t{1} << 20}) {
    const std::vector<std::uint8_t> bytes = seededBytes(size, 17u);
    const double plain = bestGBps(size, [&] { sink = crc32Plain(bytes.data(), size); });
    const double portable = bestGBps(size, [&] { sink = crc32Portable(bytes.data(), size); });
    const double simd = bestGBps(size, [&] { sink = crc32Simd128(bytes.data(), size); });
    std::printf("%-10zu %12.3f %12.3f %12.3f\n", size, plain, portable, simd);
  }
  std::printf("%-10s %12s %12s %12s\n", "size", "b64 plain", "b64 portable", "b64 simd128");
  for (const std::size_t size : {std::size_t{64}, std::size_t{4096}, std::size_t{65536},
                                 std::size_t{1} << 20}) {
    const std::vector<std::uint8_t> text = cleanText(size, 19u);
    std::vector<std::uint8_t> out(base64DecodedBound(size));
    auto rate = [&](Decoder d) {
      return bestGBps(size, [&] { sink = static_cast<std::uint32_t>(d(text.data(), size, out.data())); });
    };
    const double plain = rate(base64DecodePlain);
    const double portable = rate(base64DecodePortable);
    const double simd = rate(base64DecodeSimd128);
#if QXWIRE_WASM_RELAXED_SIMD
    std::printf("%-10zu %12.3f %12.3f %12.3f %12.3f (relaxed)\n", size, plain, portable, simd,
                rate(base64DecodeRelaxedSimd));
#else
    std::printf("%-10zu %12.3f %12.3f %12.3f\n", size, plain, portable, simd);
#endif
  }
}

#endif

}  // namespace

int main(int argc, char** argv) {
#if QXWIRE_X86_SIMD
  // The routines' loads, transposes and joins are AVX2 code.
  if (!cpuHasAvx2()) {
    std::printf("skipped: this processor has no AVX2\n0 passed, 0 failed\n");
    return 0;
  }
#endif
  crcChecks();
  base64Checks();
  std::printf("%d passed, %d failed\n", passed, failed);
#if QXWIRE_WASM_SIMD128
  if (argc > 1 && std::strcmp(argv[1], "--time") == 0) timings();
#else
  (void)argc;
  (void)argv;
#endif
  return failed == 0 ? 0 : 1;
}
