'use strict';
// Chooses the build that serves the package entry and keeps why: the native
// binary where one fits this platform and loads (node-gyp-build takes a local
// build in build/ when there is one, else the prebuilt binary for this
// platform and architecture from prebuilds/<platform>-<arch>/), else the
// WebAssembly build of the same sources. QXWIRE_BUILD=native or
// QXWIRE_BUILD=wasm forces one. `qxwire info` prints what is kept here,
// since an install script's output is hidden by npm.
const path = require('node:path');

const root = path.join(__dirname, '..');
// The WebAssembly build's file in Node: the Node loader and the install's
// check read this path (the browser entry finds it by its own URL).
const wasmFile = path.join(root, 'out', 'wasm', 'qxwire.wasm');

// The first line of a reason (node-gyp-build's goes on with the folder it
// searched).
const firstLine = (err) => String(err && err.message ? err.message : err).split('\n')[0];

// node-gyp-build reads the prebuilt binaries' names with
// String.prototype.slice. Where other code has deleted it or replaced it with
// one that does not slice, a working one (a fresh realm's, untouched by any
// script) stands in while the binary is looked up, and the property is put
// back as it was, so that the package still loads.
function withWorkingSlice(find) {
  const proto = String.prototype;
  const own = Object.getOwnPropertyDescriptor(proto, 'slice');
  let works = false;
  try {
    works = typeof proto.slice === 'function' && 'abi9'.slice(0, 3) === 'abi' && 'x-y'.slice(2) === 'y';
  } catch {
    works = false;
  }
  if (works) return find();
  Object.defineProperty(proto, 'slice', {
    value: require('node:vm').runInNewContext('String.prototype.slice'),
    writable: true, enumerable: false, configurable: true,
  });
  try {
    return find();
  } finally {
    if (own) Object.defineProperty(proto, 'slice', own);
    else delete proto.slice;
  }
}

// The native binding and the file it came from, found once. Where
// node-gyp-build defers to the host's own addon loader it has no resolve,
// and the file is not known.
function loadNative() {
  const find = require('node-gyp-build');
  if (typeof find.resolve !== 'function') {
    return { binding: withWorkingSlice(() => find(root)), native: { loaded: true, path: undefined } };
  }
  const file = withWorkingSlice(() => find.resolve(root));
  return { binding: require(file), native: { loaded: true, path: file } };
}

function loadWasm() {
  return require('../wasm/addon.js');
}

// Returns { binding, build, native, wasm }: native and wasm are what became
// of each build: { loaded: true, path } or { loaded: false, reason }.
function load(choice) {
  if (choice === 'native') return { ...loadNative(), build: 'native', wasm: notTried(choice) };
  if (choice === 'wasm') {
    return { binding: loadWasm(), build: 'wasm', native: notTried(choice), wasm: { loaded: true, path: wasmFile } };
  }
  if (choice !== undefined && choice !== '') {
    throw new Error(`QXWIRE_BUILD must be native or wasm, not ${JSON.stringify(choice)}`);
  }
  let nativeError;
  try {
    return { ...loadNative(), build: 'native', wasm: { loaded: false, reason: 'not needed' } };
  } catch (e) {
    nativeError = e;
  }
  try {
    return {
      binding: loadWasm(), build: 'wasm', native: { loaded: false, reason: firstLine(nativeError) },
      wasm: { loaded: true, path: wasmFile },
    };
  } catch (e) {
    const failure = new Error(`No build of qxwire loads here. Native: ${firstLine(nativeError)} ` +
      `WebAssembly (${wasmFile}): ${firstLine(e)}`);
    failure.builds = { native: { loaded: false, reason: firstLine(nativeError) }, wasm: { loaded: false, reason: firstLine(e) } };
    throw failure;
  }
}

function notTried(choice) {
  return { loaded: false, reason: `not tried (QXWIRE_BUILD=${choice})` };
}

// The choice for this process, made once: the package entry serves it and
// `qxwire info` reports it. A failure to load either build is thrown again
// on every call.
let chosen = null;
function current() {
  if (chosen === null) {
    try {
      chosen = { value: load(process.env.QXWIRE_BUILD) };
    } catch (e) {
      chosen = { error: e };
    }
  }
  if (chosen.error) throw chosen.error;
  return chosen.value;
}

module.exports = { current, wasmFile };
