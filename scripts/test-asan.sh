#!/bin/sh
# Runs both test suites under AddressSanitizer and UndefinedBehaviorSanitizer,
# leak checking on, and fails on any report.
#   - The native core tests: CMake with -DQXWIRE_SANITIZE=ON, in build-native-asan/.
#   - The JavaScript suite: node-gyp builds the add-on from the same binding.gyp
#     with qxwire_sanitize=1, in build-asan/ (node-gyp always writes to ./build,
#     so it runs in build-asan/, which links back to binding.gyp and cppsrc/);
#     node, which is not instrumented, gets the compiler's sanitizer runtime
#     preloaded, and the tests load build-asan/build/Release/qxwire.node.
# Reports are written to build-asan/reports/ and printed at the end.
# Environment: CXX (default g++), JOBS (parallel compile jobs, default 2).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
sh scripts/system-deps.sh build test asan

CXX=${CXX:-g++}
JOBS=${JOBS:-2}
export CXX

# The runtime preloaded into node must be the one the add-on was linked
# against, i.e. the one that belongs to the compiler that built it.
runtime=$("$CXX" -print-file-name=libasan.so)
[ -e "$runtime" ] || { echo "test-asan: $CXX has no libasan.so" >&2; exit 1; }
runtime=$(readlink -f "$runtime")
command -v node-gyp >/dev/null 2>&1 || {
  echo "test-asan: node-gyp is not on PATH; run this as npm run test:asan" >&2; exit 1; }

reports="$root/build-asan/reports"
mkdir -p build-asan
rm -rf "$reports"
mkdir -p "$reports"

echo "== native core tests, ASan + UBSan"
cmake -S . -B build-native-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQXWIRE_SANITIZE=ON >/dev/null
cmake --build build-native-asan -j "$JOBS"
ASAN_OPTIONS="detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1" \
UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
  ctest --test-dir build-native-asan --output-on-failure -j "$JOBS"

echo "== add-on, ASan + UBSan"
ln -sfn ../binding.gyp build-asan/binding.gyp
ln -sfn ../cppsrc build-asan/cppsrc
(cd build-asan && node-gyp rebuild -j "$JOBS" -- -Dqxwire_sanitize=1)
addon="$root/build-asan/build/Release/qxwire.node"
linked=$(ldd "$addon" | awk '/libasan|libclang_rt\.asan/ { print $3 }')
[ -n "$linked" ] && [ "$(readlink -f "$linked")" = "$runtime" ] || {
  echo "test-asan: $addon is not linked against $runtime" >&2; exit 1; }

echo "== JavaScript suite against $addon, $runtime preloaded"
status=0
LD_PRELOAD="$runtime" \
ASAN_OPTIONS="detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1:log_path=$reports/asan" \
LSAN_OPTIONS="suppressions=$root/test/sanitizer/lsan.supp:print_suppressions=0" \
UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:log_path=$reports/ubsan" \
QXWIRE_TEST_MODULE="$addon" \
  node --test test/js/ || status=$?

count=$(find "$reports" -type f | wc -l)
if [ "$count" -gt 0 ]; then
  for f in "$reports"/*; do echo "---- $f"; cat "$f"; done
  echo "test-asan: $count sanitizer report(s), listed above" >&2
  exit 1
fi
[ "$status" -eq 0 ] || { echo "test-asan: the JavaScript suite failed" >&2; exit "$status"; }
echo "test-asan: both suites passed; 0 sanitizer reports"
