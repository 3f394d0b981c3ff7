#ifndef QXWIRE_CODEC_ARCH_H
#define QXWIRE_CODEC_ARCH_H

// Which vector routines this build carries, and the attribute that compiles
// one function for an instruction set without a build flag. Every routine
// file and test asks these gates, never the compiler's own macros.

// x86-64 with a compiler that builds AVX2 and AVX-512 functions one at a time
// (GCC and clang by target attribute, MSVC by intrinsics alone). ARM64EC
// defines _M_X64 too but runs on an ARM processor.
#if ((defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))) || \
     (defined(_M_X64) && defined(_MSC_VER))) &&                            \
    !defined(_M_ARM64EC)
#define QXWIRE_X86_SIMD 1
#else
#define QXWIRE_X86_SIMD 0
#endif

// WebAssembly built with -msimd128: the 128-bit kernels replace the portable
// ones; there is no run-time check, since a module either validates or not.
#if defined(__wasm_simd128__)
#define QXWIRE_WASM_SIMD128 1
#else
#define QXWIRE_WASM_SIMD128 0
#endif

// WebAssembly built with -mrelaxed-simd as well: the routines that have a
// relaxed form use it. Such a module only validates on engines that ship
// relaxed SIMD.
#if QXWIRE_WASM_SIMD128 && defined(__wasm_relaxed_simd__)
#define QXWIRE_WASM_RELAXED_SIMD 1
#else
#define QXWIRE_WASM_RELAXED_SIMD 0
#endif

#if QXWIRE_X86_SIMD && (defined(__GNUC__) || defined(__clang__))
#define QXWIRE_TARGET_AVX2 __attribute__((target("avx2")))
#else
#define QXWIRE_TARGET_AVX2
#endif

// A build may set these itself: the emulated check in test/kernels
// compiles the AVX-512 and GFNI routines for AVX2, over stand-ins for their
// intrinsics. The AVX-512 routines use F and BW (cpuHasAvx512() asks both).
#ifndef QXWIRE_TARGET_AVX512
#if QXWIRE_X86_SIMD && (defined(__GNUC__) || defined(__clang__))
#define QXWIRE_TARGET_AVX512 __attribute__((target("avx2,avx512f,avx512bw")))
#else
#define QXWIRE_TARGET_AVX512
#endif
#endif

#ifndef QXWIRE_TARGET_AVX2_GFNI
#if QXWIRE_X86_SIMD && (defined(__GNUC__) || defined(__clang__))
#define QXWIRE_TARGET_AVX2_GFNI __attribute__((target("avx2,gfni")))
#else
#define QXWIRE_TARGET_AVX2_GFNI
#endif
#endif

// The AVX-512 CRC routine that reverses bits with GFNI's affine transform
// on ZMM registers.
#ifndef QXWIRE_TARGET_AVX512_GFNI
#if QXWIRE_X86_SIMD && (defined(__GNUC__) || defined(__clang__))
#define QXWIRE_TARGET_AVX512_GFNI \
  __attribute__((target("avx2,avx512f,avx512bw,gfni")))
#else
#define QXWIRE_TARGET_AVX512_GFNI
#endif
#endif

// The same for the routines that also need AVX-512 VBMI (byte permutes).
#ifndef QXWIRE_TARGET_AVX512_VBMI
#if QXWIRE_X86_SIMD && (defined(__GNUC__) || defined(__clang__))
#define QXWIRE_TARGET_AVX512_VBMI \
  __attribute__((target("avx2,avx512f,avx512bw,avx512vbmi")))
#else
#define QXWIRE_TARGET_AVX512_VBMI
#endif
#endif

#endif
