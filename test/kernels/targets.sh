#!/bin/sh
# Compiles the plain-C++ core with clang for targets where the x86 vector
# routines compile out (AArch64, and wasm32 with and without SIMD128), and for
# x86-64, with -Wall -Wextra -Werror: a constant or helper used only by a path
# that one target leaves out is an error here before it reaches a user's
# build. Syntax and semantic checks only (no code is generated or linked).
# Environment: CLANGS, the compilers to try (default clang++-14 clang++-19).
set -u
cd "$(dirname "$0")/../.."
# The core's sources, as binding.gyp lists them (tools/gyp.js).
sources=$(node tools/gyp.js qxwire_core sources | tr ';' ' ')
passed=0
failed=0
for cxx in ${CLANGS:-clang++-14 clang++-19}; do
  for target in aarch64-linux-gnu x86_64-linux-gnu wasm32-wasi wasm32-wasi+simd128; do
    case "$target" in
      *+simd128) flags="--target=${target%+simd128} -msimd128 -fno-exceptions" ;;
      wasm32*) flags="--target=$target -fno-exceptions" ;;
      *) flags="--target=$target" ;;
    esac
    # The wasm C++ library comes with clang 19 here; skip a clang without it.
    if [ "${target#wasm32}" != "$target" ] && ! echo '#include <vector>' |
        $cxx $flags -std=c++17 -x c++ -fsyntax-only - 2>/dev/null; then
      echo "skipped: $cxx has no C++ library for $target"
      continue
    fi
    if $cxx $flags -std=c++17 -O2 -Wall -Wextra -Werror -Icppsrc -fsyntax-only $sources; then
      passed=$((passed + 1))
    else
      echo "FAIL: $cxx $target"
      failed=$((failed + 1))
    fi
  done
done
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
