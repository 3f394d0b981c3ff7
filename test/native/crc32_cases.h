// The CRC-32 cases that both the native suite (crc32_test.cc) and the kernel
// checks outside GoogleTest (test/kernels/check.cc) run their routines over:
// one table of the lengths where some routine changes its plan, one of long
// inputs, and the seeded bytes they are cut from. Plain C++, no test
// framework, so that the wasm and emulated builds include it too.
#ifndef QXWIRE_TEST_CRC32_CASES_H
#define QXWIRE_TEST_CRC32_CASES_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qxwire {
namespace crccases {

// Bytes from a xorshift generator: the same bytes for the same seed on every
// build.
inline std::vector<std::uint8_t> seededBytes(std::size_t size, std::uint32_t seed) {
  std::vector<std::uint8_t> bytes(size);
  std::uint32_t x = seed;
  for (std::uint8_t& b : bytes) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = static_cast<std::uint8_t>(x >> 11);
  }
  return bytes;
}

// Every length up to this one, at many offsets: all the ways a short input
// splits into slices and a rest.
inline constexpr std::size_t everyLengthTo = 4096;

// Lengths on both sides of which some routine changes its plan: where the
// lanes start (96, 256, 512), where a rest goes to narrower slices or to one
// register, where the wide slices start (16, 32, 64, 128 or 192 of them, from 64
// bytes each) and grow by 128 bytes (odd multiples of 64), where long
// inputs go in rounds of 4 MiB, and where the SIMD128 lanes go from one
// round of short slices to wide ones (32 x 4 KiB).
inline constexpr std::size_t boundaries[] = {
    16,           32,           64,        96,        128,       256,
    512,          1024,         2048,      3 * 2048,  4096,      2 * 4096,
    5 * 2048,     3 * 4096,     32 * 192,  5 * 4096,  128 * 192, 32 * 320,
    64 * 320,     128 * 320,    192 * 192, 192 * 320, 65536,     64 * 64 * 64,
    1u << 20,     4u << 20,     (4u << 20) + 32 * 64 * 3, (4u << 20) + 64 * 64 * 3,
    (4u << 20) + 128 * 64 * 3, (4u << 20) + 192 * 64 * 3, 32 * 4096};

// How far each side of a boundary the lengths go.
inline constexpr std::size_t aroundBoundary = 9;

// The start offsets a length around a boundary is tried at: several below
// 64 KiB, one beyond, where every length costs more.
inline std::vector<std::size_t> offsetsAround(std::size_t boundary) {
  return boundary < 65536 ? std::vector<std::size_t>{0, 1, 3, 32, 63}
                          : std::vector<std::size_t>{1};
}

// Long inputs: odd sizes, sizes just around the points where the slice
// lengths change, and powers of two, which take two rounds of wide slices.
inline constexpr std::size_t largeSizes[] = {8191,           8192,      12287,
                                             65535,          65536,     65537,
                                             (1u << 20) - 1, 1u << 22,  (3u << 20) + 1,
                                             (5u << 20) + 37, 6000011};
inline constexpr std::size_t largestSize = 6000011;

}  // namespace crccases
}  // namespace qxwire

#endif
