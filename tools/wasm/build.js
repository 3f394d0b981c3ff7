'use strict';
// Builds the WebAssembly form of the add-on, out/wasm/qxwire.wasm, from the
// same sources as the native one: each target's sources, defines, include
// folders and flags are binding.gyp's as gyp resolves it (tools/gyp.js, with
// OS=wasi, which matches none of its OS conditions), so that it stays the
// one description; only the tool chain's own flags are added here. Clang compiles for
// wasm32-wasi (Debian's clang-19, lld-19 and the wasm32 C and C++ libraries);
// emnapi (npm) gives the Node-API headers and the part of the runtime written
// in C. The build is reproducible: no paths, times or names end up in the
// file, so two builds of one checkout give the same bytes.
//
//   node tools/wasm/build.js [--out DIR]     (npm run build:wasm)
//
// DIR defaults to out/wasm. Environment: QXWIRE_JOBS (parallel compiles,
// default 2), QXWIRE_CLANG (default clang++-19), QXWIRE_WERROR=1 (warnings
// are errors, through binding.gyp), QXWIRE_WASM_NAMES=1 (keep the function names, for readable
// stack traces while debugging).
const fs = require('node:fs');
const path = require('node:path');
const crypto = require('node:crypto');
const { collect, runAll } = require('../run');
const { targets } = require('../gyp');

const root = path.resolve(__dirname, '..', '..');
const outArg = process.argv.indexOf('--out');
const outDir = outArg > 0 ? path.resolve(process.argv[outArg + 1]) : path.join(root, 'out', 'wasm');
const objDir = path.join(outDir, 'obj');
const output = path.join(outDir, 'qxwire.wasm');
const clang = process.env.QXWIRE_CLANG || 'clang++-19';
const { jobs: jobCount } = require('../testing');
const jobs = jobCount();

// The memory the module asks for at start: its data, its stack and a little
// heap, the loader's first memory. It grows from there as inputs need
// (wasm/core.mjs).
const { INITIAL_PAGES, PAGE } = require('../../wasm/core');
const INITIAL_MEMORY = INITIAL_PAGES * PAGE;
const STACK_SIZE = 64 << 10;

function emnapiDir() {
  return path.dirname(require.resolve('emnapi/package.json', { paths: [root] }));
}

// The tool chain's own: the target, optimisation, no C++ exceptions or RTTI
// (as node-gyp's settings give every native build), SIMD128, and bulk memory,
// so that copies and fills are the engine's memory.copy and memory.fill
// rather than the C library's byte loops (every engine with SIMD128 has it).
const TOOLCHAIN_FLAGS = [
  '--target=wasm32-wasi', '-O3', '-fno-exceptions', '-fno-rtti', '-msimd128', '-mbulk-memory',
  // Sources are named relative to the checkout, and whatever path remains
  // is mapped away, so the checkout's location cannot reach the output.
  `-ffile-prefix-map=${root}/=`,
];

// The compiler, asked once before anything is built, so that a missing tool
// chain is one line that says where it comes from.
async function checkCompiler() {
  const r = await collect(clang, ['--version'], { cwd: root });
  if (r.error) {
    throw new Error(`${clang}: ${r.error.message}${r.error.code === 'ENOENT'
      ? ' (npm run build:wasm installs the tool chain: the wasm group of the Debian package list)' : ''}`);
  }
}

async function main() {
  await checkCompiler();
  const gyp = targets({ os: 'wasi' });
  const emnapi = emnapiDir();
  fs.rmSync(objDir, { recursive: true, force: true });
  fs.mkdirSync(objDir, { recursive: true });

  // The module's target and those it depends on, each compiled with its own
  // settings; emnapi's headers stand in for Node's.
  const order = [...gyp.qxwire.dependencies, 'qxwire'];
  const objects = [];
  const compiles = order.flatMap((name) => {
    const t = gyp[name];
    const includes = [...t.include_dirs, ...(name === 'qxwire' ? [path.join(emnapi, 'include', 'node')] : [])];
    const flags = [...TOOLCHAIN_FLAGS, ...t.cflags, ...t.cflags_cc, ...t.defines.map((d) => `-D${d}`),
      ...includes.flatMap((d) => ['-I', d])];
    return t.sources.map((src) => {
      const obj = path.join(objDir, src.replace(/[/\\]/g, '_').replace(/\.cc$/, '.o'));
      objects.push(obj);
      return [clang, [...flags, '-c', src, '-o', obj], { cwd: root }];
    });
  });
  await runAll(compiles, jobs);

  await runAll([[clang, [
    '--target=wasm32-wasi', '-O3', '-mexec-model=reactor', ...objects,
    '-L', path.join(emnapi, 'lib', 'wasm32-wasi'), '-lemnapi-basic',
    // The loader gives the memory, so that it decides how far it may grow.
    '-Wl,--import-memory', `-Wl,--initial-memory=${INITIAL_MEMORY}`, `-Wl,-z,stack-size=${STACK_SIZE}`,
    '-Wl,--export=malloc', '-Wl,--export=free', '-Wl,--export=napi_register_wasm_v1',
    '-Wl,--import-undefined', '-Wl,--export-table', ...(process.env.QXWIRE_WASM_NAMES ? [] : ['-Wl,--strip-all']),
    '-o', output,
  ], { cwd: root }]], 1);
  fs.rmSync(objDir, { recursive: true, force: true });
  const bytes = fs.readFileSync(output);
  const sha = crypto.createHash('sha256').update(bytes).digest('hex');
  console.log(`${path.relative(process.cwd(), output)}: ${bytes.length} bytes, sha256 ${sha}`);
}

main().catch((e) => {
  console.error(`build-wasm: ${e.message}`);
  process.exitCode = 1;
});
