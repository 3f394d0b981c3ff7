// Throughput of the plain-C++ core, in bytes per second, from 64 bytes to
// 16 MiB, so that a size where the cost per byte changes stands out. Every
// implementation of a routine is measured in the same run (plain, portable,
// vector, and the one the routine chooses). Run with `npm run bench:native`;
// figures are printed, never asserted.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "codec/base64.h"
#include "codec/cpu.h"
#include "codec/crc32.h"
#include "format/frame.h"
#include "format/triple.h"
#include "token/token.h"

namespace {

using qxwire::ByteVector;

constexpr std::int64_t smallest = 64;
constexpr std::int64_t largest = 16 << 20;
// Enough repetitions for steady figures while the whole run stays short.
constexpr double minSeconds = 0.2;

ByteVector pseudoRandomBytes(std::size_t size) {
  ByteVector bytes(size);
  std::uint32_t state = 0x2545F491u;
  for (auto& b : bytes) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    b = static_cast<std::uint8_t>(state);
  }
  return bytes;
}

// Clean Base64 of about size characters, made without the decoder under test.
std::string base64Text(std::size_t size) {
  static const char alphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const ByteVector bytes = pseudoRandomBytes(size / 4 * 3);
  std::string text;
  text.reserve(size);
  for (std::size_t i = 0; i + 2 < bytes.size(); i += 3) {
    const std::uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    for (int shift = 18; shift >= 0; shift -= 6) text += alphabet[(v >> shift) & 63];
  }
  return text;
}

void sizes(benchmark::internal::Benchmark* b) {
  b->RangeMultiplier(4)->Range(smallest, largest)->MinTime(minSeconds);
}

// Decode: bytes of Base64 text per second.
void BM_base64Decode(benchmark::State& state) {
  const std::string text = base64Text(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(qxwire::base64Decode(text));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_base64Decode)->Apply(sizes);

using CrcRoutine = std::uint32_t (*)(const std::uint8_t*, std::size_t);

enum class Needs { nothing, avx2, avx2Gfni, avx512, avx512Gfni };

void BM_crc32(benchmark::State& state, CrcRoutine crc, Needs needs) {
  if (needs == Needs::avx2 && !qxwire::cpuHasAvx2()) {
    state.SkipWithError("this processor has no AVX2");
    return;
  }
  if (needs == Needs::avx2Gfni && !(qxwire::cpuHasAvx2() && qxwire::cpuHasGfni())) {
    state.SkipWithError("this processor has no AVX2 with GFNI");
    return;
  }
  if (needs == Needs::avx512 && !qxwire::cpuHasAvx512()) {
    state.SkipWithError("this processor has no AVX-512");
    return;
  }
  if (needs == Needs::avx512Gfni && !(qxwire::cpuHasAvx512() && qxwire::cpuHasGfni())) {
    state.SkipWithError("this processor has no AVX-512 with GFNI");
    return;
  }
  const ByteVector bytes = pseudoRandomBytes(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(crc(bytes.data(), bytes.size()));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK_CAPTURE(BM_crc32, plain, qxwire::crc32Plain, Needs::nothing)->Apply(sizes);
BENCHMARK_CAPTURE(BM_crc32, portable, qxwire::crc32Portable, Needs::nothing)->Apply(sizes);
#if QXWIRE_X86_SIMD
BENCHMARK_CAPTURE(BM_crc32, avx2, qxwire::crc32Avx2, Needs::avx2)->Apply(sizes);
BENCHMARK_CAPTURE(BM_crc32, avx2gfni, qxwire::crc32Avx2Gfni, Needs::avx2Gfni)->Apply(sizes);
BENCHMARK_CAPTURE(BM_crc32, avx512, qxwire::crc32Avx512, Needs::avx512)->Apply(sizes);
BENCHMARK_CAPTURE(BM_crc32, avx512gfni, qxwire::crc32Avx512Gfni, Needs::avx512Gfni)
    ->Apply(sizes);
#endif
BENCHMARK_CAPTURE(BM_crc32, chosen,
                  static_cast<CrcRoutine>(qxwire::crc32), Needs::nothing)->Apply(sizes);

// Short inputs closely, where the routines go from one register to lanes.
void shortSizes(benchmark::internal::Benchmark* b) {
  for (std::int64_t n : {16, 32, 64, 96, 128, 160, 192, 224, 256, 320, 384, 512, 768, 1024}) {
    b->Arg(n);
  }
  b->MinTime(0.05);
}
BENCHMARK_CAPTURE(BM_crc32, plain_short, qxwire::crc32Plain, Needs::nothing)
    ->Apply(shortSizes);
BENCHMARK_CAPTURE(BM_crc32, portable_short, qxwire::crc32Portable, Needs::nothing)
    ->Apply(shortSizes);
#if QXWIRE_X86_SIMD
BENCHMARK_CAPTURE(BM_crc32, avx2_short, qxwire::crc32Avx2, Needs::avx2)->Apply(shortSizes);
BENCHMARK_CAPTURE(BM_crc32, avx2gfni_short, qxwire::crc32Avx2Gfni, Needs::avx2Gfni)
    ->Apply(shortSizes);
BENCHMARK_CAPTURE(BM_crc32, avx512_short, qxwire::crc32Avx512, Needs::avx512)
    ->Apply(shortSizes);
BENCHMARK_CAPTURE(BM_crc32, avx512gfni_short, qxwire::crc32Avx512Gfni, Needs::avx512Gfni)
    ->Apply(shortSizes);
#endif

// Frame: body bytes per second (the body's CRC, the header, one copy).
void BM_buildFrame(benchmark::State& state) {
  const ByteVector body = pseudoRandomBytes(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(qxwire::buildFrame(body, -7, true));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_buildFrame)->Apply(sizes);

void BM_splitFrame(benchmark::State& state) {
  const ByteVector frame = pseudoRandomBytes(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(qxwire::splitFrame(frame));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_splitFrame)->Apply(sizes);

// Triple: bytes of the three strings per second.
void BM_buildTriple(benchmark::State& state) {
  const std::string s(static_cast<std::size_t>(state.range(0)) / 3, 'x');
  for (auto _ : state) benchmark::DoNotOptimize(qxwire::buildTriple(s, s, s));
  state.SetBytesProcessed(state.iterations() * 3 * static_cast<std::int64_t>(s.size()));
}
BENCHMARK(BM_buildTriple)->Apply(sizes);

void BM_makeToken(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(qxwire::makeToken(-12345));
}
BENCHMARK(BM_makeToken);

}  // namespace
