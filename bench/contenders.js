'use strict';
// The contenders that both modes of the side-by-side benchmark time, and
// what they print about the run: the module, its plain-JavaScript peer
// (peers.js), the host-call floor (floor/) and, where it is built, the
// WebAssembly build; the check that they agree on a case's input; the
// commit, processor and core of the run.
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { isDeepStrictEqual } = require('node:util');

const { modulePath, processLike } = require('../tools/testing');
const { Peer } = require('./peers.js');
const { methodOf } = require('./cases.js');
const { wasmPath, instantiate: instantiateWasm } = require('../wasm/instance.js');

const floorPath = path.join(__dirname, 'floor', 'build', 'Release', 'floor.node');

// One contender's object, made from its own code only, so that a process
// that times one contender loads no other.
function makeTarget(name, proc = processLike()) {
  switch (name) {
    case 'module':
      return new (require(modulePath).QXHelper)(proc);
    case 'peer':
      return new Peer(proc);
    case 'floor': {
      let FloorHelper;
      try {
        ({ FloorHelper } = require(floorPath));
      } catch (e) {
        console.error(`bench: cannot load the host-call floor (${e.message}); build it with npm run bench:floor`);
        process.exit(1);
      }
      return new FloorHelper();
    }
    case 'wasm':
      return new (instantiateWasm().QXHelper)(proc);
    default:
      throw new Error(`no contender ${name}`);
  }
}

const wasmBuilt = () => fs.existsSync(wasmPath);
const wasmMissing = () => `no ${path.relative(process.cwd(), wasmPath)} (npm run build:wasm): no wasm column`;

// The floor's results are zeroed copies; only their shape must match.
function shapeOf(value) {
  if (Buffer.isBuffer(value)) return `Buffer(${value.length})`;
  if (value !== null && typeof value === 'object') {
    return Object.entries(value).map(([k, v]) => `${k}:${shapeOf(v)}`).join(' ');
  }
  return typeof value;
}

// Waits, if need be, until the clock is clear of a second's edge, so that the
// time-seeded methods of module and peer read the same second.
function awayFromSecondEdge() {
  while (Date.now() % 1000 < 50 || Date.now() % 1000 > 900) {
    Atomics.wait(new Int32Array(new SharedArrayBuffer(4)), 0, 0, 20);
  }
}

// Module, peer and wasm build must agree on the case's input, and the floor
// must return results of the module's shape; otherwise the ratios mean
// nothing. targets: { module, peer, floor, wasm? }.
function check(name, args, { module, peer, floor, wasm }) {
  const method = methodOf(name);
  if (method === 'token' || method === 'baseKey') awayFromSecondEdge();
  const expected = module[method](...args);
  const actual = peer[method](...args);
  if (!isDeepStrictEqual(expected, actual)) {
    throw new Error(`${name}: the peer's result differs from the module's`);
  }
  if (wasm && !isDeepStrictEqual(expected, wasm[method](...args))) {
    throw new Error(`${name}: the WebAssembly build's result differs from the module's`);
  }
  const fromFloor = floor[method](...args);
  // The floor writes as many bytes of a string as it has UTF-16 units: for
  // the inputs outside ASCII it times less than the whole triple.
  const ascii = /^[\x00-\x7f]*$/.test(args.join(''));
  if (shapeOf(fromFloor) !== shapeOf(expected) && !(method === 'serialize' && !ascii)) {
    throw new Error(`${name}: the floor returns ${shapeOf(fromFloor)}, the module ${shapeOf(expected)}`);
  }
}

// The processor's name and whether it has the AVX-512 foundation (Linux:
// /proc/cpuinfo; elsewhere the name only).
function cpuDescription() {
  const model = os.cpus()[0].model.trim();
  try {
    const info = fs.readFileSync('/proc/cpuinfo', 'utf8');
    const flags = /^flags\s*:(.*)$/m.exec(info);
    if (flags) return { model, avx512: / avx512f( |$)/.test(flags[1]), avx2: / avx2( |$)/.test(flags[1]) };
  } catch {
    // not Linux
  }
  return { model, avx512: null, avx2: null };
}

// The commit of the checkout that holds the measured module, and whether its
// sources differ from that commit.
function describeCode() {
  const git = (...args) =>
    execFileSync('git', args, { cwd: path.dirname(modulePath), encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] }).trim();
  try {
    const commit = git('rev-parse', '--short', 'HEAD');
    const dirty = git('status', '--porcelain', '--', ':/cppsrc', ':/binding.gyp') !== '';
    return { commit, subject: git('log', '-1', '--format=%s'), dirty };
  } catch {
    return { commit: null, subject: null, dirty: null };
  }
}

// What a run records about itself, and the one line that it prints of that.
function describeRun(mode, core) {
  const code = describeCode();
  const cpu = cpuDescription();
  const meta = {
    mode,
    date: new Date().toISOString(),
    module: path.relative(path.join(__dirname, '..'), modulePath),
    ...code,
    node: process.version,
    v8: process.versions.v8,
    cpu: cpu.model,
    avx512: cpu.avx512,
    avx2: cpu.avx2,
    core,
    cpus: os.cpus().length,
    // Other work on the machine shows here; the ratios, measured side by
    // side, suffer less from it than the absolute times.
    loadAverageAtStart: os.loadavg()[0],
  };
  const vectors = meta.avx512 === null ? '' : meta.avx512 ? ' (AVX-512)' : meta.avx2 ? ' (AVX2, no AVX-512)' : ' (no AVX2)';
  meta.label = `${meta.date.slice(0, 16).replace('T', ' ')} UTC, commit ${code.commit}${code.dirty ? ' (modified)' : ''}, Node ${process.version}, ${meta.cpu}${vectors}, ${core === null ? 'not pinned' : `pinned to core ${core}`}`;
  return meta;
}

function loadAtEnd(meta) {
  meta.loadAverageAtEnd = os.loadavg()[0];
  return `load average (1 min): ${meta.loadAverageAtStart.toFixed(1)} at the start, ${meta.loadAverageAtEnd.toFixed(1)} at the end, ${meta.cpus} CPUs`;
}

const nsText = (v) => (v >= 1e6 ? `${(v / 1e6).toFixed(2)} ms` : v >= 1e4 ? `${(v / 1e3).toFixed(1)} us` : `${v.toFixed(0)} ns`);

// Rows of cells as columns: the first two left-aligned, the rest right.
function printColumns(head, rows, leftColumns = 2) {
  const widths = head.map((h, i) => Math.max(h.length, ...rows.map((r) => r[i].length)));
  const line = (r) => r.map((v, i) => (i < leftColumns ? v.padEnd(widths[i]) : v.padStart(widths[i]))).join('  ');
  console.log(line(head));
  for (const r of rows) console.log(line(r));
}

module.exports = {
  makeTarget, wasmBuilt, wasmMissing, check, describeRun, loadAtEnd, nsText, printColumns,
};
