#ifndef QXWIRE_CODEC_CPU_H
#define QXWIRE_CODEC_CPU_H

namespace qxwire {

// What this processor and its operating system can run, asked once: the
// instructions (CPUID) and the register state the system saves on a switch
// (XGETBV). All false on every processor that is not x86-64.
struct CpuFeatures {
  bool avx2;     // AVX2, with the YMM state saved
  bool avx512;   // AVX-512 F and BW, with the ZMM and opmask state saved
  bool gfni;     // GFNI (its affine byte transform), with AVX2 as above
  bool avx512Vbmi;  // and AVX-512 VBMI (byte permutes), with AVX-512 as above
};

const CpuFeatures& cpuFeatures();

inline bool cpuHasAvx2() { return cpuFeatures().avx2; }
inline bool cpuHasAvx512() { return cpuFeatures().avx512; }
// GFNI implies AVX2 here (the routine uses its VEX form on YMM registers),
// as VBMI implies AVX-512.
inline bool cpuHasGfni() { return cpuFeatures().gfni; }
inline bool cpuHasAvx512Vbmi() { return cpuFeatures().avx512Vbmi; }

}  // namespace qxwire

#endif
