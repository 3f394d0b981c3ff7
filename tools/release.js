'use strict';
// What a release tarball must carry besides the sources: the three prebuilt
// binaries and the WebAssembly build. `npm pack` and `npm publish` run this
// first (the package's prepack script); when a file is missing, is not the
// kind of binary its name says, or is older than the sources it is built
// from, it prints one line naming each such file and the packing stops.
// `npm run release` builds all four, then packs.
//
//   node tools/release.js check
//
// The package's own install never runs it: npm runs prepack only when it
// packs a folder itself, not when it prepares a git dependency.
const fs = require('node:fs');
const path = require('node:path');

const root = path.resolve(__dirname, '..');

// Each file with the test of its first bytes: the ELF machine (x86-64 62,
// AArch64 183), the PE machine (x86-64 0x8664), the WebAssembly magic.
const elf = (machine) => (b) => b.length > 20 && b.readUInt32BE(0) === 0x7f454c46 && b.readUInt16LE(18) === machine;
const pe = (machine) => (b) => {
  if (b.length < 0x40 || b.toString('latin1', 0, 2) !== 'MZ') return false;
  const at = b.readUInt32LE(0x3c);
  return b.length > at + 6 && b.toString('latin1', at, at + 4) === 'PE\0\0' && b.readUInt16LE(at + 4) === machine;
};
const ARTEFACTS = [
  ['prebuilds/linux-x64/node.napi.glibc.node', elf(62), 'npm run build:prebuild'],
  ['prebuilds/linux-arm64/node.napi.armv8.glibc.node', elf(183), 'npm run build:cross'],
  ['prebuilds/win32-x64/node.napi.node', pe(0x8664), 'npm run build:cross'],
  ['out/wasm/qxwire.wasm', (b) => b.length > 8 && b.readUInt32BE(0) === 0x0061736d, 'npm run build:wasm'],
];

// The newest of the files every build is made from.
function newestSource() {
  let newest = { file: 'binding.gyp', mtime: fs.statSync(path.join(root, 'binding.gyp')).mtimeMs };
  const walk = (dir) => {
    for (const entry of fs.readdirSync(path.join(root, dir), { withFileTypes: true })) {
      const rel = path.posix.join(dir, entry.name);
      if (entry.isDirectory()) walk(rel);
      else {
        const mtime = fs.statSync(path.join(root, rel)).mtimeMs;
        if (mtime > newest.mtime) newest = { file: rel, mtime };
      }
    }
  };
  walk('cppsrc');
  return newest;
}

// The problems, one phrase each; none when the release may be packed.
function problems() {
  const source = newestSource();
  const found = [];
  for (const [file, looksRight] of ARTEFACTS) {
    const full = path.join(root, file);
    if (!fs.existsSync(full)) found.push(`${file} is missing`);
    else if (!looksRight(fs.readFileSync(full))) found.push(`${file} is not the binary its name says`);
    else if (fs.statSync(full).mtimeMs < source.mtime) found.push(`${file} is older than ${source.file}`);
  }
  return found;
}

if (require.main === module) {
  const [command] = process.argv.slice(2);
  if (command !== 'check') {
    console.error('usage: node tools/release.js check');
    process.exitCode = 2;
  } else {
    const found = problems();
    if (found.length) {
      const how = [...new Set(ARTEFACTS.filter(([file]) => found.some((p) => p.startsWith(`${file} `))).map((a) => a[2]))];
      console.error(`qxwire: not packing: ${found.join('; ')} (npm run release builds all of them, or: ${how.join(', ')})`);
      process.exitCode = 1;
    }
  }
}

module.exports = { ARTEFACTS, problems };
