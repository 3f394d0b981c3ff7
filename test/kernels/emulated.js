'use strict';
// Builds check.cc with the codec's sources, the AVX-512 and GFNI routines
// (the CRC, the VBMI decoder) compiled for AVX2 over the intrinsic stand-ins in shim/ (into
// out/avx512-emulated/), and runs it: for x86-64 machines without AVX-512 or
// GFNI, where the native tests skip those routines. Environment: CXX names
// the compiler (default g++).
const { execFileSync, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { targets } = require('../../tools/gyp');

if (process.arch !== 'x64') {
  console.log('skipped: not an x86-64 machine\n0 passed, 0 failed');
  process.exit(0);
}
const root = path.resolve(__dirname, '..', '..');
const outDir = path.join(root, 'out', 'avx512-emulated');
const program = path.join(outDir, 'check');
// The codec's sources, as binding.gyp lists them for this target.
const sources = targets({ os: 'linux' }).qxwire_core.sources
  .filter((f) => f.startsWith('cppsrc/codec/')).map((f) => path.join(root, f));

fs.mkdirSync(outDir, { recursive: true });
execFileSync(process.env.CXX || 'g++', [
  '-O2', '-std=c++17', '-Wall', '-Wextra',
  '-DQXWIRE_TARGET_AVX512=__attribute__((target("avx2")))',
  '-DQXWIRE_TARGET_AVX2_GFNI=__attribute__((target("avx2")))',
  '-DQXWIRE_TARGET_AVX512_GFNI=__attribute__((target("avx2")))',
  '-DQXWIRE_TARGET_AVX512_VBMI=__attribute__((target("avx2")))',
  `-I${path.join(__dirname, 'shim')}`, `-I${path.join(root, 'cppsrc')}`,
  `-I${path.join(root, 'test', 'native')}`,
  ...sources, path.join(__dirname, 'check.cc'), '-o', program,
], { stdio: 'inherit' });
process.exitCode = spawnSync(program, { stdio: 'inherit' }).status ?? 1;
