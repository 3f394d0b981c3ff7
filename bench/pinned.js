'use strict';
// What the benchmarks share: running pinned to one core, and medians.
const { spawnSync } = require('node:child_process');
const path = require('node:path');

// The core this process is pinned to, or null. On Linux, a benchmark script
// not yet pinned runs itself again under taskset -c CORE (with --expose-gc)
// and exits with the child's status; the child finds QXWIRE_BENCH_PINNED
// set. CORE is QXWIRE_BENCH_CORE, or else the last core this process may
// run on; QXWIRE_BENCH_CORE=none runs unpinned.
function pinToOneCore(script) {
  if (process.env.QXWIRE_BENCH_PINNED) return process.env.QXWIRE_BENCH_PINNED;
  const wanted = process.env.QXWIRE_BENCH_CORE;
  if (process.platform !== 'linux' || wanted === 'none') return null;
  const name = path.basename(script, '.js');
  let core = wanted;
  if (core === undefined) {
    // The last core of this process's affinity list ("0-3,8,10-11").
    const list = spawnSync('taskset', ['-cp', String(process.pid)], { encoding: 'utf8' });
    const m = list.status === 0 && /:\s*([\d,\-]+)\s*$/.exec(list.stdout);
    if (!m) {
      console.error(`${name}: taskset is not available; running unpinned`);
      return null;
    }
    core = m[1].split(',').pop().split('-').pop();
  }
  const execArgv = process.execArgv.includes('--expose-gc') ? process.execArgv : [...process.execArgv, '--expose-gc'];
  const run = spawnSync('taskset', ['-c', core, process.execPath, ...execArgv, script, ...process.argv.slice(2)], {
    stdio: 'inherit', env: { ...process.env, QXWIRE_BENCH_PINNED: core },
  });
  if (run.error) {
    console.error(`${name}: taskset failed (${run.error.message}); running unpinned`);
    return null;
  }
  process.exit(run.status === null ? 1 : run.status);
}

// The value at fraction q of the sorted samples, interpolated.
function quantile(values, q) {
  const s = [...values].sort((a, b) => a - b);
  const at = (s.length - 1) * q;
  const lo = Math.floor(at);
  return s[lo] + (s[Math.min(lo + 1, s.length - 1)] - s[lo]) * (at - lo);
}
const median = (values) => quantile(values, 0.5);

module.exports = { pinToOneCore, quantile, median };
