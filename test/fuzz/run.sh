#!/bin/sh
# Builds the libFuzzer targets of test/fuzz (clang, with AddressSanitizer and
# UndefinedBehaviorSanitizer, into out/fuzz/) and runs each for a fixed
# time, starting from its seed corpus in test/fuzz/corpus/<target>/. New
# inputs collect in out/fuzz/corpus/<target>/, crashes and mismatches in
# out/fuzz/artifacts/<target>/; once understood, such an input belongs in
# the seed corpus, where every later run replays it first. Prints the
# executions of every target.
# Usage: test/fuzz/run.sh [--ci] [TARGET...]   (npm run test:fuzz, npm run test:fuzz:ci)
# Environment: FUZZ_SECONDS per target (default 60, with --ci 20),
#   CXX_FUZZ (default clang++-14), QXWIRE_JOBS (parallel compile jobs, default 2).
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"

ci=0
if [ "${1:-}" = "--ci" ]; then ci=1; shift; fi
if [ "$ci" -eq 1 ]; then seconds=${FUZZ_SECONDS:-20}; else seconds=${FUZZ_SECONDS:-60}; fi
CXX_FUZZ=${CXX_FUZZ:-clang++-14}
JOBS=${QXWIRE_JOBS:-2}

sh tools/setup/system-deps.sh fuzz

cmake -S . -B out/fuzz -DQXWIRE_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER="$CXX_FUZZ" >/dev/null
cmake --build out/fuzz -j "$JOBS"

if [ "$#" -gt 0 ]; then
  targets="$*"
else
  targets=$(cd test/fuzz && ls fuzz_*.cc | sed 's/^fuzz_//; s/\.cc$//')
fi

summary=""
failed=""
for t in $targets; do
  bin="out/fuzz/test/fuzz/fuzz_$t"
  [ -x "$bin" ] || { echo "fuzz: no target $t" >&2; exit 2; }
  work="out/fuzz/corpus/$t"
  artifacts="out/fuzz/artifacts/$t"
  log="out/fuzz/fuzz_$t.log"
  mkdir -p "$work" "$artifacts" "test/fuzz/corpus/$t"
  set -- -max_total_time="$seconds" -print_final_stats=1 -timeout=25 -rss_limit_mb=2048 \
    -artifact_prefix="$artifacts/"
  [ -f "test/fuzz/$t.dict" ] && set -- "$@" -dict="test/fuzz/$t.dict"
  echo "== fuzz_$t for ${seconds}s"
  status=0
  "$bin" "$@" "$work" "test/fuzz/corpus/$t" >"$log" 2>&1 || status=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  runs=${runs:-0}
  if [ "$status" -eq 0 ]; then
    result=ok
  else
    result="FAILED (exit $status)"
    failed="$failed $t"
    { grep -E -A3 '^MISMATCH' "$log" | head -n 8
      grep -E 'ERROR: (Address|Leak|libFuzzer)|runtime error|SUMMARY|Test unit written' "$log" | head -n 6
    } >&2 || true
    echo "   log: $log" >&2
  fi
  summary="$summary$(printf '%-22s %12s executions (%ss budget)  %s' "fuzz_$t" "$runs" "$seconds" "$result")
"
done

echo "== executions per target"
printf '%s' "$summary"
if [ -n "$failed" ]; then
  echo "fuzz: failed:$failed (inputs in out/fuzz/artifacts/)" >&2
  exit 1
fi
