#include "codec/cpu.h"

#include "codec/arch.h"

#if QXWIRE_X86_SIMD && defined(_MSC_VER)
#include <immintrin.h>
#include <intrin.h>
#elif QXWIRE_X86_SIMD
#include <cpuid.h>
#endif

namespace qxwire {
namespace {

#if QXWIRE_X86_SIMD
struct Regs {
  unsigned a, b, c, d;
};

Regs cpuid(unsigned leaf, unsigned sub) {
#if defined(_MSC_VER)
  int r[4];
  __cpuidex(r, static_cast<int>(leaf), static_cast<int>(sub));
  return {static_cast<unsigned>(r[0]), static_cast<unsigned>(r[1]),
          static_cast<unsigned>(r[2]), static_cast<unsigned>(r[3])};
#else
  Regs r{0, 0, 0, 0};
  __cpuid_count(leaf, sub, r.a, r.b, r.c, r.d);
  return r;
#endif
}

// The register state the operating system saves (XCR0); only called once
// CPUID has said that XGETBV exists (OSXSAVE).
unsigned long long xcr0() {
#if defined(_MSC_VER)
  return _xgetbv(0);
#else
  unsigned lo = 0, hi = 0;
  __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
  return (static_cast<unsigned long long>(hi) << 32) | lo;
#endif
}
#endif

CpuFeatures detect() {
  CpuFeatures f{false, false, false, false};
#if QXWIRE_X86_SIMD
  if (cpuid(0, 0).a < 7) return f;
  const Regs one = cpuid(1, 0);
  const bool osxsave = (one.c & (1u << 27)) != 0;
  const bool avx = (one.c & (1u << 28)) != 0;
  if (!osxsave || !avx) return f;
  const unsigned long long state = xcr0();
  const Regs seven = cpuid(7, 0);
  // XMM and YMM halves (bits 1, 2); for AVX-512 also the opmask registers
  // and both halves of the ZMM file (bits 5, 6, 7).
  const bool ymmSaved = (state & 0x6) == 0x6;
  const bool zmmSaved = (state & 0xE6) == 0xE6;
  f.avx2 = ymmSaved && (seven.b & (1u << 5)) != 0;
  // AVX-512 F (bit 16) and BW (bit 30, the byte shuffle); GFNI is ECX bit 8.
  f.avx512 = f.avx2 && zmmSaved && (seven.b & (1u << 16)) != 0 &&
             (seven.b & (1u << 30)) != 0;
  f.gfni = f.avx2 && (seven.c & (1u << 8)) != 0;
  // VBMI is leaf 7 ECX bit 1 (BW is already part of avx512).
  f.avx512Vbmi = f.avx512 && (seven.c & (1u << 1)) != 0;
#endif
  return f;
}

}  // namespace

const CpuFeatures& cpuFeatures() {
  static const CpuFeatures features = detect();
  return features;
}

}  // namespace qxwire
