'use strict';
// Builds check.cc with the codec's sources, the AVX-512 routines compiled for
// AVX2 over the intrinsic stand-ins in shim/ (out/avx512-emulated/), and runs
// it. For x86-64 machines without AVX-512, where the native tests skip that
// routine. Environment: CXX names the compiler (default g++).
const { execFileSync, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');

if (process.arch !== 'x64') {
  console.log('skipped: not an x86-64 machine\n0 passed, 0 failed');
  process.exit(0);
}
const root = path.resolve(__dirname, '..', '..');
const outDir = path.join(root, 'out', 'avx512-emulated');
const program = path.join(outDir, 'check');
const codec = path.join(root, 'cppsrc', 'codec');
const sources = fs.readdirSync(codec).filter((f) => f.endsWith('.cc')).sort()
  .map((f) => path.join(codec, f));

fs.mkdirSync(outDir, { recursive: true });
execFileSync(process.env.CXX || 'g++', [
  '-O2', '-std=c++17', '-Wall', '-Wextra',
  '-DQXWIRE_TARGET_AVX512=__attribute__((target("avx2")))',
  '-DQXWIRE_TARGET_AVX512_VBMI=__attribute__((target("avx2")))',
  `-I${path.join(__dirname, 'shim')}`, `-I${path.join(root, 'cppsrc')}`,
  ...sources, path.join(__dirname, 'check.cc'), '-o', program,
], { stdio: 'inherit' });
process.exitCode = spawnSync(program, { stdio: 'inherit' }).status ?? 1;
