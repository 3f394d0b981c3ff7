'use strict';
// Times each QXHelper method side by side, in one process, against its
// plain-JavaScript peer (bench/peers.js) and against its host-call floor
// (bench/floor/), and prints ns per call, the ratios and ns per byte. When
// the WebAssembly build is there (npm run build:wasm) it runs beside them,
// with its ratio to the native module and to the peer.
//
// The three are interleaved: every round runs one short batch of each, in a
// rotating order. The time shown for each is its median over the rounds, and
// each ratio the median over the rounds of the two times in the same round,
// so that drift of the machine (frequency, other load) divides out; the
// spread beside it is the rounds' interquartile range over that median.
// The batches run back to back with no forced collection between them, so
// that each pays for its own garbage as sustained use does, with the
// allocator's defaults; only between cases is the heap collected (when the
// run has --expose-gc, which the pinned run gives itself), so that no case
// pays for the one before. With --out DIR the results are also written to
// DIR/results.json and DIR/ratio.svg (--out bench rewrites the committed
// ones); --markdown also prints the ratios as a Markdown table.
//
// On Linux the benchmark pins itself to one core: it runs itself again
// under taskset -c CORE, CORE being QXWIRE_BENCH_CORE or else the last core
// this process may run on. QXWIRE_BENCH_CORE=none runs it unpinned.
//
//   node bench/side-by-side.js [--methods code,parse] [--sizes 16,1048576] [--out DIR] [--markdown]
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { isDeepStrictEqual, parseArgs } = require('node:util');

const { modulePath, processLike } = require('../tools/testing');
const { Peer } = require('./peers.js');
const { wasmPath, instantiate: instantiateWasm } = require('../wasm/instance.js');
const { ratioChart, sizeLabel } = require('./chart.js');
const { pinToOneCore, quantile, median } = require('./pinned.js');

const floorPath = path.join(__dirname, 'floor', 'build', 'Release', 'floor.node');

const SIZES = [16, 256, 4 << 10, 64 << 10, 1 << 20, 16 << 20];
// serialize runs on ASCII and on three inputs outside ASCII (a two-byte
// letter, words of several scripts, emoji): serialize-latin and the others
// are serialize on those.
const SIZED_METHODS = ['code', 'marshal', 'parse', 'serialize', 'serialize-latin', 'serialize-mixed', 'serialize-emoji'];
const ALL_METHODS = [...SIZED_METHODS, 'token', 'baseKey'];
const KEY = -123456789;

// A batch lasts about this long; a case gets about CASE_NS of rounds, within
// the round limits. Large inputs therefore run fewer rounds of single calls.
const BATCH_NS = 4e6;
const CASE_NS = 2.5e9;
const MIN_ROUNDS = 11;
const MAX_ROUNDS = 101;

function usage(message) {
  console.error(`side-by-side: ${message}\nusage: node bench/side-by-side.js [--methods m1,m2] [--sizes n1,n2] [--out DIR] [--markdown]`);
  process.exit(2);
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

function options() {
  let values;
  try {
    ({ values } = parseArgs({
      options: { methods: { type: 'string' }, sizes: { type: 'string' }, out: { type: 'string' }, markdown: { type: 'boolean' } },
    }));
  } catch (e) {
    usage(e.message);
  }
  const methods = values.methods ? values.methods.split(',') : ALL_METHODS;
  for (const m of methods) if (!ALL_METHODS.includes(m)) usage(`unknown method ${m}`);
  const sizes = values.sizes ? values.sizes.split(',').map(Number) : SIZES;
  for (const s of sizes) if (!SIZES.includes(s)) usage(`size ${s} is not one of ${SIZES.join(', ')}`);
  // A run of some methods only leaves the full run's files in bench/ alone.
  const out = values.out ? path.resolve(values.out) : null;
  return { methods, sizes, out, markdown: Boolean(values.markdown) };
}

// Deterministic bytes (xorshift32), so that every run sees the same inputs.
function pseudoRandomBytes(size) {
  const bytes = Buffer.allocUnsafe(size);
  let s = 0x2545f491;
  for (let i = 0; i < size; i++) {
    s ^= s << 13;
    s ^= s >>> 17;
    s ^= s << 5;
    bytes[i] = s & 0xff;
  }
  return bytes;
}

const BYTES = pseudoRandomBytes(SIZES[SIZES.length - 1]);
const ASCII = Buffer.from('ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789 .,:;-_');
const asciiText = (length, offset) =>
  Buffer.from(BYTES.subarray(offset, offset + length).map((b) => ASCII[b % ASCII.length])).toString('latin1');
const WIDE = {
  'serialize-latin': ['é'],
  'serialize-mixed': ['Größe ', 'данные ', 'δεδομένα ', '数据 ', 'بيانات ', 'नमस्ते ', 'name '],
  'serialize-emoji': ['😀', '🎉', '👍🏽', '🚀'],
};
// A text of `length` UTF-8 bytes made of the pieces, from the offset-th on;
// ASCII fills what a whole piece would overrun.
function wideText(pieces, length, offset) {
  const turn = [...pieces.slice(offset % pieces.length), ...pieces.slice(0, offset % pieces.length)];
  const round = turn.join('');
  let text = round.repeat(Math.floor(length / Buffer.byteLength(round)));
  for (const piece of turn) if (Buffer.byteLength(text + piece) <= length) text += piece;
  return text + 'x'.repeat(length - Buffer.byteLength(text));
}
// The method that a name of SIZED_METHODS times.
const methodOf = (name) => (WIDE[name] ? 'serialize' : name);

// The arguments of one call of method at size (decoded bytes; for serialize
// the UTF-8 bytes of the three strings together), as clean Base64 where the
// method decodes.
function argumentsFor(method, size, peer) {
  switch (method) {
    case 'code':
      return [BYTES.subarray(0, size).toString('base64')];
    case 'marshal':
      return [BYTES.subarray(0, size).toString('base64'), KEY, true];
    case 'parse':
      return [peer.marshal(BYTES.subarray(0, size - 14).toString('base64'), KEY, true).toString('base64')];
    case 'serialize': {
      const third = Math.floor(size / 3);
      return [asciiText(third, 0), asciiText(third, third), asciiText(size - 2 * third, 2 * third)];
    }
    case 'serialize-latin':
    case 'serialize-mixed':
    case 'serialize-emoji': {
      const third = Math.floor(size / 3);
      return [wideText(WIDE[method], third, 0), wideText(WIDE[method], third, 1), wideText(WIDE[method], size - 2 * third, 2)];
    }
    case 'token':
      return [];
    case 'baseKey':
      return [0];
    default:
      throw new Error(`no arguments for ${method}`);
  }
}

// A loop of n calls of one method on one object. Each contender of each case
// gets a function of its own, so that every call site stays monomorphic.
function makeLoop(method, arity) {
  const args = ['a', 'b', 'c'].slice(0, arity).join(', ');
  // eslint-disable-next-line no-new-func
  return new Function('o', 'a', 'b', 'c', 'n',
    `let last; for (let i = 0; i < n; i++) last = o.${method}(${args}); return last;`);
}

let sink;
function timeBatch(contender, args, n) {
  const start = process.hrtime.bigint();
  sink = contender.loop(contender.target, args[0], args[1], args[2], n);
  return Number(process.hrtime.bigint() - start) / n;
}

// Interquartile range over the median: how far apart the rounds were.
const spread = (values) => (quantile(values, 0.75) - quantile(values, 0.25)) / median(values);

// Calls per batch: doubled until a batch takes a quarter of BATCH_NS, then
// scaled to BATCH_NS by the fastest of the last three batches, so that one
// interrupted batch cannot leave a case timing single cold calls. At least
// three batches are timed: a first call slow enough to fill a batch alone
// (a first compile, a collection) would otherwise settle the count at one
// call, timed cold. One
// more untimed batch of that size finishes the warm-up, so that the
// optimising compiler has seen the peer's code.
function calibrate(contender, args) {
  let n = 1;
  const recent = [timeBatch(contender, args, n)];
  while ((recent.length < 3 || recent[recent.length - 1] * n < BATCH_NS / 4) && n < 1 << 24) {
    n *= 2;
    recent.push(timeBatch(contender, args, n));
  }
  const perCall = Math.min(...recent.slice(-3));
  n = Math.max(1, Math.round(BATCH_NS / perCall));
  timeBatch(contender, args, n);
  return { n, perCall };
}

function measure(contenders, args) {
  const batches = contenders.map((c) => calibrate(c, args));
  const roundNs = batches.reduce((sum, b) => sum + b.n * b.perCall, 0);
  const rounds = Math.min(MAX_ROUNDS, Math.max(MIN_ROUNDS, Math.floor(CASE_NS / roundNs)));
  const samples = contenders.map(() => []);
  for (let r = 0; r < rounds; r++) {
    for (let k = 0; k < contenders.length; k++) {
      const i = (k + r) % contenders.length;
      samples[i].push(timeBatch(contenders[i], args, batches[i].n));
    }
  }
  // A ratio is the median over the rounds of the two contenders' times in
  // the same round: the machine's speed, which drifts over seconds on a
  // shared host, then divides out of each round's ratio.
  const ratio = (i, j) => median(samples[i].map((t, r) => t / samples[j][r]));
  return { rounds, calls: batches.map((b) => b.n), ns: samples.map(median), spread: samples.map(spread), ratio };
}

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
// nothing.
function check(method, args, { module, peer, floor, wasm }) {
  if (method === 'token' || method === 'baseKey') awayFromSecondEdge();
  const expected = module.target[method](...args);
  const actual = peer.target[method](...args);
  if (!isDeepStrictEqual(expected, actual)) {
    throw new Error(`${method}: the peer's result differs from the module's`);
  }
  if (wasm && !isDeepStrictEqual(expected, wasm.target[method](...args))) {
    throw new Error(`${method}: the WebAssembly build's result differs from the module's`);
  }
  const fromFloor = floor.target[method](...args);
  // The floor writes as many bytes of a string as it has UTF-16 units: for
  // the inputs outside ASCII it times less than the whole triple.
  if (shapeOf(fromFloor) !== shapeOf(expected) && !(method === 'serialize' && !/^[\x00-\x7f]*$/.test(args.join('')))) {
    throw new Error(`${method}: the floor returns ${shapeOf(fromFloor)}, the module ${shapeOf(expected)}`);
  }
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

const nsText = (v) => (v >= 1e6 ? `${(v / 1e6).toFixed(2)} ms` : v >= 1e4 ? `${(v / 1e3).toFixed(1)} us` : `${v.toFixed(0)} ns`);
const perByteText = (v) => (v === null ? '-' : v.toFixed(3));

function printTable(cases) {
  const withWasm = cases.some((c) => c.wasmNs !== undefined);
  const head = ['method', 'size', 'module', 'peer', 'mod/peer', 'mod ns/B', 'peer ns/B', 'floor', 'mod/floor',
    ...(withWasm ? ['wasm', 'wasm/mod', 'wasm/peer'] : []), 'spread m/p/f %', 'rounds'];
  const pct = (v) => (100 * v).toFixed(0);
  const rows = cases.map((c) => [
    c.method,
    c.size === null ? '-' : sizeLabel(c.size),
    nsText(c.moduleNs),
    nsText(c.peerNs),
    c.ratioPeer.toFixed(2),
    perByteText(c.moduleNsPerByte),
    perByteText(c.peerNsPerByte),
    nsText(c.floorNs),
    c.ratioFloor.toFixed(2),
    ...(withWasm ? [nsText(c.wasmNs), c.ratioWasmModule.toFixed(2), c.ratioWasmPeer.toFixed(2)] : []),
    `${pct(c.spread.module)}/${pct(c.spread.peer)}/${pct(c.spread.floor)}`,
    String(c.rounds),
  ]);
  const widths = head.map((h, i) => Math.max(h.length, ...rows.map((r) => r[i].length)));
  const line = (r) => r.map((v, i) => (i < 2 ? v.padEnd(widths[i]) : v.padStart(widths[i]))).join('  ');
  console.log(line(head));
  for (const r of rows) console.log(line(r));
}

// Per sized method: the ratios at 16 B and 1 MiB, the largest ratio to the
// floor, and how much the module's and the floor's time per byte vary from
// 64 KiB up (largest over smallest ns/B; 1 means flat).
function summarise(cases) {
  return SIZED_METHODS.map((method) => {
    const rows = cases.filter((c) => c.method === method);
    if (rows.length === 0) return null;
    const at = (size) => rows.find((c) => c.size === size);
    const worst = rows.reduce((a, b) => (b.ratioFloor > a.ratioFloor ? b : a));
    const large = rows.filter((c) => c.size >= 64 << 10);
    const growth = (key) => Math.max(...large.map((c) => c[key])) / Math.min(...large.map((c) => c[key]));
    return {
      method,
      ratioPeer16B: at(16).ratioPeer,
      ratioPeer1MiB: at(1 << 20).ratioPeer,
      worstRatioFloor: worst.ratioFloor,
      worstRatioFloorSize: worst.size,
      nsPerByteGrowth: growth('moduleNsPerByte'),
      floorNsPerByteGrowth: growth('floorNsPerByte'),
      ...(at(16).wasmNs === undefined ? {} : {
        ratioWasmModule16B: at(16).ratioWasmModule,
        ratioWasmModule4KiB: at(4 << 10).ratioWasmModule,
        ratioWasmModule1MiB: at(1 << 20).ratioWasmModule,
      }),
    };
  }).filter(Boolean);
}

function printSummary(summary) {
  console.log('ns/B max/min: largest over smallest time per byte from 64 KiB to 16 MiB');
  const withWasm = summary.some((s) => s.ratioWasmModule16B !== undefined);
  const head = ['method', 'mod/peer 16 B', 'mod/peer 1 MiB', 'worst mod/floor', 'ns/B max/min', 'floor ns/B max/min',
    ...(withWasm ? ['wasm/mod 16 B', 'wasm/mod 4 KiB', 'wasm/mod 1 MiB'] : [])];
  const rows = summary.map((s) => [
    s.method,
    s.ratioPeer16B.toFixed(2),
    s.ratioPeer1MiB.toFixed(2),
    `${s.worstRatioFloor.toFixed(2)} at ${sizeLabel(s.worstRatioFloorSize)}`,
    s.nsPerByteGrowth.toFixed(2),
    s.floorNsPerByteGrowth.toFixed(2),
    ...(withWasm ? [s.ratioWasmModule16B, s.ratioWasmModule4KiB, s.ratioWasmModule1MiB].map((r) => r.toFixed(2)) : []),
  ]);
  const widths = head.map((h, i) => Math.max(h.length, ...rows.map((r) => r[i].length)));
  const line = (r) => r.map((v, i) => (i === 0 ? v.padEnd(widths[i]) : v.padStart(widths[i]))).join('  ');
  console.log(line(head));
  for (const r of rows) console.log(line(r));
}

// The ratios at the sizes the targets name, as a Markdown table.
function printMarkdown(cases) {
  const sizes = [16, 4 << 10, 64 << 10, 1 << 20];
  console.log('| method | ' + sizes.map((z) => `${sizeLabel(z)} mod/peer | ${sizeLabel(z)} mod/floor`).join(' | ') + ' |');
  console.log('|---|' + sizes.map(() => '---|---').join('|') + '|');
  for (const method of [...new Set(cases.map((c) => c.method))]) {
    const rows = cases.filter((c) => c.method === method);
    const cells = rows[0].size === null
      ? sizes.flatMap((z, i) => (i === 0 ? [rows[0].ratioPeer.toFixed(2), rows[0].ratioFloor.toFixed(2)] : ['', '']))
      : sizes.flatMap((z) => {
        const c = rows.find((r) => r.size === z);
        return c ? [c.ratioPeer.toFixed(2), c.ratioFloor.toFixed(2)] : ['', ''];
      });
    console.log(`| ${method} | ${cells.join(' | ')} |`);
  }
}

function main() {
  const core = pinToOneCore(__filename);
  const { methods, sizes, out, markdown } = options();
  const { QXHelper } = require(modulePath);
  let FloorHelper;
  try {
    ({ FloorHelper } = require(floorPath));
  } catch (e) {
    console.error(`side-by-side: cannot load the host-call floor (${e.message}); build it with npm run bench:floor`);
    process.exit(1);
  }
  const proc = processLike();
  const peer = new Peer(proc);
  const targets = { module: new QXHelper(proc), peer, floor: new FloorHelper() };
  if (fs.existsSync(wasmPath)) targets.wasm = new (instantiateWasm().QXHelper)(proc);
  else console.error(`side-by-side: no ${path.relative(process.cwd(), wasmPath)} (npm run build:wasm): no wasm column`);
  const code = describeCode();
  const meta = {
    date: new Date().toISOString(),
    module: path.relative(path.join(__dirname, '..'), modulePath),
    ...code,
    node: process.version,
    v8: process.versions.v8,
    cpu: cpuDescription().model,
    avx512: cpuDescription().avx512,
    avx2: cpuDescription().avx2,
    core,
    cpus: os.cpus().length,
    // Other work on the machine shows here; the ratios, measured side by
    // side, suffer less from it than the absolute times.
    loadAverageAtStart: os.loadavg()[0],
  };
  const vectors = meta.avx512 === null ? '' : meta.avx512 ? ' (AVX-512)' : meta.avx2 ? ' (AVX2, no AVX-512)' : ' (no AVX2)';
  meta.label = `${meta.date.slice(0, 16).replace('T', ' ')} UTC, commit ${code.commit}${code.dirty ? ' (modified)' : ''}, Node ${process.version}, ${meta.cpu}${vectors}, ${core === null ? 'not pinned' : `pinned to core ${core}`}`;
  console.log(`qxwire side by side: ${meta.label}`);
  console.log(`module ${meta.module}; times are medians per call; ns/B per decoded byte (serialize: per string byte)\n`);

  // A short untimed run of every contender first, so that the first case
  // does not time the process's own start-up (compilation, first
  // allocations of the heap).
  for (const [name, target] of Object.entries(targets)) {
    const warm = makeLoop('code', 1);
    const text = BYTES.subarray(0, 4096).toString('base64');
    const until = process.hrtime.bigint() + 300000000n;
    while (process.hrtime.bigint() < until) warm(target, text, undefined, undefined, 100);
    if (name === 'module') sink = undefined;
  }

  const cases = [];
  const plan = methods.flatMap((m) => (SIZED_METHODS.includes(m) ? sizes.map((s) => [m, s]) : [[m, null]]));
  for (const [method, size] of plan) {
    // The garbage of the case before is collected before this one starts,
    // so that no case pays for another's; within a case nothing is forced.
    if (typeof global.gc === 'function') global.gc();
    let args = argumentsFor(method, size, peer);
    const arity = args.length;
    const contenders = Object.fromEntries(
      Object.entries(targets).map(([name, target]) => [name, { target, loop: makeLoop(methodOf(method), arity) }]),
    );
    check(methodOf(method), args, contenders);
    const m = measure([contenders.module, contenders.peer, contenders.floor, ...(contenders.wasm ? [contenders.wasm] : [])], args);
    args = null;
    const [moduleNs, peerNs, floorNs, wasmNs] = m.ns;
    const c = {
      method,
      size,
      moduleNs,
      peerNs,
      floorNs,
      ratioPeer: m.ratio(0, 1),
      ratioFloor: m.ratio(0, 2),
      moduleNsPerByte: size === null ? null : moduleNs / size,
      peerNsPerByte: size === null ? null : peerNs / size,
      floorNsPerByte: size === null ? null : floorNs / size,
      ...(wasmNs === undefined ? {} : {
        wasmNs,
        ratioWasmModule: m.ratio(3, 0),
        ratioWasmPeer: m.ratio(3, 1),
        wasmNsPerByte: size === null ? null : wasmNs / size,
      }),
      rounds: m.rounds,
      callsPerBatch: { module: m.calls[0], peer: m.calls[1], floor: m.calls[2], wasm: m.calls[3] },
      spread: { module: m.spread[0], peer: m.spread[1], floor: m.spread[2], wasm: m.spread[3] },
    };
    cases.push(c);
    process.stderr.write(`  ${method}${size === null ? '' : ` ${sizeLabel(size)}`}: ${m.rounds} rounds\n`);
  }
  sink = undefined;

  printTable(cases);
  // The summary reads every size; a run of some sizes prints the table only.
  const summary = SIZES.every((s) => sizes.includes(s)) ? summarise(cases) : [];
  if (summary.length > 0) {
    console.log('');
    printSummary(summary);
  }
  if (markdown) {
    console.log('');
    printMarkdown(cases);
  }
  meta.loadAverageAtEnd = os.loadavg()[0];
  console.log(`\nload average (1 min): ${meta.loadAverageAtStart.toFixed(1)} at the start, ${meta.loadAverageAtEnd.toFixed(1)} at the end, ${meta.cpus} CPUs`);
  const results = { meta, cases, summary };
  if (out === null) return;
  fs.mkdirSync(out, { recursive: true });
  const written = [path.join(out, 'results.json')];
  fs.writeFileSync(written[0], JSON.stringify(results, null, 2) + '\n');
  if (cases.some((c) => c.size !== null)) {
    written.push(path.join(out, 'ratio.svg'));
    fs.writeFileSync(written[1], ratioChart(results));
  }
  console.log(`\nwrote ${written.map((f) => path.relative(process.cwd(), f)).join(' and ')}`);
}

main();
