// AVX2 forms of the ASCII scan and of the move one place up with the scan
// folded in: 128 bytes a step, the high bits of every byte gathered into
// one register and tested once a step (the scan) or once at the end (the
// move, which always goes through all of its bytes).
//
// Only these functions are compiled for AVX2 (a target attribute, not a
// build flag); dispatch.cc chooses them only when the processor has AVX2.
#include "codec/ascii.h"

#if QXWIRE_X86_SIMD

#include <immintrin.h>

#include <cstring>

namespace qxwire {
namespace {

QXWIRE_TARGET_AVX2 inline __m256i load(const std::uint8_t* at) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
}

}  // namespace

QXWIRE_TARGET_AVX2 bool isAsciiAvx2(const std::uint8_t* bytes,
                                    std::size_t size) {
  const __m256i high = _mm256_set1_epi8(static_cast<char>(0x80));
  std::size_t i = 0;
  for (; i + 128 <= size; i += 128) {
    const __m256i any = _mm256_or_si256(
        _mm256_or_si256(load(bytes + i), load(bytes + i + 32)),
        _mm256_or_si256(load(bytes + i + 64), load(bytes + i + 96)));
    if (!_mm256_testz_si256(any, high)) return false;
  }
  return isAsciiPortable(bytes + i, size - i);
}

QXWIRE_TARGET_AVX2 bool moveUpAsciiAvx2(std::uint8_t* bytes,
                                        std::size_t size) {
  // From the end down: each step loads its 128 bytes before it stores them
  // one place up, over the first byte of the step above, which has been
  // moved already.
  __m256i any = _mm256_setzero_si256();
  std::size_t i = size;
  while (i >= 128) {
    i -= 128;
    const __m256i a = load(bytes + i);
    const __m256i b = load(bytes + i + 32);
    const __m256i c = load(bytes + i + 64);
    const __m256i d = load(bytes + i + 96);
    __m256i* const to = reinterpret_cast<__m256i*>(bytes + i + 1);
    _mm256_storeu_si256(to, a);
    _mm256_storeu_si256(to + 1, b);
    _mm256_storeu_si256(to + 2, c);
    _mm256_storeu_si256(to + 3, d);
    any = _mm256_or_si256(any, _mm256_or_si256(_mm256_or_si256(a, b),
                                               _mm256_or_si256(c, d)));
  }
  const bool ascii = _mm256_movemask_epi8(any) == 0;
  return moveUpAsciiPortable(bytes, i) && ascii;
}

}  // namespace qxwire

#endif
