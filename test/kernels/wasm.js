'use strict';
// Builds check.cc with the codec's sources for wasm32-wasi
// with SIMD128 (clang, into out/wasm-kernels/) and runs it under Node's WASI;
// then again with relaxed SIMD as well (-mrelaxed-simd), where the engine
// validates that (Node 20's V8 needs --experimental-wasm-relaxed-simd, which
// this script sets; later ones ship it).
// Arguments go to the program: --time also prints the kernels' speed.
// Environment: CXX_WASM names the compiler (default clang++-19).
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { targets } = require('../../tools/gyp');
const { WASI } = require('node:wasi');

const root = path.resolve(__dirname, '..', '..');
const outDir = path.join(root, 'out', 'wasm-kernels');
// The codec's sources, as binding.gyp lists them for this target.
const sources = targets({ os: 'wasi' }).qxwire_core.sources
  .filter((f) => f.startsWith('cppsrc/codec/')).map((f) => path.join(root, f));

function build(name, flags) {
  const wasmPath = path.join(outDir, name);
  execFileSync(process.env.CXX_WASM || 'clang++-19', [
    '--target=wasm32-wasi', '-msimd128', ...flags, '-O3', '-std=c++17', '-fno-exceptions',
    '-Wall', '-Wextra', '-Werror', `-I${path.join(root, 'cppsrc')}`,
    `-I${path.join(root, 'test', 'native')}`,
    ...sources, path.join(__dirname, 'check.cc'), '-o', wasmPath,
  ], { stdio: 'inherit' });
  return fs.readFileSync(wasmPath);
}

function run(bytes) {
  const wasi = new WASI({ version: 'preview1', args: ['check', ...process.argv.slice(2)],
    env: {}, returnOnExit: true });
  const instance = new WebAssembly.Instance(new WebAssembly.Module(bytes), wasi.getImportObject());
  return wasi.start(instance);
}

fs.mkdirSync(outDir, { recursive: true });
console.log('SIMD128:');
const plainStatus = run(build('check.wasm', []));
console.log('SIMD128 with relaxed SIMD:');
require('node:v8').setFlagsFromString('--experimental-wasm-relaxed-simd');
const relaxed = build('check-relaxed.wasm', ['-mrelaxed-simd']);
let relaxedStatus = 0;
if (WebAssembly.validate(relaxed)) relaxedStatus = run(relaxed);
else console.log('skipped: this engine has no relaxed SIMD\n0 passed, 0 failed');
process.exitCode = plainStatus || relaxedStatus;
