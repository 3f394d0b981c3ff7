'use strict';
// Installing the package as a dependency of another project changes nothing
// outside the package: as a git dependency (npm clones it, runs its install
// in the clone, packs it and installs that) and as a tarball dependency, with
// install scripts allowed. Stand-ins for apt-get, sudo, localedef and
// dpkg-query come first on the PATH and record every call; none may be made.
// The set-up script of the test side (tools/setup/system-deps.sh) is checked
// here too, with the same stand-ins.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { jobs } = require('../../tools/testing');
const { root, npmCli, bareEnv, cleanClone } = require('./support');

const SYSTEM_TOOLS = ['apt-get', 'sudo', 'localedef', 'dpkg-query'];

let work;

// A folder of stand-ins that append "name args" to its log and fail, as a
// missing package or a refused sudo would.
function standIns(dir, { status = 1 } = {}) {
  fs.mkdirSync(dir, { recursive: true });
  const log = path.join(dir, 'calls.log');
  for (const name of SYSTEM_TOOLS) {
    const file = path.join(dir, name);
    fs.writeFileSync(file, `#!/bin/sh\necho "${name} $*" >> "${log}"\nexit ${status}\n`);
    fs.chmodSync(file, 0o755);
  }
  return dir;
}

// This process's environment without what a surrounding npm run adds, with
// the stand-ins first on the PATH.
function env(first) {
  return { ...bareEnv([first, path.dirname(process.execPath), process.env.PATH].join(path.delimiter)), JOBS: String(jobs()) };
}

function recorded(dir) {
  const log = path.join(dir, 'calls.log');
  return fs.existsSync(log) ? fs.readFileSync(log, 'utf8').split('\n').filter(Boolean) : [];
}

function newProject(name) {
  const dir = path.join(work, name);
  fs.mkdirSync(dir);
  fs.writeFileSync(path.join(dir, 'package.json'), JSON.stringify({ name, version: '1.0.0', private: true }));
  return dir;
}

function npmInstall(cwd, source, bin) {
  const r = spawnSync(process.execPath, [npmCli(), 'install', '--foreground-scripts', '--no-audit', '--no-fund',
    '--prefer-offline', source], { cwd, env: env(bin), encoding: 'utf8', timeout: 600000 });
  return { status: r.status, out: `${r.stdout}${r.stderr}`, error: r.error };
}

// The installed package works: the CRC-32 of 'abc' through the add-on.
function works(project, bin) {
  const r = spawnSync(process.execPath, ['-p', "new (require('qxwire').QXHelper)({ versions: { node: '1', chrome: '1', napi: '1' } }).code('YWJj')"],
    { cwd: project, env: env(bin), encoding: 'utf8' });
  assert.equal(r.stdout, '891568578\n', r.stderr);
}

before(() => {
  npmCli(); // throws, naming where it looked, when npm's own script is not found
  work = fs.mkdtempSync(path.join(os.tmpdir(), 'qxwire-dependency-'));
});

after(() => {
  if (work) fs.rmSync(work, { recursive: true, force: true });
});

test('installed as a git dependency, the package runs no system tool and the install succeeds', () => {
  const repo = cleanClone(path.join(work, 'repo'));
  const bin = standIns(path.join(work, 'stand-ins-git'));
  const project = newProject('git-dependent');
  const r = npmInstall(project, `git+file://${repo}`, bin);
  assert.deepEqual(recorded(bin), [], 'system tools were called');
  assert.equal(r.status, 0, `${r.error || ''}\n${r.out}`);
  works(project, bin);
});

test('installed from its tarball, the package runs no system tool and the install succeeds', () => {
  const bin = standIns(path.join(work, 'stand-ins-tarball'));
  const packed = spawnSync(process.execPath, [npmCli(), 'pack', '--json', '--ignore-scripts', '--pack-destination', work],
    { cwd: root, env: env(bin), encoding: 'utf8' });
  assert.equal(packed.status, 0, packed.stderr);
  const { filename, files } = JSON.parse(packed.stdout.slice(packed.stdout.indexOf('[')))[0];
  const pkg = JSON.parse(fs.readFileSync(path.join(root, 'package.json'), 'utf8'));
  assert.equal(pkg.scripts.preinstall, undefined, 'the package has a preinstall script');
  assert.equal(files.some((f) => f.path === 'tools/setup/system-deps.sh'), false, 'the system set-up ships');
  const project = newProject('tarball-dependent');
  const r = npmInstall(project, path.join(work, filename), bin);
  assert.deepEqual(recorded(bin), [], 'system tools were called');
  assert.equal(r.status, 0, `${r.error || ''}\n${r.out}`);
  works(project, bin);
});

// The test side's set-up, run with a PATH of stand-ins and the few real tools
// it uses, so that no real package manager is reached.
function setUp(name, groups, standIn, { lists = [] } = {}) {
  const dir = path.join(work, `setup-${name}`);
  fs.mkdirSync(dir, { recursive: true });
  for (const tool of ['sh', 'awk', 'sort', 'grep', 'ls', 'dirname', 'env', 'cat']) {
    const real = spawnSync('sh', ['-c', `command -v ${tool}`], { encoding: 'utf8' }).stdout.trim();
    fs.symlinkSync(real, path.join(dir, tool));
  }
  const log = path.join(dir, 'calls.log');
  for (const [tool, body] of Object.entries(standIn)) {
    fs.writeFileSync(path.join(dir, tool), `#!/bin/sh\necho "${tool} $*" >> "${log}"\n${body}\n`);
    fs.chmodSync(path.join(dir, tool), 0o755);
  }
  const listsDir = path.join(dir, 'apt-lists');
  fs.mkdirSync(listsDir);
  for (const file of lists) fs.writeFileSync(path.join(listsDir, file), '');
  const r = spawnSync(path.join(dir, 'sh'), [path.join(root, 'tools', 'setup', 'system-deps.sh'), ...groups], {
    env: { PATH: dir, APT_LISTS_DIR: listsDir }, encoding: 'utf8',
  });
  return { status: r.status, stdout: r.stdout, stderr: r.stderr, calls: recorded(dir) };
}

const NOT_INSTALLED = 'exit 1';
const INSTALLED = "printf 'install ok installed'";

test('the set-up says what it installs, or fails with one line saying what to run', () => {
  const BUILD = 'g++ make python3';
  // As root: it says what it installs and runs apt-get for exactly that.
  let r = setUp('root', ['build'], { id: 'echo 0', 'dpkg-query': NOT_INSTALLED, 'apt-get': 'exit 0' });
  assert.equal(r.status, 0, r.stderr);
  assert.equal(r.stdout, `system-deps: installing ${BUILD} (apt-get update, then apt-get install)\n`);
  assert.deepEqual(r.calls.filter((c) => c.startsWith('apt-get')),
    ['apt-get update -qq', `apt-get install -y -qq --no-install-recommends ${BUILD}`]);

  // Nothing missing: nothing said, nothing run.
  r = setUp('installed', ['build'], { id: 'echo 1000', 'dpkg-query': INSTALLED, 'apt-get': 'exit 0' });
  assert.deepEqual([r.status, r.stdout, r.stderr], [0, '', '']);
  assert.deepEqual(r.calls.filter((c) => !c.startsWith('dpkg-query') && !c.startsWith('id')), []);

  const cases = [
    ['not root, no sudo, no package lists', { id: 'echo 1000', 'dpkg-query': NOT_INSTALLED, 'apt-get': 'exit 0' }, [],
      `system-deps: missing Debian packages: ${BUILD}; not root and no password-less sudo, so run: ` +
      `sudo apt-get update && sudo apt-get install -y ${BUILD}`],
    ['not root, sudo asks for a password', { id: 'echo 1000', 'dpkg-query': NOT_INSTALLED, 'apt-get': 'exit 0', sudo: 'exit 1' },
      ['deb.example_main_binary-amd64_Packages'],
      `system-deps: missing Debian packages: ${BUILD}; not root and no password-less sudo, so run: sudo apt-get install -y ${BUILD}`],
    ['no apt-get', { id: 'echo 0', 'dpkg-query': NOT_INSTALLED }, [],
      `system-deps: missing Debian packages: ${BUILD}, and no apt-get here to install them`],
    ['no dpkg-query', { id: 'echo 0', 'apt-get': 'exit 0' }, [],
      `system-deps: no dpkg-query here (not a Debian system); install the equivalents of: ${BUILD}`],
    ['apt-get install fails with no package lists', { id: 'echo 0', 'dpkg-query': NOT_INSTALLED, 'apt-get': 'exit 100' }, [],
      'system-deps: apt-get update failed; trying with the package lists as they are\n' +
      `system-deps: apt-get install ${BUILD} failed (apt has no package lists: check the network and run apt-get update)`],
  ];
  for (const [label, standIn, lists, message] of cases) {
    r = setUp(label.replace(/\W+/g, '-'), ['build'], standIn, { lists });
    assert.equal(r.status, 1, label);
    assert.equal(r.stderr, `${message}\n`, label);
    if (!label.startsWith('apt-get')) assert.deepEqual(r.calls.filter((c) => c.startsWith('apt-get')), [], label);
  }
});

test('before compiling, the install names the build tools that are missing and the command that installs them', (t) => {
  if (process.platform === 'win32') return t.skip('node-gyp looks for Visual Studio itself');
  const check = path.join(root, 'tools', 'install', 'check-build.js');
  const dir = path.join(work, 'build-tools');
  fs.mkdirSync(dir);
  const tool = (name) => {
    fs.writeFileSync(path.join(dir, name), '#!/bin/sh\nexit 0\n');
    fs.chmodSync(path.join(dir, name), 0o755);
  };
  const runCheck = (extra = {}) => spawnSync(process.execPath, [check], {
    env: { PATH: dir, ...extra }, encoding: 'utf8',
  });
  const how = process.platform === 'darwin' ? 'on macOS run: xcode-select --install'
    : (packages) => `on Debian or Ubuntu run: sudo apt-get install -y ${packages} (other systems: their packages of the same tools)`;
  const line = (tools, packages) => 'qxwire: no prebuilt binary fits, and compiling the add-on needs ' +
    `${tools}, not found on PATH; ${typeof how === 'string' ? how : how(packages)}\n`;
  let r = runCheck();
  assert.deepEqual([r.status, r.stdout, r.stderr], [1, '', line('g++, make, python3', 'g++ make python3')]);
  tool('make');
  r = runCheck();
  assert.deepEqual([r.status, r.stderr], [1, line('g++, python3', 'g++ python3')]);
  tool('g++');
  tool('python3');
  r = runCheck();
  assert.deepEqual([r.status, r.stdout, r.stderr], [0, '', '']);
  // The compiler and Python that node-gyp is told to use are the ones looked for.
  r = runCheck({ CXX: 'clang++-99 -stdlib=libc++', PYTHON: path.join(dir, 'python3') });
  assert.deepEqual([r.status, r.stderr], [1, line('clang++-99', 'g++')]);
  // The install script runs the check only on its way to compiling; when
  // neither a prebuilt binary nor a compile gives a native binary, the
  // WebAssembly build takes over (test/pack/pack.test.js installs so).
  const pkg = JSON.parse(fs.readFileSync(path.join(root, 'package.json'), 'utf8'));
  assert.equal(pkg.scripts.install, 'node-gyp-build "node tools/install/check-build.js" || node tools/install/wasm-fallback.js');
});
