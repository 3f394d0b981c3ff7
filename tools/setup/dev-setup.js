'use strict';
// The test side's set-up: installs the Debian packages that building and
// testing this package need (tools/setup/system-deps.sh, from
// tools/setup/debian-packages.txt) before `npm test` in a checkout of it. npm
// runs `pretest` only for the project's own `npm test`, never when the
// package is installed as a dependency; nothing that runs at install time
// calls this. On a system without dpkg it says what to install and does
// nothing.
// Usage: node tools/setup/dev-setup.js GROUP...
const path = require('node:path');
const { spawnSync } = require('node:child_process');

function main(groups) {
  if (process.platform !== 'linux' || spawnSync('dpkg-query', ['--version']).error) {
    console.error('dev-setup: not a Debian system; see tools/setup/debian-packages.txt for what to install');
    return 0;
  }
  const r = spawnSync('sh', [path.join(__dirname, 'system-deps.sh'), ...groups], { stdio: 'inherit' });
  return r.status === null ? 1 : r.status;
}

process.exitCode = main(process.argv.slice(2));
