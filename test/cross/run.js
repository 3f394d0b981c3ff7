'use strict';
// Proves the cross-built binaries by running them in the Node of their own
// platform, from the npm registry (installed into the cache folder of
// tools/cross/common.js):
//
//   win32-x64    the JavaScript suite under Wine, in node.exe and again in a
//                copy of it named MyApp.exe, as an Electron application's
//                executable is named; then the module linked without its
//                delay-load hook must fail to load in MyApp.exe (and load in
//                node.exe), which shows that the hook is what binds it.
//   linux-arm64  the JavaScript suite under qemu-user, children started
//                through the same emulator; the GoogleTest suite of the
//                plain-C++ core, cross-compiled and run under qemu-user.
//   package      the packed tarball, installed into a new project with install
//                scripts off, loads its prebuilt binary through the package's
//                loader in each of those hosts.
//
// Node under Wine cannot write to a pipe, so every suite reports to a file,
// which is read back. Run tools/cross/build.js (npm run build:cross) first.
// Usage: node test/cross/run.js [win32-x64] [linux-arm64] [native-arm64] [package]   (npm run test:cross)
const fs = require('node:fs');
const path = require('node:path');
const { spawn, spawnSync } = require('node:child_process');
const { root, cache, PLATFORMS, WINE, WINESERVER, hostNode, jobs } = require('../../tools/cross/common');
const { npmCommand, run } = require('../../tools/run');
const { inspect, describe } = require('../../tools/cross/build');

const SUITE_TIMEOUT_MS = 10 * 60 * 1000;
// The suite's load tests run shorter here, where threads and process starts
// cost many times what they cost natively; each still runs, and a value set
// in the environment wins.
const LIGHTER = { QXWIRE_STRESS_ROUNDS: '10', QXWIRE_ARGUMENT_CALLS: '5000' };
const QEMU = ['qemu-aarch64', '-L', PLATFORMS['linux-arm64'].sysroot];
const RENAMED_HOST = 'MyApp.exe';

function testFiles() {
  const dir = path.join(root, 'test', 'js');
  return fs.readdirSync(dir).filter((f) => f.endsWith('.test.js')).sort().map((f) => path.join('test', 'js', f));
}

function prebuilt(tuple) {
  const file = path.join(root, 'prebuilds', tuple, PLATFORMS[tuple].prebuilt);
  if (!fs.existsSync(file)) throw new Error(`${path.relative(root, file)} is missing: run npm run build:cross first`);
  return file;
}

// Runs a command with its standard output and error going to one file, and
// resolves to the exit status and what it wrote.
async function runToFile(cmd, args, env, outFile) {
  const fd = fs.openSync(outFile, 'w');
  try {
    const status = await new Promise((resolve, reject) => {
      const child = spawn(cmd, args, { cwd: root, env, stdio: ['ignore', fd, fd], timeout: SUITE_TIMEOUT_MS });
      child.on('error', (e) => reject(new Error(`${cmd}: ${e.message}`)));
      child.on('close', (code, signal) => resolve(code ?? signal));
    });
    return { status, output: fs.readFileSync(outFile, 'utf8') };
  } finally {
    fs.closeSync(fd);
  }
}

// The counts of a TAP report of node's test runner, and every skipped test
// with its reason.
function tapSummary(output) {
  const count = (name) => Number(new RegExp(`^# ${name} (\\d+)$`, 'm').exec(output)?.[1] ?? NaN);
  const skips = [...output.matchAll(/^\s*ok \d+ - (.*?) # SKIP ?(.*)$/gm)].map((m) => `${m[1]}: ${m[2] || 'no reason'}`);
  return { tests: count('tests'), pass: count('pass'), fail: count('fail'), cancelled: count('cancelled'),
    skipped: count('skipped'), todo: count('todo'), skips };
}

// The environment of a suite run: the module under test, the lighter load
// settings, and QXWIRE_PREBUILD, through which the package's loader (used by
// the command-line tool) finds the same binary in a folder that holds only
// it, in its prebuilds/ place.
function suiteEnv(tuple, extra) {
  const loaderRoot = path.join(reportDir(), `loader-${tuple}`);
  fs.rmSync(loaderRoot, { recursive: true, force: true });
  fs.mkdirSync(path.join(loaderRoot, 'prebuilds', tuple), { recursive: true });
  fs.copyFileSync(prebuilt(tuple), path.join(loaderRoot, 'prebuilds', tuple, PLATFORMS[tuple].prebuilt));
  const env = { ...LIGHTER, ...process.env, QXWIRE_TEST_MODULE: prebuilt(tuple), QXWIRE_PREBUILD: loaderRoot,
    QXWIRE_CROSS_RUN: tuple, ...extra };
  for (const name of ['QXWIRE_TEST_NODE_PREFIX', 'NODE_TEST_CONTEXT', 'NODE_OPTIONS']) {
    if (!(name in extra)) delete env[name];
  }
  return env;
}

// Runs the JavaScript suite in one host; fails unless every test passed or
// was skipped with a reason.
async function runSuite(label, cmd, leadingArgs, env, outFile) {
  console.log(`# ${label}: stress rounds ${env.QXWIRE_STRESS_ROUNDS}, generated-argument calls ${env.QXWIRE_ARGUMENT_CALLS}`);
  const args = [...leadingArgs, '--test', '--experimental-test-isolation=none', '--test-reporter=tap', ...testFiles()];
  const started = Date.now();
  const { status, output } = await runToFile(cmd, args, env, outFile);
  const s = tapSummary(output);
  const seconds = ((Date.now() - started) / 1000).toFixed(1);
  console.log(`# ${label}: ${s.tests} tests, ${s.pass} passed, ${s.fail} failed, ${s.cancelled} cancelled, ` +
    `${s.skipped} skipped (${seconds} s; report ${path.relative(root, outFile)})`);
  for (const skip of s.skips) console.log(`#   skipped: ${skip}`);
  if (status !== 0 || !(s.tests > 0) || s.fail !== 0 || s.cancelled !== 0 || s.pass + s.skipped + s.todo !== s.tests) {
    process.stdout.write(output.split('\n').filter((l) => !/^\s+(duration_ms|type):/.test(l)).join('\n'));
    throw new Error(`${label}: the suite failed (exit status ${status})`);
  }
  return s;
}

function reportDir() {
  const dir = path.join(root, 'out', 'cross-reports');
  fs.mkdirSync(dir, { recursive: true });
  return dir;
}

// A few lines that load a module and call it, printing what they got.
const LOAD = (modulePath) => `
  const { QXHelper } = require(${JSON.stringify(modulePath)});
  const h = new QXHelper({ versions: { node: '20.20.2', chrome: '120.0.6099.56', napi: '9' } });
  console.log('loaded:', h.code('YWJj'), h.marshal('YWJj', 7, true).toString('hex'));
`;

// A copy of Windows Node under another name, in a folder of its own: no
// node.exe beside it or on the search path for the loader to find instead.
function renamedHost(nodeExe) {
  const dir = path.join(cache, 'renamed-host');
  fs.mkdirSync(dir, { recursive: true });
  const renamed = path.join(dir, RENAMED_HOST);
  fs.copyFileSync(nodeExe, renamed);
  return renamed;
}

async function testWindows() {
  const tuple = 'win32-x64';
  const module = prebuilt(tuple);
  const noHook = path.join(root, 'out', 'cross', tuple, 'qxwire-nohook.node');
  if (!fs.existsSync(noHook)) throw new Error(`${path.relative(root, noHook)} is missing: run npm run build:cross first`);
  const { exe: nodeExe, version } = hostNode(tuple);
  console.log(`# ${tuple}: Node ${version} (${path.relative(cache, nodeExe)}) under ${WINE}; ${describe(inspect(tuple, module))}`);

  const renamed = renamedHost(nodeExe);

  const env = suiteEnv(tuple, { WINEPREFIX: path.join(cache, 'wine'), WINEDEBUG: '-all',
    WINEDLLOVERRIDES: 'mscoree,mshtml=', NODE_SKIP_PLATFORM_CHECK: '1' });
  const reports = reportDir();
  try {
    const results = [];
    for (const host of [nodeExe, renamed]) {
      const name = path.basename(host);
      results.push(await runSuite(`${tuple} in ${name}`, WINE, [host], env, path.join(reports, `${tuple}-${name}.tap`)));
    }

    // The same objects linked without the hook: node.exe loads it (the
    // default binding finds node.exe by name), the renamed host must not.
    const load = (host, file) => runToFile(WINE, [host, '-e', LOAD(file)], env,
      path.join(reports, `${tuple}-${path.basename(host)}-${path.basename(file)}.txt`));
    const control = await load(nodeExe, noHook);
    if (control.status !== 0 || !/^loaded: 891568578 /m.test(control.output)) {
      throw new Error(`${tuple}: the module without the hook does not load even in node.exe:\n${control.output}`);
    }
    const withHook = await load(renamed, module);
    if (withHook.status !== 0 || !/^loaded: 891568578 /m.test(withHook.output)) {
      throw new Error(`${tuple}: the module does not load in ${RENAMED_HOST}:\n${withHook.output}`);
    }
    const without = await load(renamed, noHook);
    const error = /^Error: (.*)$/m.exec(without.output)?.[1];
    if (without.status === 0 || /^loaded:/m.test(without.output)) {
      throw new Error(`${tuple}: the module without the hook loaded in ${RENAMED_HOST}, so the test cannot tell the hook works`);
    }
    console.log(`# ${tuple}: without the hook: loads in node.exe; in ${RENAMED_HOST} fails with exit status ` +
      `${without.status}: ${error || without.output.trim().split('\n').slice(0, 3).join(' / ')}`);
    return results;
  } finally {
    // Ends this prefix's Wine server, which would otherwise linger.
    spawnSync(WINESERVER, ['-k'], { env, stdio: 'ignore' });
  }
}

async function testArm64() {
  const tuple = 'linux-arm64';
  const module = prebuilt(tuple);
  const { exe, version } = hostNode(tuple);
  console.log(`# ${tuple}: Node ${version} (${path.relative(cache, exe)}) under ${QEMU.join(' ')}; ` +
    `${describe(inspect(tuple, module))}`);
  const env = suiteEnv(tuple, { QXWIRE_TEST_NODE_PREFIX: QEMU.join(' ') });
  return [await runSuite(`${tuple} in node`, QEMU[0], [...QEMU.slice(1), exe], env,
    path.join(reportDir(), `${tuple}.tap`))];
}

// GoogleTest for aarch64, built once from Debian's sources of it into the
// cache, for the native suite to link.
function arm64GoogleTest() {
  const prefix = path.join(cache, 'googletest-aarch64');
  const config = path.join(prefix, 'lib', 'cmake', 'GTest', 'GTestConfig.cmake');
  if (fs.existsSync(config)) return prefix;
  const source = '/usr/src/googletest';
  if (!fs.existsSync(path.join(source, 'CMakeLists.txt'))) throw new Error(`${source} is missing (Debian package googletest)`);
  const build = path.join(cache, 'googletest-aarch64-build');
  fs.rmSync(build, { recursive: true, force: true });
  console.log(`# building GoogleTest for aarch64 from ${source} into ${prefix}`);
  run('cmake', ['-S', source, '-B', build, '-DCMAKE_BUILD_TYPE=Release', '-DBUILD_GMOCK=OFF',
    `-DCMAKE_CXX_COMPILER=${PLATFORMS['linux-arm64'].cxx}`, '-DCMAKE_SYSTEM_NAME=Linux', '-DCMAKE_SYSTEM_PROCESSOR=aarch64',
    `-DCMAKE_INSTALL_PREFIX=${prefix}`]);
  run('cmake', ['--build', build, `-j${jobs()}`]);
  run('cmake', ['--install', build]);
  fs.rmSync(build, { recursive: true, force: true });
  return prefix;
}

// The native suite of the plain-C++ core (CMakeLists.txt), compiled for
// aarch64 and run under qemu-user, test discovery included.
async function testNativeArm64() {
  const gtest = arm64GoogleTest();
  const build = path.join(root, 'out', 'native-arm64');
  run('cmake', ['-S', root, '-B', build, '-DCMAKE_BUILD_TYPE=RelWithDebInfo', '-DQXWIRE_WERROR=ON',
    `-DCMAKE_CXX_COMPILER=${PLATFORMS['linux-arm64'].cxx}`, '-DCMAKE_SYSTEM_NAME=Linux', '-DCMAKE_SYSTEM_PROCESSOR=aarch64',
    `-DCMAKE_PREFIX_PATH=${gtest}`, `-DCMAKE_CROSSCOMPILING_EMULATOR=${QEMU.join(';')}`]);
  run('cmake', ['--build', build, `-j${jobs()}`]);
  const binary = path.join(build, 'qxwire_native_tests');
  const machine = /Machine:\s+(.+)/.exec(run(PLATFORMS['linux-arm64'].tool('readelf'), ['-h', binary]))?.[1].trim();
  if (machine !== 'AArch64') throw new Error(`${binary} is built for ${machine}, not AArch64`);
  const r = await runToFile('ctest', ['--test-dir', build, '--output-on-failure', `-j${jobs()}`], process.env,
    path.join(reportDir(), 'native-arm64.txt'));
  const summary = /^\d+% tests passed, \d+ tests failed out of \d+$/m.exec(r.output)?.[0];
  if (r.status !== 0 || !summary) {
    process.stdout.write(r.output);
    throw new Error('native-arm64: the GoogleTest suite failed under qemu-aarch64');
  }
  const skipped = /^The following tests did not run:[\s\S]*?(?=\n\n|$)/m.exec(r.output)?.[0];
  console.log(`# native-arm64: GoogleTest under ${QEMU[0]}: ${summary}`);
  if (skipped) console.log(skipped.split('\n').map((l) => `#   ${l.trim()}`).join('\n'));
  const [failed, total] = /(\d+) tests failed out of (\d+)$/.exec(summary).slice(1).map(Number);
  const notRun = skipped ? skipped.split('\n').length - 1 : 0;
  return [{ pass: total - failed - notRun, fail: failed, skipped: notRun }];
}

// What an application's code sees of the installed package: where the loader
// says the binary is, the native files that require() loaded, and one call.
const PACKAGE_CHECK = `
  const path = require('node:path');
  const { QXHelper } = require('qxwire');
  const chosen = require('node-gyp-build').path(path.dirname(require.resolve('qxwire/package.json')));
  const loaded = Object.keys(require.cache).filter((f) => f.endsWith('.node'));
  const h = new QXHelper({ versions: { node: '20.20.2', chrome: '120.0.6099.56', napi: '9' } });
  console.log('package: ' + JSON.stringify({ chosen, loaded, code: h.code('YWJj') }));
`;

// The packed tarball, installed into a new project with install scripts off,
// loads its prebuilt binary through the package's loader in each host.
async function testPackage() {
  const work = path.join(reportDir(), 'package');
  fs.rmSync(work, { recursive: true, force: true });
  const app = path.join(work, 'app');
  fs.mkdirSync(app, { recursive: true });
  const [npm, npmArgs] = npmCommand();
  const packed = JSON.parse(run(npm, [...npmArgs, 'pack', '--json', '--pack-destination', work], { cwd: root })
    .replace(/^[^[]*/, ''))[0];
  const files = new Set(packed.files.map((f) => f.path));
  // The cross-built binaries and the one npm run build:prebuild makes here.
  const expected = [...Object.entries(PLATFORMS).map(([tuple, p]) => `prebuilds/${tuple}/${p.prebuilt}`),
    `prebuilds/${process.platform}-${process.arch}/node.napi.glibc.node`];
  const missing = expected.filter((f) => !files.has(f));
  if (missing.length) throw new Error(`package: the tarball lacks ${missing.join(', ')}`);
  console.log(`# package: ${packed.filename} carries ${[...files].filter((f) => f.startsWith('prebuilds/')).join(', ')}`);
  fs.writeFileSync(path.join(app, 'package.json'), JSON.stringify({ name: 'app', version: '1.0.0', private: true }));
  run(npm, [...npmArgs, 'install', '--ignore-scripts', '--no-audit', '--no-fund', '--prefer-offline',
    path.join(work, packed.filename)], { cwd: app });
  fs.writeFileSync(path.join(app, 'check.js'), PACKAGE_CHECK);

  const winEnv = { ...process.env, WINEPREFIX: path.join(cache, 'wine'), WINEDEBUG: '-all', NODE_SKIP_PLATFORM_CHECK: '1' };
  const armEnv = { ...process.env };
  for (const env of [winEnv, armEnv]) {
    for (const name of ['QXWIRE_PREBUILD', 'QXWIRE_TEST_MODULE', 'QXWIRE_TEST_NODE_PREFIX', 'NODE_OPTIONS']) delete env[name];
  }
  const nodeExe = hostNode('win32-x64').exe;
  const hosts = [
    ['win32-x64', 'node.exe', WINE, [nodeExe], winEnv],
    ['win32-x64', RENAMED_HOST, WINE, [renamedHost(nodeExe)], winEnv],
    ['linux-arm64', 'node', QEMU[0], [...QEMU.slice(1), hostNode('linux-arm64').exe], armEnv],
  ];
  try {
    for (const [tuple, name, cmd, lead, env] of hosts) {
      const r = await runToFile(cmd, [...lead, path.join(app, 'check.js')], { ...env, PWD: app },
        path.join(work, `${tuple}-${name}.txt`));
      const line = /^package: (.*)$/m.exec(r.output)?.[1];
      const got = line && JSON.parse(line);
      const want = ['node_modules', 'qxwire', 'prebuilds', tuple, PLATFORMS[tuple].prebuilt];
      const fromPrebuilds = (f) => f.split(/[\\/]/).slice(-want.length).join('/') === want.join('/');
      if (r.status !== 0 || !got || !fromPrebuilds(got.chosen) || got.loaded.length !== 1 || !fromPrebuilds(got.loaded[0]) ||
        got.code !== 891568578) {
        throw new Error(`package in ${tuple} ${name}: the prebuilt binary was not loaded through the loader:\n${r.output}`);
      }
      console.log(`# package in ${tuple} ${name}: require('qxwire') loaded ${got.loaded[0]}`);
    }
  } finally {
    spawnSync(WINESERVER, ['-k'], { env: winEnv, stdio: 'ignore' });
  }
}

const STEPS = { 'win32-x64': testWindows, 'linux-arm64': testArm64, 'native-arm64': testNativeArm64, package: testPackage };

// The steps run side by side: each is mostly one emulated or translated
// thread, so together they use the cores that one alone leaves idle.
async function main(args) {
  const steps = args.length ? args : Object.keys(STEPS);
  for (const s of steps) if (!STEPS[s]) throw new Error(`unknown step ${s}; known: ${Object.keys(STEPS).join(', ')}`);
  // The hosts and GoogleTest are installed first, one npm run at a time.
  if (steps.includes('win32-x64')) hostNode('win32-x64');
  if (steps.includes('linux-arm64')) hostNode('linux-arm64');
  // The package step shares the Wine prefix, so it runs after the others.
  const together = steps.filter((s) => s !== 'package');
  const results = await Promise.allSettled(together.map((s) => STEPS[s]()));
  if (steps.includes('package')) {
    together.push('package');
    results.push(...await Promise.allSettled([testPackage()]));
  }
  const failed = results.map((r, i) => [together[i], r]).filter(([, r]) => r.status === 'rejected');
  for (const [step, r] of failed) console.error(`test-cross: ${step}: ${r.reason.message}`);
  // One closing line over every suite that ran to the end.
  const suites = results.filter((r) => r.status === 'fulfilled').flatMap((r) => r.value || []);
  const sum = (key) => suites.reduce((n, x) => n + x[key], 0);
  console.log(`cross: ${sum('pass')} passed, ${sum('fail') + failed.length} failed, ${sum('skipped')} skipped`);
  if (failed.length) process.exitCode = 1;
}

main(process.argv.slice(2)).catch((e) => {
  console.error(`test-cross: ${e.message}`);
  process.exitCode = 1;
});
