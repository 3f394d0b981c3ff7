#include "codec/cpu.h"

#include <gtest/gtest.h>

#include "codec/arch.h"

namespace qxwire {
namespace {

// What cpu.cc reads from CPUID and XGETBV against the compiler runtime's own
// detection, which also checks the state the operating system saves.
TEST(CpuFeatures, AgreeWithTheCompilerRuntime) {
#if QXWIRE_X86_SIMD && (defined(__GNUC__) || defined(__clang__))
  __builtin_cpu_init();
  EXPECT_EQ(cpuHasAvx2(), __builtin_cpu_supports("avx2") != 0);
  EXPECT_EQ(cpuHasAvx512(), __builtin_cpu_supports("avx512f") != 0 &&
                                __builtin_cpu_supports("avx512bw") != 0);
  EXPECT_EQ(cpuHasGfni(), cpuHasAvx2() && __builtin_cpu_supports("gfni") != 0);
  EXPECT_EQ(cpuHasAvx512Vbmi(), cpuHasAvx512() && __builtin_cpu_supports("avx512vbmi") != 0);
#else
  EXPECT_FALSE(cpuHasAvx2());
  EXPECT_FALSE(cpuHasAvx512());
  EXPECT_FALSE(cpuHasGfni());
  EXPECT_FALSE(cpuHasAvx512Vbmi());
#endif
  // The AVX-512 routine also runs AVX2 code (its loads and join).
  if (cpuHasAvx512()) {
    EXPECT_TRUE(cpuHasAvx2());
  }
  // The VBMI decoder is compiled for AVX-512 F and BW as well.
  if (cpuHasAvx512Vbmi()) {
    EXPECT_TRUE(cpuHasAvx512());
  }
}

}  // namespace
}  // namespace qxwire
