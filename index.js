'use strict';
// Package entry: the class and the JavaScript receivers of its formats.
//
// The class comes from the native binary where one fits this platform and
// loads: node-gyp-build takes a local build in build/ when there is one, else
// the prebuilt binary for this platform and architecture from
// prebuilds/<platform>-<arch>/. Everywhere else (no prebuilt binary, a
// binary that does not load) it comes from the WebAssembly build of the same
// sources, loaded synchronously. QXWIRE_BUILD=native or QXWIRE_BUILD=wasm
// forces one; `build` says which one is in use. The exports are assigned one
// by one so that Node can also offer them as named ESM imports.
const path = require('node:path');
const receivers = require('./lib/receivers');
const { promiseForms } = require('./lib/promises');

function loadNative() {
  return require('node-gyp-build')(__dirname);
}

function loadWasm() {
  return require('./wasm/addon.js');
}

function load(choice) {
  if (choice === 'native') return { binding: loadNative(), build: 'native' };
  if (choice === 'wasm') return { binding: loadWasm(), build: 'wasm' };
  if (choice !== undefined && choice !== '') {
    throw new Error(`QXWIRE_BUILD must be native or wasm, not ${JSON.stringify(choice)}`);
  }
  let nativeError;
  try {
    return { binding: loadNative(), build: 'native' };
  } catch (e) {
    nativeError = e;
  }
  try {
    return { binding: loadWasm(), build: 'wasm' };
  } catch (e) {
    // One line: the first line of each reason (node-gyp-build's goes on with
    // the folder it searched).
    const firstLine = (err) => String(err && err.message ? err.message : err).split('\n')[0];
    throw new Error(`No build of qxwire loads here. Native: ${firstLine(nativeError)} ` +
      `WebAssembly (${path.join(__dirname, 'out', 'wasm', 'qxwire.wasm')}): ${firstLine(e)}`);
  }
}

const { binding, build } = load(process.env.QXWIRE_BUILD);
const promises = promiseForms(binding);

exports.QXHelper = binding.QXHelper;
exports.build = build;

// The Promise forms of code, marshal and parse, beside the class: each reads
// its arguments at the call, as the method does, and decodes and checksums
// on the thread pool, so that a large body does not hold up the calling
// thread. What the method would throw rejects the Promise instead. They use
// no instance, so they take none.
exports.codeAsync = promises.codeAsync;
exports.marshalAsync = promises.marshalAsync;
exports.parseAsync = promises.parseAsync;
exports.readToken = receivers.readToken;
exports.readTriple = receivers.readTriple;
exports.verifyFrame = receivers.verifyFrame;
