'use strict';
// Builds the WebAssembly form of the add-on, out/wasm/qxwire.wasm, from the
// same sources as the native one: the source lists and the defines are read
// from binding.gyp, so that it stays the one list. Clang compiles for
// wasm32-wasi (Debian's clang-19, lld-19 and the wasm32 C and C++ libraries);
// emnapi (npm) gives the Node-API headers and the part of the runtime written
// in C. The build is reproducible: no paths, times or names end up in the
// file, so two builds of one checkout give the same bytes.
//
//   node tools/wasm/build.js [--out DIR]     (npm run build:wasm)
//
// DIR defaults to out/wasm. Environment: QXWIRE_JOBS (parallel compiles,
// default 2), QXWIRE_CLANG (default clang++-19), QXWIRE_WERROR=1 (warnings
// are errors), QXWIRE_WASM_NAMES=1 (keep the function names, for readable
// stack traces while debugging).
const fs = require('node:fs');
const path = require('node:path');
const crypto = require('node:crypto');
const { spawn } = require('node:child_process');

const root = path.resolve(__dirname, '..', '..');
const outArg = process.argv.indexOf('--out');
const outDir = outArg > 0 ? path.resolve(process.argv[outArg + 1]) : path.join(root, 'out', 'wasm');
const objDir = path.join(outDir, 'obj');
const output = path.join(outDir, 'qxwire.wasm');
const clang = process.env.QXWIRE_CLANG || 'clang++-19';
const { jobs: jobCount } = require('../testing');
const jobs = jobCount();

// The memory the module asks for at start: its data, its stack and a little
// heap. It grows from there as inputs need (wasm/instance.js).
const INITIAL_MEMORY = 1 << 20;
const STACK_SIZE = 64 << 10;

// binding.gyp is a Python literal; with its comment lines removed it is JSON.
function readBinding() {
  const text = fs.readFileSync(path.join(root, 'binding.gyp'), 'utf8')
    .split('\n').filter((line) => !/^\s*#/.test(line)).join('\n');
  const gyp = JSON.parse(text);
  const target = (name) => gyp.targets.find((t) => t.target_name === name);
  return {
    defines: gyp.target_defaults.defines,
    core: target('qxwire_core').sources,
    main: target('qxwire').sources,
  };
}

function emnapiDir() {
  return path.dirname(require.resolve('emnapi/package.json', { paths: [root] }));
}

function addonApiInclude() {
  // include_dir is given relative to the working folder node was started in.
  const dir = require(require.resolve('node-addon-api', { paths: [root] })).include_dir;
  return path.resolve(root, dir.replace(/^"|"$/g, ''));
}

const COMMON_FLAGS = [
  '--target=wasm32-wasi', '-O3', '-std=c++17', '-fno-exceptions', '-fno-rtti',
  '-fvisibility=hidden', '-fvisibility-inlines-hidden', '-msimd128',
  '-Wall', '-Wextra',
  // Warnings are errors where the native builds make them so (CI).
  ...(process.env.QXWIRE_WERROR === '1' ? ['-Werror'] : []),
  // Sources are named relative to the checkout, and whatever path remains
  // is mapped away, so the checkout's location cannot reach the output.
  `-ffile-prefix-map=${root}/=`,
];

function run(cmd, args) {
  return new Promise((resolve, reject) => {
    const child = spawn(cmd, args, { cwd: root, stdio: ['ignore', 'inherit', 'inherit'] });
    child.on('error', (e) => reject(new Error(`${cmd}: ${e.message}${e.code === 'ENOENT'
      ? ' (npm install installs the tool chain: the wasm group of the Debian package list)' : ''}`)));
    child.on('exit', (code, signal) => (code === 0 ? resolve()
      : reject(new Error(`${cmd} ${args.join(' ')} failed (${signal || code})`))));
  });
}

async function runAll(commands) {
  let next = 0;
  const worker = async () => {
    while (next < commands.length) {
      const [cmd, args] = commands[next++];
      await run(cmd, args);
    }
  };
  await Promise.all(Array.from({ length: Math.min(jobs, commands.length) }, worker));
}

async function main() {
  const { defines, core, main: mainSources } = readBinding();
  const emnapi = emnapiDir();
  const defineFlags = defines.map((d) => `-D${d}`);
  const mainIncludes = ['-I', path.join(emnapi, 'include', 'node'), '-I', addonApiInclude()];
  fs.rmSync(objDir, { recursive: true, force: true });
  fs.mkdirSync(objDir, { recursive: true });

  const objects = [];
  const compiles = [...core.map((s) => [s, []]), ...mainSources.map((s) => [s, mainIncludes])].map(([src, extra]) => {
    const obj = path.join(objDir, src.replace(/[/\\]/g, '_').replace(/\.cc$/, '.o'));
    objects.push(obj);
    return [clang, [...COMMON_FLAGS, ...defineFlags, '-I', 'cppsrc', ...extra, '-c', src, '-o', obj]];
  });
  await runAll(compiles);

  await run(clang, [
    '--target=wasm32-wasi', '-O3', '-mexec-model=reactor', ...objects,
    '-L', path.join(emnapi, 'lib', 'wasm32-wasi'), '-lemnapi-basic',
    // The loader gives the memory, so that it decides how far it may grow.
    '-Wl,--import-memory', `-Wl,--initial-memory=${INITIAL_MEMORY}`, `-Wl,-z,stack-size=${STACK_SIZE}`,
    '-Wl,--export=malloc', '-Wl,--export=free', '-Wl,--export=napi_register_wasm_v1',
    '-Wl,--import-undefined', '-Wl,--export-table', ...(process.env.QXWIRE_WASM_NAMES ? [] : ['-Wl,--strip-all']),
    '-o', output,
  ]);
  fs.rmSync(objDir, { recursive: true, force: true });
  const bytes = fs.readFileSync(output);
  const sha = crypto.createHash('sha256').update(bytes).digest('hex');
  console.log(`${path.relative(process.cwd(), output)}: ${bytes.length} bytes, sha256 ${sha}`);
}

main().catch((e) => {
  console.error(`build-wasm: ${e.message}`);
  process.exitCode = 1;
});
