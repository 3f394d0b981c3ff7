'use strict';
// Run by the install script when node-gyp-build could not provide a native
// binary: no prebuilt binary fits this platform and the add-on could not be
// compiled (check-build.js or node-gyp said why just before). Where the
// package carries a WebAssembly build that this Node compiles, the install
// goes on without a native binary, and require('qxwire') loads that build
// instead. Where the file is missing (a checkout that has not run npm run
// build:wasm) or does not compile (truncated, empty, damaged), the install
// fails, with a line that says which. `npx qxwire info` says later which
// build serves and why, since npm hides this output by default.
const fs = require('node:fs');

const { wasmFile: wasm } = require('../../lib/load');

function main() {
  let bytes;
  try {
    bytes = fs.readFileSync(wasm);
  } catch (e) {
    console.error(`qxwire: no native binary for this platform, and the WebAssembly build (${wasm}) ` +
      `cannot be read (${e.code || e.message}); the install fails`);
    return 1;
  }
  try {
    // The loader's own check too, so that the install never says this build
    // serves where require('qxwire') would then refuse it.
    require('../../wasm/core').checkModule(new WebAssembly.Module(bytes), wasm);
  } catch (e) {
    console.error(`qxwire: no native binary for this platform, and the WebAssembly build (${wasm}, ` +
      `${bytes.length} bytes) ${e instanceof WebAssembly.CompileError ? 'does not compile' : 'cannot serve'}: ` +
      `${e.constructor.name}: ${e.message}; the install fails`);
    return 1;
  }
  console.error('qxwire: no native binary for this platform; the WebAssembly build serves instead');
  return 0;
}

process.exitCode = main();
