// Throughput of each Base64 decoder, in bytes of clean text per second, from
// 64 bytes to 16 MiB, side by side in one run, and of the AVX-512 ones into
// outputs the caches do not hold. Figures are printed, never asserted.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "codec/base64.h"
#include "codec/cpu.h"

namespace {

using DecodeFn = std::size_t (*)(const std::uint8_t*, std::size_t,
                                 std::uint8_t*);

// Clean Base64 of size characters from a fixed xorshift sequence.
std::string cleanText(std::size_t size) {
  static const char alphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text(size, 'A');
  std::uint32_t state = 0x9E3779B9u;
  for (auto& c : text) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    c = alphabet[state >> 26];
  }
  return text;
}

bool always() { return true; }

void decodeInto(benchmark::State& state, DecodeFn decode, bool (*available)()) {
  if (!available()) {
    state.SkipWithError("this processor lacks the instructions");
    return;
  }
  const std::string text = cleanText(static_cast<std::size_t>(state.range(0)));
  const auto* in = reinterpret_cast<const std::uint8_t*>(text.data());
  qxwire::ByteVector out(qxwire::base64DecodedBound(text.size()));
  for (auto _ : state) {
    benchmark::DoNotOptimize(decode(in, text.size(), out.data()));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() *
                          static_cast<std::int64_t>(text.size()));
}

// The same into outputs that the caches do not hold, as a new result's
// memory is: each call writes the next of enough buffers to fill 64 MiB.
void decodeIntoCold(benchmark::State& state, DecodeFn decode, bool (*available)()) {
  if (!available()) {
    state.SkipWithError("this processor lacks the instructions");
    return;
  }
  const std::string text = cleanText(static_cast<std::size_t>(state.range(0)));
  const auto* in = reinterpret_cast<const std::uint8_t*>(text.data());
  const std::size_t bound = qxwire::base64DecodedBound(text.size());
  const std::size_t count = (std::size_t{64} << 20) / bound + 2;
  std::vector<qxwire::ByteVector> outs(count, qxwire::ByteVector(bound, 1));
  std::size_t next = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(decode(in, text.size(), outs[next].data()));
    benchmark::ClobberMemory();
    next = next + 1 == count ? 0 : next + 1;
  }
  state.SetBytesProcessed(state.iterations() *
                          static_cast<std::int64_t>(text.size()));
}

void coldSizes(benchmark::internal::Benchmark* b) {
  for (std::int64_t size : {64 << 10, 256 << 10, 1 << 20, 16 << 20}) b->Arg(size);
}

std::size_t chosen(const std::uint8_t* text, std::size_t size,
                   std::uint8_t* out) {
  return qxwire::base64Decode(text, size, out);
}

// The vector-returning entry: the decoder plus reserving its result.
void decodeToVector(benchmark::State& state) {
  const std::string text = cleanText(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(qxwire::base64Decode(text));
  state.SetBytesProcessed(state.iterations() *
                          static_cast<std::int64_t>(text.size()));
}

void sizes(benchmark::internal::Benchmark* b) {
  for (std::int64_t size : {16, 64, 1024, 4096, 64 << 10, 1 << 20, 16 << 20}) {
    b->Arg(size);
  }
}

BENCHMARK_CAPTURE(decodeInto, plain, qxwire::base64DecodePlain, always)
    ->Apply(sizes);
BENCHMARK_CAPTURE(decodeInto, portable, qxwire::base64DecodePortable, always)
    ->Apply(sizes);
#if QXWIRE_X86_SIMD
BENCHMARK_CAPTURE(decodeInto, avx2, qxwire::base64DecodeAvx2,
                  qxwire::cpuHasAvx2)
    ->Apply(sizes);
BENCHMARK_CAPTURE(decodeInto, avx512vbmi, qxwire::base64DecodeAvx512Vbmi,
                  qxwire::cpuHasAvx512Vbmi)
    ->Apply(sizes);
BENCHMARK_CAPTURE(decodeIntoCold, avx512vbmi, qxwire::base64DecodeAvx512Vbmi,
                  qxwire::cpuHasAvx512Vbmi)
    ->Apply(coldSizes);
BENCHMARK_CAPTURE(decodeIntoCold, avx512vbmiStream, qxwire::base64DecodeAvx512VbmiStream,
                  qxwire::cpuHasAvx512Vbmi)
    ->Apply(coldSizes);
#endif
BENCHMARK_CAPTURE(decodeInto, chosen, chosen, always)->Apply(sizes);
BENCHMARK(decodeToVector)->Apply(sizes);

}  // namespace
