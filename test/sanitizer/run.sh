#!/bin/sh
# Runs the native tests, the JavaScript suite and the fault table under
# AddressSanitizer and UndefinedBehaviorSanitizer and fails on any report.
#   - The native core tests: CMake with -DQXWIRE_SANITIZE=ON, in out/native-asan/.
#   - The JavaScript suite: node-gyp builds the add-on from the same binding.gyp
#     with qxwire_sanitize=1, in out/asan/ (node-gyp always writes to ./build,
#     so it runs in out/asan/, which links back to binding.gyp and cppsrc/);
#     node, which is not instrumented, gets the compiler's sanitizer runtime
#     preloaded, and the tests load out/asan/build/Release/qxwire.node.
#   - The fault table (test/faults): the fault-injection build, sanitized
#     the same way, in out/asan/faults/.
#   - Another add-on's objects as receivers under Bun and Deno (hosts that
#     let such a call into the module): binding.test.js through the hosts
#     matrix, against the sanitized add-on, with the runtime preloaded.
# Reports are written to out/asan/reports/ and printed at the end.
# Environment: CXX (default g++), QXWIRE_JOBS (parallel compile jobs, default 2),
#   QXWIRE_FAULT_LEAKS=1 to check the fault table for leaks as well.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
sh tools/setup/system-deps.sh build test asan

CXX=${CXX:-g++}
JOBS=${QXWIRE_JOBS:-2}
export CXX

# The runtime preloaded into node must be the one the add-on was linked
# against, i.e. the one that belongs to the compiler that built it.
runtime=$("$CXX" -print-file-name=libasan.so)
[ -e "$runtime" ] || { echo "test-asan: $CXX has no libasan.so" >&2; exit 1; }
runtime=$(readlink -f "$runtime")
command -v node-gyp >/dev/null 2>&1 || {
  echo "test-asan: node-gyp is not on PATH; run this as npm run test:asan" >&2; exit 1; }

reports="$root/out/asan/reports"
mkdir -p out/asan
rm -rf "$reports"
mkdir -p "$reports"

echo "== native core tests, ASan + UBSan"
cmake -S . -B out/native-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQXWIRE_SANITIZE=ON >/dev/null
cmake --build out/native-asan -j "$JOBS"
ASAN_OPTIONS="detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1" \
UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
  ctest --test-dir out/native-asan --output-on-failure -j "$JOBS"

echo "== add-on, ASan + UBSan"
ln -sfn ../../binding.gyp out/asan/binding.gyp
ln -sfn ../../cppsrc out/asan/cppsrc
(cd out/asan && node-gyp rebuild -j "$JOBS" -- -Dqxwire_sanitize=1)
addon="$root/out/asan/build/Release/qxwire.node"
linked=$(ldd "$addon" | awk '/libasan|libclang_rt\.asan/ { print $3 }')
[ -n "$linked" ] && [ "$(readlink -f "$linked")" = "$runtime" ] || {
  echo "test-asan: $addon is not linked against $runtime" >&2; exit 1; }

# The test-only second add-on that the JavaScript suite hands objects of to
# the module's methods. It is not sanitized: what matters is that the
# module never reads its allocations.
echo "== test-only second add-on"
node-gyp rebuild --directory=test/js/fixtures/foreign -j "$JOBS" >/dev/null

# The fault-injection build (Linux only), sanitized the same way, so that
# every failure path of the host calls runs under the sanitizers too.
faults=""
if [ "$(uname -s)" = Linux ] && [ -f test/faults/binding.gyp ]; then
  echo "== fault-injection add-on, ASan + UBSan"
  sh tools/setup/system-deps.sh faults
  mkdir -p out/asan/faults
  ln -sfn ../../../binding.gyp out/asan/faults/binding.gyp
  ln -sfn ../../../cppsrc out/asan/faults/cppsrc
  ln -sfn ../../../test out/asan/faults/test
  (cd out/asan/faults && node-gyp rebuild -j "$JOBS" -- -Dqxwire_sanitize=1 -Dqxwire_faults=1)
  faults="$root/out/asan/faults/build/Release/qxwire.node"
fi

# run_sanitized LEAKS MODULE COMMAND...: LEAKS is 1 to check for leaks at
# exit; MODULE is the build under test (QXWIRE_TEST_MODULE).
run_sanitized() {
  leaks=$1
  module=$2
  shift 2
  LD_PRELOAD="$runtime" \
  ASAN_OPTIONS="detect_leaks=$leaks:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1:log_path=$reports/asan" \
  LSAN_OPTIONS="suppressions=$root/test/sanitizer/lsan.supp:print_suppressions=0" \
  UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:log_path=$reports/ubsan" \
  QXWIRE_TEST_MODULE="$module" \
    "$@"
}

# True when every report is LeakSanitizer's own breakdown and none is a
# finding. Its tracer can crash while it stops the threads of a process at
# exit ("Tracer caught signal 11 ... LeakSanitizer has encountered a fatal
# error"); that is a failure of the tool, not of the code under test.
only_tracer_failures() {
  [ -n "$(find "$reports" -type f)" ] || return 1
  [ -z "$(grep -L 'LeakSanitizer has encountered a fatal error' "$reports"/*)" ] || return 1
  ! grep -qE 'ERROR: (AddressSanitizer|LeakSanitizer: detected)|runtime error' "$reports"/*
}
echo "== JavaScript suite against $addon, $runtime preloaded"
attempt=1
while :; do
  status=0
  run_sanitized 1 "$addon" node --test test/js/ || status=$?
  if [ "$attempt" -eq 1 ] && only_tracer_failures; then
    for f in "$reports"/*; do echo "---- $f"; cat "$f"; done
    echo "test-asan: LeakSanitizer's tracer failed (above), not a finding; running the JavaScript suite once more" >&2
    rm -f "$reports"/*
    attempt=2
    continue
  fi
  break
done
# Bun and Deno let a method of the class run on an object that another
# add-on has bound its own data to; Node refuses it first. Leaks are not
# checked: the hosts' own are not this module's.
echo "== binding.test.js under Bun and Deno against $addon, $runtime preloaded"
QXWIRE_HOSTS_FILES=binding.test.js run_sanitized 0 "$addon" node test/hosts/run.js bun deno ||
  status=$?
if [ -n "$faults" ]; then
  # Without leak checking by default: a case that refuses a release (of the
  # binding or constructor reference) leaks that memory by design, since the
  # refused call never reaches node. QXWIRE_FAULT_LEAKS=1 checks them too.
  echo "== fault table against $faults, $runtime preloaded"
  run_sanitized "${QXWIRE_FAULT_LEAKS:-0}" "$faults" node --test test/faults/ ||
    status=$?
fi

count=$(find "$reports" -type f | wc -l)
if [ "$count" -gt 0 ]; then
  for f in "$reports"/*; do echo "---- $f"; cat "$f"; done
  echo "test-asan: $count sanitizer report(s), listed above" >&2
  exit 1
fi
[ "$status" -eq 0 ] || { echo "test-asan: the JavaScript suite failed" >&2; exit "$status"; }
echo "test-asan: every suite passed; 0 sanitizer reports"
