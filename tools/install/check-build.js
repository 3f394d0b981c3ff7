'use strict';
// Run by the install script, through node-gyp-build, only when no binary fits
// this platform and the add-on is about to be compiled: checks that the tools
// node-gyp needs are on the PATH and, when one is missing, names it and the
// command that installs it, in one line. It only looks; it installs, changes
// and writes nothing.
const fs = require('node:fs');
const path = require('node:path');

// The Debian packages of the `build` group; each one is also the name of the
// command it provides (g++, make, python3).
function buildPackages() {
  return fs.readFileSync(path.join(__dirname, '..', 'setup', 'debian-packages.txt'), 'utf8').split('\n')
    .map((line) => line.trim().split(/\s+/))
    .filter(([group, pkg]) => group === 'build' && pkg)
    .map(([, pkg]) => pkg);
}

function onPath(command) {
  const candidates = command.includes('/') ? [command]
    : (process.env.PATH || '').split(path.delimiter).filter(Boolean).map((dir) => path.join(dir, command));
  return candidates.some((file) => {
    try {
      fs.accessSync(file, fs.constants.X_OK);
      return fs.statSync(file).isFile();
    } catch {
      return false;
    }
  });
}

// The command that stands for a package: the compiler or Python that the
// environment names for node-gyp, when it names one.
function toolFor(pkg) {
  const named = pkg === 'g++' ? process.env.CXX : pkg === 'python3' ? process.env.PYTHON : undefined;
  return named ? named.trim().split(/\s+/)[0] : pkg;
}

function main() {
  // On Windows node-gyp looks for Visual Studio itself and says what is missing.
  if (process.platform === 'win32') return 0;
  const missing = buildPackages().map((pkg) => [pkg, toolFor(pkg)]).filter(([, tool]) => !onPath(tool));
  if (missing.length === 0) return 0;
  const tools = missing.map(([, tool]) => tool).join(', ');
  const packages = missing.map(([pkg]) => pkg).join(' ');
  const how = process.platform === 'darwin' ? 'on macOS run: xcode-select --install'
    : `on Debian or Ubuntu run: sudo apt-get install -y ${packages} (other systems: their packages of the same tools)`;
  console.error(`qxwire: no prebuilt binary fits, and compiling the add-on needs ${tools}, not found on PATH; ${how}`);
  return 1;
}

process.exitCode = main();
