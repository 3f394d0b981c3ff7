'use strict';
// The package as a user gets it: a clean clone of this checkout released as
// a publisher does (npm ci, then npm run release, which builds the three
// prebuilt binaries and the WebAssembly build and packs), installed into a
// new project with install scripts off and no compiler on the PATH, so only
// the prebuilt binary can serve; then used from a CommonJS and an ESM script.
// Once more as on a platform with no prebuilt binary, where the WebAssembly
// build serves and must give the same results. Before the release, and with
// one of its files missing or stale, packing the clone must stop.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');

const { jobs } = require('../../tools/testing');
const { ARTEFACTS } = require('../../tools/release');
const support = require('./support');

const { npmCli, cleanClone } = support;
const tuple = `${process.platform}-${process.arch}`;

// The environment of the child npm and node: this process's, without what a
// surrounding `npm test` adds, and with a PATH of one folder holding node and
// sh.
const { bareEnv } = support;

// Runs a command that must succeed; returns its standard output (and its
// standard error after it, when `both` is set).
function run(cmd, args, { both = false, ...opts } = {}) {
  const r = spawnSync(cmd, args, { encoding: 'utf8', timeout: 120000, ...opts });
  assert.equal(r.status, 0, `${path.basename(cmd)} ${args.join(' ')} failed: ${r.error || ''}\n${r.stdout}\n${r.stderr}`);
  return both ? r.stdout + r.stderr : r.stdout;
}

// Every method once, with answers worked out by hand; the host key of the
// version strings below is -(20202 + 1200609956 + 9). The token's time and
// random word are checked against the clock read around the calls.
const CALLS = `
const h = new QXHelper({ versions: { node: '20.20.2', chrome: '120.0.6099.56', napi: '9' } });
const hex = (b) => Buffer.from(b).toString('hex');
const before = Math.floor(Date.now() / 1000);
const baseKey = h.baseKey(0);
const token = h.token();
const after = Math.floor(Date.now() / 1000);
const frame = h.marshal('YWJj', 7, true);
const fields = h.parse(frame.toString('base64'));
let error;
try { h.serialize('a'); } catch (e) { error = [e.constructor.name, e.message]; }
Promise.all([qx.codeAsync('YWJj'), qx.marshalAsync('YWJj', 7, true), qx.parseAsync(frame.toString('base64')),
  qx.codeAsync(5).catch((e) => [e.constructor.name, e.message])]).then(([codeAsync, marshalAsync, parseAsync, rejected]) => {
console.log(JSON.stringify({
  loadedFrom,
  // An ESM namespace of a CommonJS module also has 'default' (and, in newer
  // Node, 'module.exports'): the whole exports object.
  names: Object.keys(qx).filter((n) => n !== 'default' && n !== 'module.exports'),
  isClass: typeof QXHelper === 'function' && QXHelper === qx.QXHelper,
  code: h.code('YWJj'),
  frame: hex(frame),
  fields: Object.fromEntries(Object.entries(fields).map(([k, v]) => [k, Buffer.isBuffer(v) && hex(v)])),
  build: qx.build,
  triple: hex(h.serialize('a', 'bc', '')),
  surrogates: hex(h.serialize('\\ud800', 'x\\udc00y', '\\ud83d\\ude00\\ud83d')),
  tokenLength: token.length,
  random: token.readUInt32BE(0),
  hostKey: token.readUInt32BE(4) ^ token.readUInt32BE(0),
  time: (token.readUInt32BE(8) ^ token.readUInt32BE(0)) >>> 0,
  baseKey, before, after, error,
  readToken: qx.readToken(token),
  readTriple: qx.readTriple(h.serialize('a', 'bc', '')),
  verifyFrame: qx.verifyFrame(frame),
  promises: {
    code: codeAsync,
    frame: hex(marshalAsync),
    fields: Object.fromEntries(Object.entries(parseAsync).map(([k, v]) => [k, Buffer.isBuffer(v) && hex(v)])),
    rejected,
  },
}));
});
`;

const CJS = `'use strict';
const path = require('node:path');
const qx = require('qxwire');
const { QXHelper } = qx;
let loadedFrom = null;
try { loadedFrom = require('node-gyp-build').path(path.dirname(require.resolve('qxwire/package.json'))); } catch {}
${CALLS}`;

const ESM = `import { QXHelper, codeAsync, marshalAsync, parseAsync, readToken, readTriple, verifyFrame } from 'qxwire';
import * as qx from 'qxwire';
if (![codeAsync, marshalAsync, parseAsync, readToken, readTriple, verifyFrame].every((f) => typeof f === 'function')) {
  throw new Error('a named import is missing');
}
import { createRequire } from 'node:module';
import path from 'node:path';
const require = createRequire(import.meta.url);
let loadedFrom = null;
try { loadedFrom = require('node-gyp-build').path(path.dirname(require.resolve('qxwire/package.json'))); } catch {}
${CALLS}`;

let work;
let binDir;
let clone;
let packed;
let refused;
let installed;

// Packs the clone; returns npm's status, its standard error and the names of
// the tarballs it left.
function packClone() {
  const dest = fs.mkdtempSync(path.join(work, 'pack-'));
  const r = spawnSync(process.execPath, [npmCli(), 'pack', '--pack-destination', dest],
    { cwd: clone, env: bareEnv(process.env.PATH), encoding: 'utf8', timeout: 120000 });
  const left = fs.readdirSync(dest);
  fs.rmSync(dest, { recursive: true, force: true });
  return { status: r.status, stderr: r.stderr, left };
}

before(() => {
  work = fs.mkdtempSync(path.join(os.tmpdir(), 'qxwire-pack-'));
  binDir = path.join(work, 'bin');
  fs.mkdirSync(binDir);
  fs.symlinkSync(process.execPath, path.join(binDir, 'node'));
  // npm runs install scripts through sh; a shell compiles nothing.
  fs.symlinkSync('/bin/sh', path.join(binDir, 'sh'));

  // The publisher's side, with the compilers on the PATH: a clean clone, its
  // dependencies as the lock file has them (their install scripts are not
  // needed; the release builds the add-on itself), then the release.
  clone = cleanClone(path.join(work, 'clone'));
  const publisher = bareEnv(process.env.PATH);
  installed = run(process.execPath, [npmCli(), 'ci', '--ignore-scripts', '--no-audit', '--no-fund', '--prefer-offline'],
    { cwd: clone, env: publisher, both: true });
  refused = packClone();
  run(process.execPath, [npmCli(), 'run', 'release'], { cwd: clone, env: publisher, timeout: 900000 });
  const tarballs = fs.readdirSync(clone).filter((f) => f.endsWith('.tgz'));
  assert.equal(tarballs.length, 1, `npm run release left ${tarballs}`);
  const filename = path.join(work, tarballs[0]);
  fs.renameSync(path.join(clone, tarballs[0]), filename);
  const files = run('tar', ['-tzf', filename]).split('\n').filter(Boolean).map((f) => ({ path: f.replace(/^package\//, '') }));
  packed = { filename: tarballs[0], size: fs.statSync(filename).size, files };

  const env = bareEnv(binDir);
  const app = path.join(work, 'app');
  fs.mkdirSync(app);
  fs.writeFileSync(path.join(app, 'package.json'), JSON.stringify({ name: 'app', version: '1.0.0', private: true }));
  run(process.execPath, [npmCli(), 'install', '--ignore-scripts', '--no-audit', '--no-fund', '--prefer-offline',
    path.join(work, packed.filename)], { cwd: app, env });
  fs.writeFileSync(path.join(app, 'calls.cjs'), CJS);
  fs.writeFileSync(path.join(app, 'calls.mjs'), ESM);
});

// The one line the packing stops with, from npm's standard error.
function refusal(stderr) {
  const lines = stderr.split('\n').filter((l) => l.startsWith('qxwire:'));
  assert.equal(lines.length, 1, `not one line of ours:\n${stderr}`);
  return lines[0];
}

// npm warns (EBADENGINE) for each package whose engines leave out the
// running Node; on the oldest Node this package supports it must warn about
// none (an engines field that refused this Node would fail the install
// instead).
test('installing the clone\'s dependencies warns about no engine on this Node', () => {
  assert.doesNotMatch(installed, /EBADENGINE|npm warn/i);
});

test('a clone packed without its release builds stops, with one line naming each missing file', () => {
  assert.notEqual(refused.status, 0, 'npm pack succeeded in a clean clone');
  assert.deepEqual(refused.left, [], 'a tarball was left');
  const line = refusal(refused.stderr);
  for (const [file] of ARTEFACTS) assert.ok(line.includes(`${file} is missing`), `${file} not named: ${line}`);
  assert.match(line, /npm run release builds all of them/);
});

test('after the release, a missing, stale or misplaced file stops the packing too, naming that file alone', () => {
  const [linux, arm, win, wasm] = ARTEFACTS.map(([file]) => path.join(clone, file));
  const away = path.join(work, 'away');
  const cases = [
    ['the WebAssembly build removed', () => fs.renameSync(wasm, away), () => fs.renameSync(away, wasm),
      `${ARTEFACTS[3][0]} is missing`],
    // The arm64 binary where the x64 one belongs.
    ['a binary of another architecture', () => { fs.renameSync(linux, away); fs.copyFileSync(arm, linux); },
      () => fs.renameSync(away, linux), `${ARTEFACTS[0][0]} is not the binary its name says`],
    ['a source edited after the build', () => {
      const later = new Date(Date.now() + 60000);
      fs.utimesSync(path.join(clone, 'cppsrc', 'token', 'token.cc'), later, later);
    }, () => {
      const now = new Date();
      fs.utimesSync(path.join(clone, 'cppsrc', 'token', 'token.cc'), now, now);
      for (const file of [linux, arm, win, wasm]) fs.utimesSync(file, now, now);
    }, 'is older than cppsrc/token/token.cc'],
  ];
  assert.equal(packClone().status, 0, 'the released clone does not pack');
  for (const [label, spoil, mend, expected] of cases) {
    spoil();
    let r;
    try { r = packClone(); } finally { mend(); }
    assert.notEqual(r.status, 0, label);
    assert.deepEqual(r.left, [], `${label}: a tarball was left`);
    const line = refusal(r.stderr);
    assert.ok(line.includes(expected), `${label}: ${line}`);
    if (!expected.startsWith('is older')) assert.equal(line.split(';').length, 1, `${label}: more than one file named: ${line}`);
  }
});

after(() => {
  if (work) fs.rmSync(work, { recursive: true, force: true });
});

test('the tarball holds the loader, types, sources and prebuilt binaries, and no build output', (t) => {
  const files = packed.files.map((f) => f.path);
  // docs/ and examples/ ship so that the README's links hold in the
  // installed package.
  for (const needed of ['package.json', 'index.js', 'index.d.ts', 'binding.gyp', 'README.md', 'CHANGELOG.md', 'LICENSE', 'docs/cli.md', 'examples/README.md',
    'lib/internal.js', 'lib/receivers.js', 'bin/qxwire.js',
    'out/wasm/qxwire.wasm', 'wasm/instance.js', 'wasm/addon.js', 'wasm/browser.mjs', 'wasm/browser.d.mts',
    'cppsrc/main/addon.cc', 'cppsrc/main/qxhelper.cc', 'cppsrc/main/exports.map', 'tools/install/check-build.js',
    'tools/install/wasm-fallback.js',
    'tools/setup/debian-packages.txt']) {
    assert.ok(files.includes(needed), `${needed} is missing from the tarball`);
  }
  // The test side's system set-up is never run at install time, so it does
  // not ship.
  for (const unneeded of ['tools/setup/dev-setup.js', 'tools/setup/system-deps.sh']) {
    assert.equal(files.includes(unneeded), false, `${unneeded} is in the tarball`);
  }
  for (const [file] of ARTEFACTS) assert.ok(files.includes(file), `${file} is missing from the tarball`);
  const stray = files.filter((f) => /^(build|build-native|build-bench|test|node_modules|bench)\//.test(f));
  assert.deepEqual(stray, []);
  t.diagnostic(`${packed.filename}: ${packed.size} bytes packed, ${files.length} files`);
});

test('the installed package has no compiler to fall back on and no local build', () => {
  const env = bareEnv(binDir);
  for (const tool of ['cc', 'c++', 'g++', 'make', 'python3']) {
    const r = spawnSync(tool, ['--version'], { env });
    assert.equal(r.error && r.error.code, 'ENOENT', `${tool} is reachable on the test PATH`);
  }
  assert.equal(fs.existsSync(path.join(work, 'app', 'node_modules', 'qxwire', 'build')), false);
});

// The oldest C and C++ runtimes the Linux binaries are made for: glibc 2.28
// and the libstdc++ of GCC 8 (Debian 10, RHEL 8), as Node 20's own binaries.
const NEWEST_ALLOWED = { GLIBC: [2, 28], GLIBCXX: [3, 4, 25], CXXABI: [1, 3, 11] };

test('the Linux prebuilt binary needs no newer C or C++ runtime than glibc 2.28 and GCC 8', (t) => {
  if (process.platform !== 'linux') return t.skip('ELF symbol versions are checked on Linux only');
  const dir = path.join(clone, 'prebuilds', tuple);
  for (const file of fs.readdirSync(dir).filter((f) => f.endsWith('.node'))) {
    const r = spawnSync('objdump', ['-T', path.join(dir, file)], { encoding: 'utf8' });
    if (r.error) return t.skip(`objdump is not available: ${r.error.message}`);
    assert.equal(r.status, 0, r.stderr);
    const needed = [...new Set(r.stdout.match(/\b(GLIBC|GLIBCXX|CXXABI)_[0-9.]+/g) || [])];
    t.diagnostic(`${file} needs ${needed.sort().join(' ')}`);
    for (const version of needed) {
      const [lib, numbers] = version.split('_');
      const have = numbers.split('.').map(Number);
      const limit = NEWEST_ALLOWED[lib];
      const newer = limit.findIndex((n, i) => (have[i] || 0) !== n);
      assert.ok(newer === -1 || (have[newer] || 0) < limit[newer], `${file} needs ${version}`);
    }
    const elf = spawnSync('readelf', ['-d', path.join(dir, file)], { encoding: 'utf8' });
    if (elf.error) return t.skip(`readelf is not available: ${elf.error.message}`);
    // Only the C++ runtime, libc and the loader: nothing a user's system may lack.
    const libs = [...elf.stdout.matchAll(/\(NEEDED\).*\[([^\]]+)\]/g)].map((m) => m[1]).sort();
    t.diagnostic(`${file} links ${libs.join(' ')}`);
    assert.match(libs.join(' '), /^ld-linux-[\w-]+\.so\.\d libc\.so\.6 libstdc\+\+\.so\.6$/, `${file} links ${libs.join(' ')}`);
  }
});

const expected = {
  names: ['QXHelper', 'build', 'codeAsync', 'marshalAsync', 'parseAsync', 'readToken', 'readTriple', 'verifyFrame'],
  isClass: true,
  code: 891568578,
  frame: '01352441c2000000000000000767616263',
  fields: { crc: '352441c2', key: '0000000000000007', compressed: '67', body: '616263' },
  triple: '000000026263000000016100000000',
  // U+FFFD for each lone surrogate, the pair as its four bytes.
  surrogates: '0000000578efbfbd7900000003efbfbd00000007f09f9880efbfbd',
  tokenLength: 12,
  hostKey: -1200630167,
  error: ['TypeError', 'Wrong number of arguments'],
  promises: {
    code: 891568578,
    frame: '01352441c2000000000000000767616263',
    fields: { crc: '352441c2', key: '0000000000000007', compressed: '67', body: '616263' },
    rejected: ['TypeError', 'A string was expected'],
  },
};

test('with install scripts allowed the install takes the prebuilt binary and compiles nothing', () => {
  // node-gyp-build must load the prebuilt binary instead of checking for and
  // starting a compiler (which, with none on the PATH, would fail the
  // install).
  const app = path.join(work, 'scripted');
  fs.mkdirSync(app);
  fs.writeFileSync(path.join(app, 'package.json'), JSON.stringify({ name: 'scripted', version: '1.0.0', private: true }));
  const out = run(process.execPath, [npmCli(), 'install', '--foreground-scripts', '--no-audit', '--no-fund',
    '--prefer-offline', path.join(work, packed.filename)], { cwd: app, env: bareEnv(binDir), both: true });
  assert.match(out, /node-gyp-build/, 'the install script did not run');
  assert.doesNotMatch(out, /dev-setup:|system-deps:|qxwire: no prebuilt binary|gyp info/);
  assert.equal(fs.existsSync(path.join(app, 'node_modules', 'qxwire', 'build')), false);
  fs.writeFileSync(path.join(app, 'calls.cjs'), CJS);
  const result = JSON.parse(run(process.execPath, ['calls.cjs'], { cwd: app, env: bareEnv(binDir) }));
  assert.equal(result.code, expected.code);
});

test('the command-line tool is installed and runs on the prebuilt binary', () => {
  const app = path.join(work, 'app');
  const tool = path.join(app, 'node_modules', '.bin', 'qxwire');
  assert.ok(fs.existsSync(tool), 'node_modules/.bin/qxwire is missing');
  assert.equal(run(process.execPath, [tool, 'code', 'YWJj'], { cwd: app, env: bareEnv(binDir) }), '891568578\n');
});

// The prebuilt binary is looked up by name (no local build here): with
// String.prototype.slice deleted or replaced before loading, the package must
// still take it, and leave the property as the script made it.
test('with String.prototype.slice deleted or replaced before loading, the prebuilt binary still serves', () => {
  const app = path.join(work, 'app');
  for (const [label, before, after] of [
    ['deleted', 'delete String.prototype.slice;', "typeof String.prototype.slice === 'undefined'"],
    ['replaced', "String.prototype.slice = () => 'QUJD';", "'abc'.slice(0, 1) === 'QUJD'"],
  ]) {
    const script = `${before} const qx = require('qxwire');
      const h = new qx.QXHelper({ versions: { node: '20.0.0', chrome: '120.0.6099.109', napi: '9' } });
      console.log(JSON.stringify({ build: qx.build, code: h.code('YWJj'), kept: ${after} }));`;
    const out = JSON.parse(run(process.execPath, ['-e', script], { cwd: app, env: bareEnv(binDir) }));
    assert.deepEqual(out, { build: 'native', code: 891568578, kept: true }, label);
  }
});

for (const [kind, file] of [['CommonJS', 'calls.cjs'], ['ESM', 'calls.mjs']]) {
  test(`every method works from ${kind} through the prebuilt binary`, () => {
    const app = path.join(work, 'app');
    const out = JSON.parse(run(process.execPath, [file], { cwd: app, env: bareEnv(binDir) }));
    const prebuilds = fs.realpathSync(path.join(app, 'node_modules', 'qxwire', 'prebuilds', tuple));
    assert.equal(path.dirname(fs.realpathSync(out.loadedFrom)), prebuilds);
    assert.equal(out.build, 'native');
    for (const [key, value] of Object.entries(expected)) {
      assert.deepEqual(out[key], value, key);
    }
    assert.ok(out.time >= (out.before >>> 0) && out.time <= (out.after >>> 0), `token time ${out.time}`);
    assert.ok(out.random >= 0 && out.random <= 32767);
    if (out.before === out.after) assert.equal(out.baseKey, out.random, 'both drawn first after seeding with one second');
    assert.deepEqual(out.readToken, { random: out.random, hostKey: expected.hostKey, time: out.time, consistent: true });
    assert.deepEqual(out.readTriple, ['a', 'bc', '']);
    assert.deepEqual(out.verifyFrame, { ok: true, crc: 891568578, computed: 891568578, key: 7, keyHigh: 0, compressed: true, version: 1 });
  });
}

// node-gyp-build looks for prebuilds/<npm_config_platform>-<arch>: with a
// platform the package has no binary for (and no compiler, and no local
// build), the entry must fall back to the WebAssembly build, silently.
for (const [kind, file] of [['CommonJS', 'calls.cjs'], ['ESM', 'calls.mjs']]) {
  test(`on a platform without a prebuilt binary the WebAssembly build serves ${kind} with native's results`, () => {
    const app = path.join(work, 'app');
    const env = bareEnv(binDir);
    const native = JSON.parse(run(process.execPath, [file], { cwd: app, env }));
    const r = spawnSync(process.execPath, [file], { cwd: app, env: { ...env, npm_config_platform: 'freebsd' }, encoding: 'utf8' });
    assert.equal(r.status, 0, r.stderr);
    assert.equal(r.stderr, '', 'the fallback printed something');
    const wasm = JSON.parse(r.stdout);
    assert.equal(wasm.build, 'wasm');
    assert.equal(wasm.loadedFrom, null);
    for (const key of Object.keys(expected)) {
      if (key !== 'build') assert.deepEqual(wasm[key], native[key], key);
    }
    assert.equal(wasm.hostKey, expected.hostKey);
    assert.deepEqual(wasm.verifyFrame, native.verifyFrame);
    assert.ok(wasm.random >= 0 && wasm.random <= 32767);
  });
}

// Which binary the package's loader takes for a given libc, and which native
// files require('qxwire') loaded. LIBC is the loader's own override of its
// libc detection, as on a musl system.
const PICK = `
const path = require('node:path');
const dir = path.dirname(require.resolve('qxwire/package.json'));
let chosen;
let loadError;
try { chosen = require('node-gyp-build').path(dir); } catch (e) { chosen = null; }
try { require('qxwire'); } catch (e) { loadError = e.message; }
const loaded = Object.keys(require.cache).filter((f) => f.endsWith('.node'));
console.log(JSON.stringify({ chosen, loaded, loadError }));
`;

test('the Linux prebuilt binaries carry their libc, and the loader on musl does not take the glibc one', (t) => {
  if (process.platform !== 'linux') return t.skip('the libc tag is for Linux binaries');
  const untagged = packed.files.map((f) => f.path)
    .filter((f) => /^prebuilds\/linux-[^/]+\/[^/]+\.node$/.test(f))
    .filter((f) => !path.basename(f).split('.').some((tag) => tag === 'glibc' || tag === 'musl'));
  assert.deepEqual(untagged, [], 'a Linux binary without a libc tag is taken on musl too');

  const app = path.join(work, 'app');
  fs.writeFileSync(path.join(app, 'pick.cjs'), PICK);
  const prebuilds = fs.realpathSync(path.join(app, 'node_modules', 'qxwire', 'prebuilds', tuple));
  for (const libc of ['glibc', 'musl']) {
    const got = JSON.parse(run(process.execPath, ['pick.cjs'], { cwd: app, env: { ...bareEnv(binDir), LIBC: libc } }));
    const fromPrebuilds = got.loaded.filter((f) => fs.realpathSync(f).startsWith(prebuilds + path.sep));
    if (libc === 'glibc') {
      assert.ok(got.chosen && path.basename(got.chosen).split('.').includes('glibc'), `${libc}: chose ${got.chosen}`);
      assert.equal(got.loadError, undefined);
      assert.deepEqual(fromPrebuilds, [fs.realpathSync(got.chosen)]);
    } else {
      assert.equal(got.chosen, null, `${libc}: the loader chose ${got.chosen}`);
      assert.deepEqual(fromPrebuilds, [], `${libc}: loaded a prebuilt binary`);
      if (got.loadError) assert.match(got.loadError, /No native build was found for .*libc=musl/);
    }
  }
});

// The two ways to a build from source in the installed package, each with
// the compilers on the PATH and without QXWIRE_WERROR (which CI sets to make
// warnings errors), as a user's: asked for in the package's own folder after
// an install without scripts; and, where no prebuilt binary fits (a musl
// system, through the loader's LIBC override), by the install script itself,
// which the project allows to run (allowScripts; a tarball is named by its
// file: address there). The loader then takes the local build over the
// prebuilt binaries.
const FROM_SOURCE = [
  { name: 'asked for: npm explore qxwire -- npm run build', app: 'explored', libc: undefined, allowScripts: false,
    install: ['--ignore-scripts'], rebuild: ['explore', 'qxwire', '--', 'npm', 'run', 'build'] },
  { name: 'no prebuilt binary fits (musl): the install script compiles', app: 'musl', libc: 'musl', allowScripts: true,
    install: ['--foreground-scripts'], rebuild: null },
];

for (const c of FROM_SOURCE) {
  test(`a build from source in the installed package, ${c.name}, without npm warnings or -Werror`, (t) => {
    if (c.libc && process.platform !== 'linux') return t.skip('the libc tag is for Linux binaries');
    const app = path.join(work, c.app);
    fs.mkdirSync(app);
    const tarball = path.join(work, packed.filename);
    fs.writeFileSync(path.join(app, 'package.json'), JSON.stringify({ name: c.app, version: '1.0.0', private: true,
      ...(c.allowScripts && { allowScripts: { [`file:${tarball}`]: true } }) }));
    const env = { ...bareEnv(binDir), PATH: `${binDir}${path.delimiter}${process.env.PATH}`, JOBS: String(jobs()) };
    delete env.QXWIRE_WERROR;
    if (c.libc) env.LIBC = c.libc;
    const npm = (args) => run(process.execPath, [npmCli(), ...args], { cwd: app, env, both: true, timeout: 600000 });
    let out = npm(['install', ...c.install, '--no-audit', '--no-fund', '--prefer-offline', tarball]);
    if (c.rebuild) out += npm(c.rebuild);
    assert.match(out, /gyp info ok/, 'node-gyp did not build');
    assert.doesNotMatch(out, /npm warn/i);
    const buildDir = path.join(app, 'node_modules', 'qxwire', 'build');
    const built = path.join(buildDir, 'Release', 'qxwire.node');
    assert.ok(fs.existsSync(built), 'no build/Release/qxwire.node');
    const makefiles = fs.readdirSync(buildDir).filter((f) => f.endsWith('.target.mk'));
    assert.ok(makefiles.length >= 2, `target makefiles: ${makefiles}`);
    for (const f of makefiles) {
      assert.doesNotMatch(fs.readFileSync(path.join(buildDir, f), 'utf8'), /-Werror/, `${f}: a warning would fail the build`);
    }
    fs.writeFileSync(path.join(app, 'calls.cjs'), CJS);
    const result = JSON.parse(run(process.execPath, ['calls.cjs'], { cwd: app, env: { ...bareEnv(binDir), LIBC: c.libc } }));
    assert.equal(fs.realpathSync(result.loadedFrom), fs.realpathSync(built));
    for (const key of ['code', 'frame', 'triple', 'hostKey', 'error']) assert.deepEqual(result[key], expected[key], key);
  });
}

test('with install scripts allowed, no binary for the platform and no compiler, the install goes on with the WebAssembly build', (t) => {
  if (process.platform !== 'linux') return t.skip('the loader\'s libc override is for Linux');
  // musl, through the loader's LIBC override: no prebuilt binary fits, and
  // the PATH holds node and sh only, so nothing can be compiled.
  const app = path.join(work, 'no-compiler');
  fs.mkdirSync(app);
  const tarball = path.join(work, packed.filename);
  fs.writeFileSync(path.join(app, 'package.json'), JSON.stringify({ name: 'no-compiler', version: '1.0.0', private: true,
    allowScripts: { [`file:${tarball}`]: true } }));
  const env = { ...bareEnv(binDir), LIBC: 'musl' };
  const out = run(process.execPath, [npmCli(), 'install', '--foreground-scripts', '--no-audit', '--no-fund', '--prefer-offline',
    tarball], { cwd: app, env, both: true });
  assert.match(out, /no prebuilt binary fits, and compiling the add-on needs/);
  assert.match(out, /the WebAssembly build serves instead/);
  assert.equal(fs.existsSync(path.join(app, 'node_modules', 'qxwire', 'build')), false);
  fs.writeFileSync(path.join(app, 'calls.cjs'), CJS);
  const result = JSON.parse(run(process.execPath, ['calls.cjs'], { cwd: app, env }));
  assert.equal(result.build, 'wasm');
  for (const key of ['code', 'frame', 'fields', 'triple', 'surrogates', 'hostKey', 'error']) {
    assert.deepEqual(result[key], expected[key], key);
  }
});
