'use strict';
// Shared fixtures of the JavaScript tests: where the built module lives and a
// process-like object shaped like an Electron process.
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');

// The module under test: the local build, unless QXWIRE_TEST_MODULE names
// another binary of the same sources (a sanitizer build, a prebuilt binary,
// a cross-built one run under an emulator).
const modulePath = process.env.QXWIRE_TEST_MODULE
  ? path.resolve(process.env.QXWIRE_TEST_MODULE)
  : path.join(__dirname, '..', '..', 'build', 'Release', 'qxwire.node');

// How a test starts a child of the node under test: the same executable,
// behind QXWIRE_TEST_NODE_PREFIX (space-separated, e.g. an emulator) when
// that is set. Returns [command, leadingArgs].
function childNode() {
  const prefix = (process.env.QXWIRE_TEST_NODE_PREFIX || '').split(' ').filter(Boolean);
  return prefix.length ? [prefix[0], [...prefix.slice(1), process.execPath]] : [process.execPath, []];
}

// True when this process has an AddressSanitizer runtime mapped: npm run
// test:asan preloads it into node to run the sanitizer build of the module.
const underSanitizer = (() => {
  if (process.platform !== 'linux') return false;
  try {
    return /\/lib(asan|clang_rt\.asan)[^/]*\.so/.test(fs.readFileSync('/proc/self/maps', 'utf8'));
  } catch {
    return false;
  }
})();

const SANITIZER_RUNTIME = /(^|\/)lib(asan|clang_rt\.asan)[^/]*\.so/;

// The environment for a child that is not the node under test (nm,
// faketime): this process's environment without the sanitizer runtime in
// LD_PRELOAD. The runtime would check the child's own memory and leaks, and
// it must be the first library in a process, which rules out a second
// preload such as libfaketime.
function plainChildEnv(extra = {}) {
  const env = { ...process.env, ...extra };
  if (env.LD_PRELOAD !== undefined) {
    const kept = env.LD_PRELOAD.split(/[: ]/).filter((lib) => lib && !SANITIZER_RUNTIME.test(lib));
    if (kept.length) env.LD_PRELOAD = kept.join(':');
    else delete env.LD_PRELOAD;
  }
  return env;
}

function processLike(versions = {}) {
  return { versions: { node: '20.20.2', chrome: '120.0.6099.56', napi: '9', ...versions } };
}

// The host key carried by a token: bytes 4-7 XOR bytes 0-3, read as signed.
function hostKeyOf(token) {
  return token.readUInt32BE(4) ^ token.readUInt32BE(0);
}

// Bytes from hex pairs, spaces ignored: hex('01 ab') is <Buffer 01 ab>.
const hex = (s) => Buffer.from(s.replace(/ /g, ''), 'hex');

// Asserts that fn throws a TypeError with exactly this message.
function assertTypeError(fn, message, label) {
  assert.throws(fn, (e) => {
    assert.equal(e.constructor, TypeError, label);
    assert.equal(e.message, message, label);
    return true;
  }, label);
}

// mulberry32: a small seeded generator, so every run sees the same inputs.
function mulberry32(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

// First output of the module's generator after seeding it with the low 32 bits
// of a seconds count: one step of state * 214013 + 2531011 mod 2^32, bits 16-30.
function firstDraw(seconds) {
  const seed = Number(BigInt.asUintN(32, BigInt(seconds)));
  const state = (Math.imul(seed, 214013) + 2531011) >>> 0;
  return (state >>> 16) & 0x7fff;
}

module.exports = {
  modulePath, childNode, underSanitizer, plainChildEnv, processLike, hostKeyOf, hex, assertTypeError, mulberry32,
  firstDraw,
};
