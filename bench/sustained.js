'use strict';
// The sustained mode of the side-by-side benchmark: each QXHelper method
// timed as a user's loop would run it. Every contender (the module, its
// plain-JavaScript peer, the host-call floor) makes one case's call a fixed
// number of times in a fresh process of its own, which loads only that
// contender, builds the case's arguments (cases.js: the interleaved mode's
// inputs) and times its whole loop, the optimising compiler's warm-up and
// every garbage collection included, with nothing forced and the
// allocator's defaults. Garbage that a contender leaves is paid by that
// contender, within its own loop. A round runs one process of each, module
// before peer in even rounds and after it in odd ones; each ratio is the
// median over the rounds of the two times in the same round, with the
// lowest and highest such ratio beside it. The call count of a case is set
// once, for all its processes, from a short in-process timing of the
// slower of module and peer, and printed.
//
// Pinned as side-by-side.js is (bench/pinned.js): the script runs itself
// again under taskset -c CORE, and every process it starts inherits that
// core. With --wasm the WebAssembly build (npm run build:wasm) runs as a
// fourth contender, in processes of its own as the others, with its ratios
// to the module and to the peer.
//
//   node bench/sustained.js [--methods code,parse] [--sizes 16,1048576] [--rounds 5] [--wasm] [--out DIR]
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { parseArgs } = require('node:util');

const { processLike } = require('../tools/testing');
const { Peer } = require('./peers.js');
const { sizeLabel } = require('./chart.js');
const { pinToOneCore, median } = require('./pinned.js');
const { argumentsFor, chosenCases, planOf, makeLoop } = require('./cases.js');
const { makeTarget, wasmBuilt, wasmMissing, check, describeRun, loadAtEnd, nsText, printColumns } =
  require('./contenders.js');

// One process's loop lasts about this long for the slower of module and peer,
// and makes at least MIN_CALLS calls (a first call that compiles or grows the
// heap must not be most of the loop).
const RUN_NS = 2e8;
const MIN_CALLS = 8;
const MAX_CALLS = 1 << 22;
const CONTENDERS = ['module', 'peer', 'floor'];

function usage(message) {
  console.error(`sustained: ${message}\nusage: node bench/sustained.js [--methods m1,m2] [--sizes n1,n2] [--rounds N] [--wasm] [--out DIR]`);
  process.exit(2);
}

function options() {
  let values;
  try {
    ({ values } = parseArgs({
      options: {
        methods: { type: 'string' }, sizes: { type: 'string' }, rounds: { type: 'string' }, out: { type: 'string' },
        wasm: { type: 'boolean' },
      },
    }));
  } catch (e) {
    usage(e.message);
  }
  const { methods, sizes } = chosenCases(values, usage);
  const rounds = values.rounds === undefined ? 5 : Number(values.rounds);
  if (!Number.isInteger(rounds) || rounds < 1) usage('--rounds takes a whole number of at least 1');
  if (values.wasm && !wasmBuilt()) usage(wasmMissing());
  return { methods, sizes, rounds, wasm: Boolean(values.wasm), out: values.out ? path.resolve(values.out) : null };
}

// In a child: the loop of one contender, timed whole; prints its ns per call.
function runChild([name, method, sizeText, callsText]) {
  const size = sizeText === 'null' ? null : Number(sizeText);
  const calls = Number(callsText);
  const proc = processLike();
  const args = argumentsFor(method, size, new Peer(proc));
  const target = makeTarget(name, proc);
  const loop = makeLoop(method, args.length);
  const start = process.hrtime.bigint();
  const last = loop(target, args[0], args[1], args[2], calls);
  const ns = Number(process.hrtime.bigint() - start);
  // The last result is used, so that no call can be left out.
  process.stdout.write(`${JSON.stringify({ nsPerCall: ns / calls, last: typeof last })}\n`);
}

function timeInChild(name, method, size, calls) {
  const run = spawnSync(process.execPath, [__filename, '--child', name, method, String(size), String(calls)], {
    encoding: 'utf8', stdio: ['ignore', 'pipe', 'inherit'], maxBuffer: 1 << 20,
  });
  if (run.status !== 0) throw new Error(`sustained: the ${name} process of ${method} ${size} failed (${run.signal || run.status})`);
  return JSON.parse(run.stdout).nsPerCall;
}

// The calls of one process: enough for RUN_NS of the slower of module and
// peer, from an in-process timing that doubles a batch until it lasts 20 ms.
function callCount(method, args, targets) {
  const perCall = ['module', 'peer'].map((name) => {
    const loop = makeLoop(method, args.length);
    for (let n = 1; ; n *= 2) {
      const start = process.hrtime.bigint();
      loop(targets[name], args[0], args[1], args[2], n);
      const ns = Number(process.hrtime.bigint() - start);
      if (ns > 2e7 || n >= MAX_CALLS) return ns / n;
    }
  });
  return Math.max(MIN_CALLS, Math.min(MAX_CALLS, Math.round(RUN_NS / Math.max(...perCall))));
}

function measureCase(method, size, calls, rounds, contenders) {
  const ns = Object.fromEntries(contenders.map((c) => [c, []]));
  for (let r = 0; r < rounds; r++) {
    const order = r % 2 === 0 ? contenders : [...contenders].reverse();
    for (const name of order) ns[name].push(timeInChild(name, method, size, calls));
  }
  const ratios = (a, b) => ns[a].map((t, r) => t / ns[b][r]);
  const summary = (values) => ({ median: median(values), low: Math.min(...values), high: Math.max(...values) });
  return {
    method,
    size,
    calls,
    rounds,
    moduleNs: median(ns.module),
    peerNs: median(ns.peer),
    floorNs: median(ns.floor),
    ratioPeer: summary(ratios('module', 'peer')),
    ratioFloor: summary(ratios('module', 'floor')),
    ...(ns.wasm ? {
      wasmNs: median(ns.wasm),
      ratioWasmModule: summary(ratios('wasm', 'module')),
      ratioWasmPeer: summary(ratios('wasm', 'peer')),
    } : {}),
    ns,
  };
}

function printTable(cases) {
  const wasm = cases.some((c) => c.wasmNs !== undefined);
  const head = ['method', 'size', 'calls', 'module', 'peer', 'mod/peer', 'low-high', 'floor', 'mod/floor', 'low-high',
    ...(wasm ? ['wasm', 'wasm/mod', 'low-high', 'wasm/peer', 'low-high'] : [])];
  const range = (r) => `${r.low.toFixed(2)}-${r.high.toFixed(2)}`;
  printColumns(head, cases.map((c) => [
    c.method,
    c.size === null ? '-' : sizeLabel(c.size),
    String(c.calls),
    nsText(c.moduleNs),
    nsText(c.peerNs),
    c.ratioPeer.median.toFixed(2),
    range(c.ratioPeer),
    nsText(c.floorNs),
    c.ratioFloor.median.toFixed(2),
    range(c.ratioFloor),
    ...(wasm ? [
      nsText(c.wasmNs),
      c.ratioWasmModule.median.toFixed(2),
      range(c.ratioWasmModule),
      c.ratioWasmPeer.median.toFixed(2),
      range(c.ratioWasmPeer),
    ] : []),
  ]));
}

function main() {
  const core = pinToOneCore(__filename);
  const { methods, sizes, rounds, wasm, out } = options();
  const contenders = wasm ? [...CONTENDERS, 'wasm'] : CONTENDERS;
  const proc = processLike();
  const targets = Object.fromEntries(contenders.map((name) => [name, makeTarget(name, proc)]));
  const meta = describeRun('sustained', core);
  console.log(`qxwire side by side, sustained mode: ${meta.label}`);
  console.log(`each contender in a fresh process of its own for a fixed number of calls, ${rounds} rounds; a ratio is the median of same-round pairs, low-high the lowest and highest of them`);
  console.log(`module ${meta.module}; times are per call, medians over the rounds, each the whole loop of its process\n`);

  const cases = [];
  for (const [method, size] of planOf(methods, sizes)) {
    let args = argumentsFor(method, size, targets.peer);
    check(method, args, targets);
    const calls = callCount(method, args, targets);
    args = null;
    if (typeof global.gc === 'function') global.gc();
    cases.push(measureCase(method, size, calls, rounds, contenders));
    process.stderr.write(`  ${method}${size === null ? '' : ` ${sizeLabel(size)}`}: ${rounds} rounds of ${calls} calls\n`);
  }

  printTable(cases);
  console.log(`\n${loadAtEnd(meta)}`);
  if (out === null) return;
  fs.mkdirSync(out, { recursive: true });
  const file = path.join(out, 'sustained.json');
  fs.writeFileSync(file, `${JSON.stringify({ meta, cases }, null, 2)}\n`);
  console.log(`\nwrote ${path.relative(process.cwd(), file)}`);
}

if (process.argv[2] === '--child') runChild(process.argv.slice(3));
else main();
