// Throughput of the plain-C++ core on bodies of a few sizes. Run with
// `npm run bench`; figures are printed, never asserted.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "codec/base64.h"
#include "codec/crc32.h"
#include "format/frame.h"
#include "format/triple.h"
#include "token/token.h"

namespace {

using qxwire::ByteVector;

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

// Clean Base64 of size bytes, made without the decoder under test.
std::string base64Text(std::size_t size) {
  static const char alphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const ByteVector bytes = pseudoRandomBytes(size);
  std::string text;
  for (std::size_t i = 0; i + 2 < bytes.size(); i += 3) {
    const std::uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    for (int shift = 18; shift >= 0; shift -= 6) text += alphabet[(v >> shift) & 63];
  }
  return text;
}

void BM_base64Decode(benchmark::State& state) {
  const std::string text = base64Text(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(qxwire::base64Decode(text));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_base64Decode)->Arg(64)->Arg(4096)->Arg(1 << 20);

void BM_crc32(benchmark::State& state) {
  const ByteVector bytes = pseudoRandomBytes(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(qxwire::crc32(bytes));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_crc32)->Arg(64)->Arg(4096)->Arg(1 << 20);

void BM_buildFrame(benchmark::State& state) {
  const ByteVector body = pseudoRandomBytes(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(qxwire::buildFrame(body, -7, true));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_buildFrame)->Arg(64)->Arg(4096)->Arg(1 << 20);

void BM_splitFrame(benchmark::State& state) {
  const ByteVector frame = pseudoRandomBytes(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(qxwire::splitFrame(frame));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_splitFrame)->Arg(64)->Arg(4096)->Arg(1 << 20);

void BM_buildTriple(benchmark::State& state) {
  const std::string s(static_cast<std::size_t>(state.range(0)), 'x');
  for (auto _ : state) benchmark::DoNotOptimize(qxwire::buildTriple(s, s, s));
  state.SetBytesProcessed(state.iterations() * 3 * state.range(0));
}
BENCHMARK(BM_buildTriple)->Arg(16)->Arg(4096);

void BM_makeToken(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(qxwire::makeToken(-12345));
}
BENCHMARK(BM_makeToken);

}  // namespace
