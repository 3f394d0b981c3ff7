'use strict';
// The WebAssembly build against the native one, in one process: the same
// bytes for the same inputs (strings with lone surrogates above all, which
// the wasm runtime's own UTF-8 read gets wrong), the same exceptions, its
// memory (small at start, grown as inputs need, a catchable error where an
// input does not fit), what the .wasm file exports, and the package entry's
// choice between the two builds.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { processLike } = require('../../tools/testing');
const { mulberry32 } = require('../js/support');
const { create, wasmPath, PAGE } = require('../../wasm/instance');

const root = path.resolve(__dirname, '..', '..');
const nativePath = path.join(root, 'build', 'Release', 'qxwire.node');
const Native = require(nativePath).QXHelper;
const P = processLike();

// Strings whose UTF-8 bytes are easy to get wrong: lone surrogates at the
// start, middle and end, a high surrogate before another high one, a pair
// in the wrong order, a full pair, the edges of each encoded length, U+0000.
const SURROGATES = [
  '\ud800', '\udc00', '\udbff', '\udfff', 'a\ud800b', 'a\udc00b', '\ud800\ud800', '\udc00\ud800',
  '\ud800\udc00', '\udbff\udfff', '\ud83d\ude00x', 'x\ud83d', '\ude00\ud83d', '\ud83d\ud83d\ude00',
  '\u0000', '\u007f', '\u0080', '\u07ff', '\u0800', '\ud7ff', '\ue000', '\ufffd', '\uffff', 'é', 'x€y', '',
];

// Random strings over units picked to reach every branch of the encoder.
function randomStrings(count, seed) {
  const next = mulberry32(seed);
  const UNITS = [0x41, 0x2f, 0x3d, 0x00, 0x7f, 0x80, 0x7ff, 0x800, 0xd800, 0xdbff, 0xdc00, 0xdfff, 0xfffd, 0xffff];
  return Array.from({ length: count }, () => {
    const length = Math.floor(next() * 40);
    return String.fromCharCode(...Array.from({ length }, () => UNITS[Math.floor(next() * UNITS.length)]));
  });
}

// Characters outside ASCII at every offset of an ASCII run up to 128 units
// and beyond: a lone surrogate, a pair, a two-byte character, a closing lone
// low surrogate.
const RUNS = [0, 1, 15, 16, 17, 31, 32, 33, 110, 111, 112, 113, 125, 126, 127, 128].flatMap((k) => [
  `${'A'.repeat(k)}\ud800${'B'.repeat(20)}`, `${'A'.repeat(k)}\ud83d\ude00${'B'.repeat(17)}`,
  `${'A'.repeat(k)}é${'B'.repeat(k)}\udc00`, `${'A'.repeat(k)}\u0080`,
]);
const STRINGS = [...SURROGATES, ...RUNS, ...randomStrings(300, 16)];
// Base64 texts, clean and dirty, with the surrogates in and after them.
const TEXTS = [
  'YWJj', 'AQIDBAUGBwgJCgsMDQ4P', 'AQIDBAUGBwgJCgsMDQ4PEA==', 'A', 'AB', 'ABC', '', '====', 'YW Jj', 'YWJj\ud800',
  '\ud800YWJj', 'AQIDBAUGBwgJCgsMDQ4P\udc00AAAA', Buffer.alloc(3000, 7).toString('base64'),
  ...STRINGS.map((s) => `AQIDBAUGBwgJCgsMDQ4P${s}QUJD`),
];

function outcome(fn) {
  try {
    const value = fn();
    return { value: Buffer.isBuffer(value) ? `buffer ${value.toString('hex')}` : value };
  } catch (e) {
    return { thrown: `${e.constructor.name}: ${e.message}` };
  }
}

// Every method's outcome for one build, by case name.
function runTable(QXHelper) {
  const h = new QXHelper(P);
  const out = {};
  STRINGS.forEach((s, i) => {
    const t = STRINGS[(i * 7 + 3) % STRINGS.length];
    out[`serialize ${i}`] = outcome(() => h.serialize(s, t, s + t));
  });
  TEXTS.forEach((text, i) => {
    out[`code ${i}`] = outcome(() => h.code(text));
    out[`marshal ${i}`] = outcome(() => h.marshal(text, -i * 99991, i % 2 === 0));
    out[`parse ${i}`] = outcome(() => {
      const r = h.parse(text);
      return Object.entries(r).map(([k, v]) => `${k}=${v.toString('hex')}`).join(' ');
    });
  });
  const wrong = [undefined, null, 5, {}, Symbol('s'), 'x'];
  wrong.forEach((w, i) => {
    out[`bad serialize ${i}`] = outcome(() => h.serialize(w, 'a', 'b'));
    out[`bad code ${i}`] = outcome(() => h.code(w));
    out[`bad marshal ${i}`] = outcome(() => h.marshal(w, w, w));
    out[`bad parse ${i}`] = outcome(() => h.parse(w));
  });
  out['few arguments'] = [outcome(() => h.serialize('a', 'b')), outcome(() => h.parse()), outcome(() => h.baseKey())];
  for (const versions of [{ node: 'x1' }, { chrome: '1e999' }, { napi: '99999999999' }, { node: 10 }, { chrome: '\ud800' }]) {
    out[`construct ${JSON.stringify(versions)}`] = outcome(() => new QXHelper(processLike(versions)).token().length);
  }
  return out;
}

function newWasm(options) {
  return create(options);
}

test('the WebAssembly build gives the native bytes and exceptions for every case of the table', () => {
  const { exports } = newWasm();
  const wasm = runTable(exports.QXHelper);
  const native = runTable(Native);
  assert.equal(Object.keys(wasm).length, Object.keys(native).length);
  for (const key of Object.keys(native)) assert.deepEqual(wasm[key], native[key], key);
  // The lone surrogate really is in the table, as U+FFFD's bytes.
  assert.equal(wasm['serialize 0'].value.slice(7, 21), '00000003efbfbd');
});

// Construction, receivers and wrong arguments: the class and message of
// every exception, as the native build throws them (test/browser runs the
// same table in Chromium).
test('the fidelity table: every construction, receiver and argument case as the native build gives it', async (t) => {
  const { fidelityTable, fidelityForms } = await import(path.join(root, 'test', 'browser', 'fidelity.mjs'));
  const native = fidelityTable(Native);
  const wasm = fidelityTable(newWasm().exports.QXHelper);
  assert.deepEqual(wasm, native);
  const thrown = Object.values(native).filter((o) => /^\w*Error: /.test(o)).length;
  t.diagnostic(`${Object.keys(native).length} rows, ${thrown} of them exceptions, equal on both builds`);
  // The Promise forms' rows, as the package entry gives the forms on each build.
  const { promiseForms } = require('../../lib/promises');
  const nativeForms = await fidelityForms(promiseForms(require(nativePath)));
  assert.deepEqual(await fidelityForms(promiseForms(require('../../wasm/addon'))), nativeForms);
  t.diagnostic(`${Object.keys(nativeForms).length} rows of the Promise forms, equal on both builds`);
});

test('token and baseKey agree with native within one second', () => {
  const W = newWasm().exports.QXHelper;
  for (let attempt = 0; attempt < 5; attempt++) {
    const before = Math.floor(Date.now() / 1000);
    const w = new W(P);
    const n = new Native(P);
    const pair = [w.token(), n.token(), w.baseKey(0), n.baseKey(0)];
    if (Math.floor(Date.now() / 1000) !== before) continue;
    assert.deepEqual(pair[0], pair[1]);
    assert.equal(pair[2], pair[3]);
    return;
  }
  assert.fail('the second changed during every attempt');
});

test('memory starts at 1 MiB and grows with the input', () => {
  const { exports, memory } = newWasm();
  assert.equal(memory.buffer.byteLength, 1 << 20);
  const h = new exports.QXHelper(P);
  const bytes = Buffer.alloc(3 << 20, 0xa5);
  const text = bytes.toString('base64');
  assert.equal(h.code(text), new Native(P).code(text));
  const grown = memory.buffer.byteLength;
  // One byte per character of the text and the allocator's slack: the
  // string is read as UTF-8 straight into the module's memory, with no copy
  // of its UTF-16 units on the way.
  assert.ok(grown >= text.length, `${grown}`);
  assert.ok(grown <= text.length + (1 << 20), `${grown} for ${text.length} characters`);
  // Memory that is there is used again, not grown further.
  for (let i = 0; i < 3; i++) h.marshal(text, i, true);
  assert.ok(memory.buffer.byteLength <= grown + (4 << 20));
});

// An instance that nothing reaches any more is collected with its memory
// by the engine's own garbage collection, inside a loop too: 300 instances,
// each grown by a call on a 4 MB body, in one synchronous loop of a fresh
// process. Kept until the loop ends, as the runtime's weak references kept
// them, they take about 1.7 GB resident.
test('instances made in a loop give their memory back when they are collected', (t) => {
  const LIMIT_MB = 600;
  const script = `const { instantiate } = require(${JSON.stringify(path.join(root, 'wasm', 'instance.js'))});
    const text = Buffer.alloc(4e6, 7).toString('base64');
    let peak = 0;
    for (let i = 0; i < 300; i++) {
      const { QXHelper } = instantiate();
      if (new QXHelper(${JSON.stringify(P)}).code(text) !== ${require('node:zlib').crc32(Buffer.alloc(4e6, 7))}) throw new Error('wrong CRC');
      peak = Math.max(peak, process.memoryUsage().rss);
    }
    console.log(Math.round(peak / 1e6));`;
  const r = spawnSync(process.execPath, ['-e', script], { encoding: 'utf8' });
  assert.equal(r.status, 0, r.stderr);
  const peak = Number(r.stdout);
  t.diagnostic(`peak resident memory ${peak} MB`);
  assert.ok(peak < LIMIT_MB, `peak resident memory ${peak} MB, over ${LIMIT_MB} MB`);
});

test('an input too large for the memory is a catchable Error, and the instance goes on working', () => {
  // 16 MiB of memory: a 20 Mi-character text needs 20 MiB.
  const { exports } = newWasm({ maximumPages: (16 << 20) / PAGE });
  const h = new exports.QXHelper(P);
  const n = new Native(P);
  const large = 'A'.repeat(20 << 20);
  const TOO_LARGE = 'The input is too large for the memory of the WebAssembly build';
  for (let i = 0; i < 20; i++) {
    for (const call of [() => h.code(large), () => h.parse(large), () => h.marshal(large, 1, true),
      () => h.serialize(large, 'a', 'b'), () => h.serialize('a', large, 'b'), () => h.serialize('a', 'b', large)]) {
      assert.throws(call, (e) => e.constructor === Error && e.message === TOO_LARGE);
    }
  }
  // What fits still gives native's answers: 3 Mi characters need 3 MiB.
  const fits = 'QUJD'.repeat(3 << 18);
  assert.equal(h.code(fits), n.code(fits));
  assert.deepEqual(h.marshal(fits, 5, false), n.marshal(fits, 5, false));
  assert.deepEqual(h.serialize('x\ud800', 'é', 'z'), n.serialize('x\ud800', 'é', 'z'));
  assert.deepEqual(h.parse('AQIDBAUGBwgJCgsMDQ4P'), n.parse('AQIDBAUGBwgJCgsMDQ4P'));
});

test('a triple whose sizes sum past 4 GiB is refused with its Error before anything is written', () => {
  // 477218592 units a string: three of them written at three bytes a unit
  // need 2^32 + 35 bytes, which a 32-bit sum wraps to 35. A one-byte
  // character outside ASCII keeps the string at one byte a unit in the
  // engine (the same string three times: 455 MiB in all).
  const { exports, memory } = newWasm();
  const h = new exports.QXHelper(P);
  const t = '\u00e9'.repeat(477218592);
  assert.throws(() => h.serialize(t, t, t),
    (e) => e.constructor === Error && e.message === 'The input is too large for the memory of the WebAssembly build');
  assert.equal(memory.buffer.byteLength, 1 << 20);
  assert.deepEqual(h.serialize('x\ud800', 'é', 'z'), new Native(P).serialize('x\ud800', 'é', 'z'));
});

test('the .wasm file exports only its entry, allocator and table, and imports its memory', () => {
  const module = new WebAssembly.Module(fs.readFileSync(wasmPath));
  const exports = WebAssembly.Module.exports(module).map((e) => `${e.kind} ${e.name}`).sort();
  assert.deepEqual(exports, ['function _initialize', 'function free', 'function malloc',
    'function napi_register_wasm_v1', 'table __indirect_function_table']);
  const imports = WebAssembly.Module.imports(module);
  assert.deepEqual([...new Set(imports.map((i) => i.module))].sort(), ['env', 'napi', 'wasi_snapshot_preview1']);
  assert.ok(imports.some((i) => i.module === 'env' && i.name === 'memory' && i.kind === 'memory'));
  // No threads, so no shared memory and no cross-origin isolation needed.
  assert.ok(!imports.some((i) => i.module === 'wasi'));
});

test('the package entry takes the build QXWIRE_BUILD asks for, says which, and prints nothing else', () => {
  const script = `const q = require(${JSON.stringify(root)});
    const h = new q.QXHelper(${JSON.stringify(P)});
    console.log(JSON.stringify([q.build, h.code('YWJj'), h.serialize('\\ud800', 'a', 'b').toString('hex')]));`;
  const results = {};
  for (const choice of ['native', 'wasm', '']) {
    const r = spawnSync(process.execPath, ['-e', script], { encoding: 'utf8', env: { ...process.env, QXWIRE_BUILD: choice } });
    assert.equal(r.status, 0, r.stderr);
    assert.equal(r.stderr, '', `QXWIRE_BUILD=${choice} printed to stderr`);
    results[choice] = JSON.parse(r.stdout);
  }
  assert.equal(results.native[0], 'native');
  assert.equal(results.wasm[0], 'wasm');
  // With a native binary that loads, that one is taken.
  assert.equal(results[''][0], 'native');
  assert.deepEqual(results.wasm.slice(1), results.native.slice(1));
  const bad = spawnSync(process.execPath, ['-e', script], { encoding: 'utf8', env: { ...process.env, QXWIRE_BUILD: 'other' } });
  assert.notEqual(bad.status, 0);
  assert.match(bad.stderr, /QXWIRE_BUILD must be native or wasm, not "other"/);
});

test('a second build of the same sources gives the same bytes', (t) => {
  const dir = fs.mkdtempSync(path.join(require('node:os').tmpdir(), 'qxwire-wasm-'));
  try {
    const r = spawnSync(process.execPath, [path.join(root, 'tools', 'wasm', 'build.js'), '--out', dir], { encoding: 'utf8' });
    assert.equal(r.status, 0, r.stderr);
    const again = fs.readFileSync(path.join(dir, 'qxwire.wasm'));
    assert.ok(again.equals(fs.readFileSync(wasmPath)), 'the two builds differ');
    t.diagnostic(`${again.length} bytes`);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

test('many loads print no warning, and the class still works in an exit handler', () => {
  const script = `const { instantiate } = require(${JSON.stringify(path.join(root, 'wasm', 'instance.js'))});
    const loads = Array.from({ length: 15 }, () => instantiate());
    process.on('exit', () => console.log(new loads[3].QXHelper(${JSON.stringify(P)}).code('YWJj')));`;
  const r = spawnSync(process.execPath, ['-e', script], { encoding: 'utf8' });
  assert.equal(r.status, 0, r.stderr);
  assert.equal(r.stderr, '');
  assert.equal(r.stdout, '891568578\n');
});

test('the command-line tool runs on the WebAssembly build where no native binary is', () => {
  // The package's files without build/ and prebuilds/, with its runtime
  // dependencies.
  const work = fs.mkdtempSync(path.join(require('node:os').tmpdir(), 'qxwire-cli-wasm-'));
  try {
    for (const file of ['package.json', 'index.js', 'bin/qxwire.js', 'lib/receivers.js', 'lib/internal.js', 'lib/promises.js',
      'lib/load.js', 'lib/offthread.js', 'wasm/instance.js', 'wasm/addon.js', 'wasm/core.js', 'wasm/core.mjs',
      'wasm/forms-worker.js', 'out/wasm/qxwire.wasm']) {
      fs.mkdirSync(path.dirname(path.join(work, file)), { recursive: true });
      fs.copyFileSync(path.join(root, file), path.join(work, file));
    }
    for (const dep of ['node-gyp-build', '@emnapi/core', '@emnapi/runtime', '@emnapi/wasi-threads', '@tybys/wasm-util']) {
      const target = path.join(work, 'node_modules', dep);
      fs.mkdirSync(path.dirname(target), { recursive: true });
      fs.symlinkSync(path.join(root, 'node_modules', dep), target, 'dir');
    }
    const tool = (...args) => spawnSync(process.execPath, [path.join(work, 'bin', 'qxwire.js'), ...args],
      { encoding: 'utf8', env: { ...process.env, QXWIRE_BUILD: '' } });
    for (const [args, out] of [[['code', 'YWJj'], '891568578\n'],
      [['serialize', '\ud800', 'b', 'c'], null], [['marshal', 'YWJj', '--key', '7'], null]]) {
      const r = tool(...args);
      assert.equal(r.status, 0, `${args.join(' ')}: ${r.stderr}`);
      assert.equal(r.stderr, '');
      const native = spawnSync(process.execPath, [path.join(root, 'bin', 'qxwire.js'), ...args],
        { encoding: 'utf8', env: { ...process.env, QXWIRE_BUILD: 'native' } });
      assert.equal(native.status, 0, `native ${args.join(' ')}: ${native.stderr}`);
      assert.equal(r.stdout, out ?? native.stdout, args.join(' '));
    }
    // info names the build that serves and why the native one did not load.
    const info = tool('info', '--json');
    assert.equal(info.status, 0, info.stderr);
    const report = JSON.parse(info.stdout);
    assert.equal(report.build, 'wasm');
    assert.match(report.native.reason, /^No native build was found/);
    assert.deepEqual(report.wasm, { loaded: true, path: path.join(work, 'out', 'wasm', 'qxwire.wasm') });
  } finally {
    fs.rmSync(work, { recursive: true, force: true });
  }
});

test('the install goes on without a native binary only where the WebAssembly build is in the package and compiles', () => {
  const work = fs.mkdtempSync(path.join(require('node:os').tmpdir(), 'qxwire-fallback-'));
  try {
    const script = path.join(work, 'tools', 'install', 'wasm-fallback.js');
    fs.mkdirSync(path.dirname(script), { recursive: true });
    fs.copyFileSync(path.join(root, 'tools', 'install', 'wasm-fallback.js'), script);
    // The loader core it checks the module with and the loader that names
    // the file, as the package carries them.
    for (const f of ['wasm/core.js', 'wasm/core.mjs', 'lib/load.js']) {
      fs.mkdirSync(path.dirname(path.join(work, f)), { recursive: true });
      fs.copyFileSync(path.join(root, f), path.join(work, f));
    }
    const target = path.join(work, 'out', 'wasm', 'qxwire.wasm');
    const run = () => spawnSync(process.execPath, [script], { encoding: 'utf8' });
    let r = run();
    assert.equal(r.status, 1);
    assert.equal(r.stdout, '');
    assert.match(r.stderr, /^qxwire: no native binary for this platform, and the WebAssembly build \(.*qxwire\.wasm\) cannot be read \(ENOENT\); the install fails\n$/);
    fs.mkdirSync(path.dirname(target), { recursive: true });
    // An empty file, a truncated one and one with a damaged header each
    // fail the install with the engine's reason.
    const whole = fs.readFileSync(wasmPath);
    const damaged = Buffer.from(whole);
    damaged[0] = 0x01;
    for (const [label, bytes] of [['empty', Buffer.alloc(0)], ['truncated', whole.subarray(0, whole.length >> 1)], ['damaged', damaged]]) {
      fs.writeFileSync(target, bytes);
      r = run();
      assert.equal(r.status, 1, label);
      assert.match(r.stderr, new RegExp(`^qxwire: no native binary for this platform, and the WebAssembly build \\(.*, ${bytes.length} bytes\\) does not compile: CompileError: .+; the install fails\\n$`), label);
    }
    fs.copyFileSync(wasmPath, target);
    r = run();
    assert.equal(r.status, 0);
    assert.equal(r.stderr, 'qxwire: no native binary for this platform; the WebAssembly build serves instead\n');
  } finally {
    fs.rmSync(work, { recursive: true, force: true });
  }
});

test('built-ins replaced after load change nothing the loaders read', () => {
  // Each replacement answers wrongly where it is called; both entries took
  // theirs at load. (The runtime's own calls, DataView's among them, are
  // the runtime's.)
  const script = `
    const fs = require('node:fs');
    const P = ${JSON.stringify(P)};
    const cases = (h) => [h.code('YWJj'), h.code('QUJD'.repeat(40)), h.serialize('\\ud800é', 'a'.repeat(50), 'z').toString('hex'),
      h.marshal('YWJj', 7, true).toString('hex')];
    (async () => {
      const node = new (require(${JSON.stringify(path.join(root, 'wasm', 'instance.js'))}).instantiate().QXHelper)(P);
      const { init } = await import(${JSON.stringify(path.join(root, 'wasm', 'browser.mjs'))});
      const browser = new (await init({ wasm: fs.readFileSync(${JSON.stringify(wasmPath)}) })).QXHelper(P);
      const before = [cases(node), cases(browser)];
      String.prototype.charCodeAt = () => 65;
      TextEncoder.prototype.encodeInto = () => ({ read: 0, written: 0 });
      Buffer.byteLength = () => 0;
      console.log(JSON.stringify([before, [cases(node), cases(browser)]]));
    })();`;
  const r = spawnSync(process.execPath, ['-e', script], { encoding: 'utf8' });
  assert.equal(r.status, 0, r.stderr);
  const [before, after] = JSON.parse(r.stdout);
  const n = new Native(P);
  const expected = [n.code('YWJj'), n.code('QUJD'.repeat(40)), n.serialize('\ud800é', 'a'.repeat(50), 'z').toString('hex'),
    n.marshal('YWJj', 7, true).toString('hex')];
  assert.deepEqual(before, [expected, expected]);
  assert.deepEqual(after, [expected, expected]);
});
