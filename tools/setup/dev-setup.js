'use strict';
// Installs the Debian packages that building and testing this package need
// (tools/setup/system-deps.sh, from tools/setup/debian-packages.txt) before
// `npm install` or `npm test` in a checkout of it. It does nothing when the
// package is being installed as a dependency of another project: there the
// prebuilt binary serves, and npm's INIT_CWD (where npm was started) lies
// outside this package's folder.
// Usage: node tools/setup/dev-setup.js GROUP...
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');

const root = path.resolve(__dirname, '..', '..');

function isThisProject() {
  const start = process.env.INIT_CWD;
  if (!start) return false;
  const from = fs.realpathSync(root);
  let here;
  try { here = fs.realpathSync(start); } catch { return false; }
  const rel = path.relative(from, here);
  // npm was started in this folder or below it, but not in something this
  // package has installed.
  return !rel.startsWith('..') && !path.isAbsolute(rel) && !rel.split(path.sep).includes('node_modules');
}

function main(groups) {
  if (!isThisProject()) return 0;
  if (process.platform !== 'linux' || spawnSync('dpkg-query', ['--version']).error) {
    console.error('dev-setup: not a Debian system; see tools/setup/debian-packages.txt for what to install');
    return 0;
  }
  console.error(`dev-setup: Debian packages of ${groups.join(', ')}`);
  const r = spawnSync('sh', [path.join(__dirname, 'system-deps.sh'), ...groups], { stdio: 'inherit' });
  return r.status === null ? 1 : r.status;
}

process.exitCode = main(process.argv.slice(2));
