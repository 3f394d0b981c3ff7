'use strict';
// Run by the install script when node-gyp-build could not provide a native
// binary: no prebuilt binary fits this platform and the add-on could not be
// compiled (check-build.js or node-gyp said why just before). Where the
// package carries its WebAssembly build, the install goes on without a
// native binary, and require('qxwire') loads that build instead; where it
// does not (a checkout that has not run npm run build:wasm), the install
// fails as it would have.
const fs = require('node:fs');
const path = require('node:path');

const wasm = path.join(__dirname, '..', '..', 'out', 'wasm', 'qxwire.wasm');
if (fs.existsSync(wasm)) {
  console.error('qxwire: no native binary for this platform; the WebAssembly build serves instead');
} else {
  process.exitCode = 1;
}
