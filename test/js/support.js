'use strict';
// Shared fixtures of the JavaScript tests: which host runs the tests and
// where it differs from Node, and the assertions the suites share. Where the
// module lives and the process-like object come from tools/testing.js.
const assert = require('node:assert/strict');
const fs = require('node:fs');
const { modulePath, build, childNode, processLike } = require('../../tools/testing');
const { firstDraw } = require('../../lib/internal');

// The runtime that runs the tests: 'node', 'bun' or 'deno'.
const host = typeof globalThis.Bun !== 'undefined' ? 'bun' : typeof globalThis.Deno !== 'undefined' ? 'deno' : 'node';

// Where the host's Node-API differs from Node's in what a test can see. The
// module passes on what the host reports, so these change only the host's
// part of a result (whether a call is let in, an exception's class or text),
// never the module's own messages or bytes. docs/platforms.md lists the
// same differences. For the WebAssembly build (build === 'wasm') the
// host's Node-API is emnapi's, running in JavaScript, on every host, so the
// differences of Deno's own Node-API do not apply to it, and the loader
// replaces emnapi's functions where they differ from Node's (wasm/core.mjs);
// docs/platforms.md lists what is left.
const wasm = build === 'wasm';
const quirks = {
  // require() of the module file returns an exports object that also carries
  // the loader's own `exports` property (pointing at itself).
  loaderAddsExports: host === 'bun',
  // A method called on an object without a native instance is let in, and
  // the module reports napi_unwrap's failure: Error "Invalid argument". Node
  // refuses the call first (TypeError "Illegal invocation").
  foreignReceiverRuns: host !== 'node' && !wasm,
  // An instance of the class from another load of the file is accepted.
  // (Each load of the WebAssembly build has a runtime of its own, which
  // knows only its own instances, and refuses the others as Node does.)
  anyInstanceReceiver: host !== 'node' && !wasm,
  // Methods are defined writable.
  writableMethods: host === 'deno' && !wasm,
  // The class can be called without new.
  callableClass: host === 'deno' && !wasm,
  // A failed read of a method's argument may come with no type status and no
  // text (seen in parse and marshal), so the module raises Error "Error in
  // native callback" instead of the host's TypeError.
  untypedArgumentReads: host === 'deno' && !wasm,
  // napi_get_value_int32 converts any value ('5' to 5, null to 0) instead of
  // refusing what is not a number.
  int32Converts: host === 'deno' && !wasm,
  // Reading a property of undefined or null throws the host's own TypeError
  // ("Cannot convert undefined or null to object"), which the module passes
  // on, instead of reporting napi_object_expected.
  objectReadThrows: host === 'deno' && !wasm,
  // undefined or null thrown by a getter is lost: the read gives undefined.
  losesNullishThrow: host === 'deno' && !wasm,
  // The host cannot run with its clock at 1970-01-01 00:00:00 or before: it
  // stops with a panic.
  noClockAtEpoch: host === 'deno',
  // A child started as `host -r module script` does not load the module first.
  noPreload: host === 'deno',
  // The WebAssembly build reads the clock through the host's Date.now(), and
  // Bun reads the system clock on its own between two of those readings, so
  // a clock that steps on every reading steps more than once between them.
  clockReadBetween: host === 'bun' && wasm,
};

// The reason a test cannot run on this platform, or undefined where it can:
// reasons is keyed by process.platform. Used as a test's skip option, so that
// a run there reports the test as skipped with its reason.
function platformSkip(reasons) {
  return Object.hasOwn(reasons, process.platform) ? reasons[process.platform] : undefined;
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

// The host key carried by a token: bytes 4-7 XOR bytes 0-3, read as signed.
function hostKeyOf(token) {
  return token.readUInt32BE(4) ^ token.readUInt32BE(0);
}

// Bytes from hex pairs, spaces ignored: hex('01 ab') is <Buffer 01 ab>.
const hex = (s) => Buffer.from(s.replace(/ /g, ''), 'hex');

// The texts of the host's reports of a failed value read.
const HOST_READ_MESSAGES = new Set(['A string was expected', 'A number was expected', 'A boolean was expected']);

// Asserts that fn throws exactly this class with exactly this message.
function assertThrows(fn, cls, message, label) {
  assert.throws(fn, (e) => {
    assert.equal(e.constructor, cls, label);
    assert.equal(e.message, message, label);
    return true;
  }, label);
}

// Asserts that fn throws a TypeError with exactly this message; for a failed
// argument read on a host that may report it untyped, that or the module's
// generic Error.
function assertTypeError(fn, message, label) {
  if (!(quirks.untypedArgumentReads && HOST_READ_MESSAGES.has(message))) {
    assertThrows(fn, TypeError, message, label);
    return;
  }
  assert.throws(fn, (e) => {
    const typed = e.constructor === TypeError && e.message === message;
    const untyped = e.constructor === Error && e.message === 'Error in native callback';
    assert.ok(typed || untyped, `${label}: ${e.constructor.name}: ${e.message}`);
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

module.exports = {
  modulePath, build, childNode, platformSkip, host, quirks, underSanitizer, plainChildEnv, processLike, hostKeyOf,
  hex, assertThrows, assertTypeError, mulberry32, firstDraw,
};
