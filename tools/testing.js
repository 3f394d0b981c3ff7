'use strict';
// What the test suites and the benchmarks share: where the module under test
// lives, how a child of the node under test is started, and a process-like
// object shaped like an Electron process.
const path = require('node:path');

// The module under test, named by the one variable QXWIRE_TEST_MODULE for
// every suite and runner: a binary of the same sources (a sanitizer build,
// a prebuilt binary, a cross-built one run under an emulator, the fault
// build), or `wasm` for the WebAssembly build (out/wasm/qxwire.wasm,
// through wasm/addon.js, which stands in for the binary). Unset, each suite
// takes its own default: `fallback`, else the local build.
const wasmAddon = path.join(__dirname, '..', 'wasm', 'addon.js');
function moduleUnderTest(fallback = path.join(__dirname, '..', 'build', 'Release', 'qxwire.node')) {
  const named = process.env.QXWIRE_TEST_MODULE;
  if (named === 'wasm') return wasmAddon;
  return named ? path.resolve(named) : fallback;
}
const modulePath = moduleUnderTest();

// Which build that is: 'native' (a .node binary) or 'wasm'.
const build = modulePath === wasmAddon ? 'wasm' : 'native';

// How to start a child of the node under test: the same executable, behind
// QXWIRE_TEST_NODE_PREFIX (space-separated, e.g. an emulator) when that is
// set. Returns [command, leadingArgs].
function childNode() {
  const prefix = (process.env.QXWIRE_TEST_NODE_PREFIX || '').split(' ').filter(Boolean);
  return prefix.length ? [prefix[0], [...prefix.slice(1), process.execPath]] : [process.execPath, []];
}

function processLike(versions = {}) {
  return { versions: { node: '20.20.2', chrome: '120.0.6099.56', napi: '9', ...versions } };
}

// How many compile jobs the build and test tools run at once: QXWIRE_JOBS,
// else 2 (CI machines may have only two cores).
function jobs() {
  const n = Number.parseInt(process.env.QXWIRE_JOBS || '', 10);
  return n > 0 ? n : 2;
}

module.exports = { modulePath, moduleUnderTest, build, childNode, processLike, jobs };
