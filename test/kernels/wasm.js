'use strict';
// Builds check.cc with the codec's sources for wasm32-wasi with SIMD128
// (clang, into out/wasm-kernels/) and runs it under Node's WASI.
// Arguments go to the program: --time also prints the kernels' speed.
// Environment: CXX_WASM names the compiler (default clang++-19).
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { WASI } = require('node:wasi');

const root = path.resolve(__dirname, '..', '..');
const outDir = path.join(root, 'out', 'wasm-kernels');
const wasmPath = path.join(outDir, 'check.wasm');
const codec = path.join(root, 'cppsrc', 'codec');
const sources = fs.readdirSync(codec).filter((f) => f.endsWith('.cc')).sort()
  .map((f) => path.join(codec, f));

fs.mkdirSync(outDir, { recursive: true });
execFileSync(process.env.CXX_WASM || 'clang++-19', [
  '--target=wasm32-wasi', '-msimd128', '-O3', '-std=c++17', '-fno-exceptions',
  '-Wall', '-Wextra', '-Werror', `-I${path.join(root, 'cppsrc')}`,
  `-I${path.join(root, 'test', 'native')}`,
  ...sources, path.join(__dirname, 'check.cc'), '-o', wasmPath,
], { stdio: 'inherit' });

const wasi = new WASI({ version: 'preview1', args: ['check', ...process.argv.slice(2)],
  env: {}, returnOnExit: true });
const instance = new WebAssembly.Instance(new WebAssembly.Module(fs.readFileSync(wasmPath)),
  wasi.getImportObject());
process.exitCode = wasi.start(instance);
