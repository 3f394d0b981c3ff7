'use strict';
const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { modulePath, build, processLike, hostKeyOf, quirks, assertThrows, assertTypeError, plainChildEnv } = require('./support');

const addon = require(modulePath);
const { QXHelper } = addon;
const METHODS = ['serialize', 'token', 'baseKey', 'code', 'parse', 'marshal'];

// The names the module itself puts on its exports object.
function exportedNames(exports) {
  const names = Object.keys(exports);
  return quirks.loaderAddsExports ? names.filter((n) => !(n === 'exports' && exports.exports === exports)) : names;
}

test('exports only the class, named QXHelper', () => {
  assert.deepEqual(exportedNames(addon), ['QXHelper']);
  assert.equal(typeof QXHelper, 'function');
  assert.equal(QXHelper.name, 'QXHelper');
});

test('prototype carries the six methods in order with default attributes', () => {
  const names = Object.getOwnPropertyNames(QXHelper.prototype).filter((n) => n !== 'constructor');
  assert.deepEqual(names, METHODS);
  for (const name of METHODS) {
    const d = Object.getOwnPropertyDescriptor(QXHelper.prototype, name);
    assert.equal(typeof d.value, 'function', name);
    assert.deepEqual([d.writable, d.enumerable, d.configurable], [quirks.writableMethods, false, false], name);
  }
});

test('assigning to a method leaves it in place', { skip: quirks.writableMethods && 'the host defines methods writable' }, () => {
  const h = new QXHelper(processLike());
  const before = QXHelper.prototype.code;
  // Sloppy-mode assignment is silently ignored; strict-mode assignment throws.
  const sloppyAssign = new Function('o', 'o.code = function () { return 0; };');
  sloppyAssign(QXHelper.prototype);
  sloppyAssign(h);
  assert.equal(QXHelper.prototype.code, before);
  assert.equal(h.code, before);
  assert.equal(h.code('YWJj'), 891568578);
  assert.throws(() => { QXHelper.prototype.token = null; }, TypeError);
  assert.throws(() => { h.token = null; }, TypeError);
});

test('calling the class without new is refused', { skip: quirks.callableClass && 'the host lets the class be called without new' }, () => {
  assert.throws(() => QXHelper(processLike()), {
    name: 'TypeError',
    message: "Class constructors cannot be invoked without 'new'",
  });
  const h = new QXHelper(processLike());
  assert.ok(h instanceof QXHelper);
  assert.equal(Object.getPrototypeOf(h), QXHelper.prototype);
});

test('new.target decides whether the class constructs', { skip: quirks.callableClass && 'the host lets the class be called without new' }, () => {
  const NO_NEW = "Class constructors cannot be invoked without 'new'";
  const P = processLike();
  class Other {}
  class Sub extends QXHelper {}
  const sub = new Sub(P);
  assert.equal(Object.getPrototypeOf(sub), Sub.prototype);
  assert.equal(sub.code('YWJj'), 891568578);
  const fromPrototype = Object.create(QXHelper.prototype);
  const made = Reflect.construct(QXHelper, [P], Other);
  assert.equal(Object.getPrototypeOf(made), Other.prototype);
  assert.equal(QXHelper.prototype.code.call(made, 'YWJj'), 891568578);
  assertThrows(() => QXHelper.call(fromPrototype, P), TypeError, NO_NEW);
  assert.throws(() => fromPrototype.code('YWJj'), quirks.foreignReceiverRuns ? Error : TypeError);
});

// Expected keys worked out by hand: digit strings, conversions, chrome term
// (truncated, or -2147483648 out of range), wrapping sum, key = -(sum % 2147483647).
const KEYS = [
  // node, chrome, napi, host key
  ['10.11.0', '66.0.3359.181', '3', 2147473535], // 10110 + INT32_MIN + 3
  ['20.20.2', '1.2', '9', -20223], // 20202 + 12 + 9
  [' 12.0', '-5.9', '1.2-beta', -73], // 120 - 59 + 12
  ['-2147483648', '0', '0', 1], // INT32_MIN % M = -1
  ['2147483647', '2', '0', 0], // wraps to -2147483647 = -M
  ['2147483647', '0', '0', 0], // M % M
  ['1', 'inf', '1', 2147483646], // 2 + INT32_MIN
  ['1', 'nan', '1', 2147483646],
  ['5', '4e-320', '6', -11], // subnormal chrome number truncates to 0
  ['0', '15e-1', '0', -1], // 1.5 truncates toward zero to 1
  ['0', '-15e-1', '0', 1], // -1.5 truncates toward zero to -1
  ['0', '2147483647', '0', 0],
  ['0', '2147483648', '0', 1], // out of range: INT32_MIN
  ['0', '0x1p4', '0', -16],
];

test('host key derivation through the token', () => {
  for (const [node, chrome, napi, key] of KEYS) {
    const h = new QXHelper({ versions: { node, chrome, napi } });
    assert.equal(hostKeyOf(h.token()), key, `${node} / ${chrome} / ${napi}`);
  }
  const p = processLike();
  assert.equal(hostKeyOf(new QXHelper(p).token()), hostKeyOf(new QXHelper(p).token()));
});

const FAILURES = [
  // constructor argument, class, message
  [undefined, TypeError, 'An object was expected'],
  [null, TypeError, 'An object was expected'],
  [{}, TypeError, 'An object was expected'],
  [{ versions: 5 }, TypeError, 'A string was expected'],
  [{ versions: { node: 10, chrome: '1', napi: '1' } }, TypeError, 'A string was expected'],
  [{ versions: { node: '1', napi: '1' } }, TypeError, 'A string was expected'],
  [{ versions: { node: '1', chrome: '1', napi: new String('1') } }, TypeError, 'A string was expected'],
  [processLike({ node: 'x10.1' }), Error, 'invalid stoi argument'],
  [processLike({ node: '' }), Error, 'invalid stoi argument'],
  [processLike({ node: '.' }), Error, 'invalid stoi argument'],
  [processLike({ napi: '+' }), Error, 'invalid stoi argument'],
  [processLike({ node: '99999999999' }), Error, 'stoi argument out of range'],
  [processLike({ napi: '2147483648' }), Error, 'stoi argument out of range'],
  [processLike({ chrome: 'x' }), Error, 'invalid stod argument'],
  [processLike({ chrome: '' }), Error, 'invalid stod argument'],
  [processLike({ chrome: '1e999' }), Error, 'stod argument out of range'],
  [processLike({ chrome: '1e-999' }), Error, 'stod argument out of range'],
];

// What a failed object read throws on this host.
const OBJECT_EXPECTED = quirks.objectReadThrows ? 'Cannot convert undefined or null to object' : 'An object was expected';

test('construction failures carry their class and message', () => {
  for (const [arg, cls, message] of FAILURES) {
    const expected = message === 'An object was expected' ? OBJECT_EXPECTED : message;
    assert.throws(() => new QXHelper(arg), (e) => {
      assert.equal(e.constructor, cls, `${JSON.stringify(arg)}: ${e}`);
      assert.equal(e.message, expected);
      assert.equal(e.code, undefined);
      return true;
    });
  }
  assertThrows(() => new QXHelper(), TypeError, OBJECT_EXPECTED);
});

// A proxy that records every property read made on it.
function recorder(target, log, label) {
  return new Proxy(target, {
    get(t, key, receiver) {
      log.push(`${label}.${String(key)}`);
      return Reflect.get(t, key, receiver);
    },
  });
}

test('properties are read in order and not after the first failure', () => {
  const cases = [
    [{ node: '1', chrome: '2', napi: '3' }, ['versions', 'node', 'chrome', 'napi']],
    [{ node: 1, chrome: '2', napi: '3' }, ['versions', 'node']],
    [{ node: 'x', chrome: '2', napi: '3' }, ['versions', 'node']],
    [{ node: '1', chrome: 'x', napi: '3' }, ['versions', 'node', 'chrome']],
    [{ node: '1', chrome: '2', napi: 'x' }, ['versions', 'node', 'chrome', 'napi']],
  ];
  for (const [versions, expected] of cases) {
    const log = [];
    const arg = recorder({ versions: recorder(versions, log, 'v') }, log, 'p');
    try { new QXHelper(arg); } catch { /* the failure itself is checked above */ }
    assert.deepEqual(log, expected.map((k) => (k === 'versions' ? 'p.versions' : `v.${k}`)));
  }
});

test('a getter that throws delivers its own exception unchanged', () => {
  const mine = new RangeError('from the getter');
  assert.throws(() => new QXHelper({ get versions() { throw mine; } }), (e) => e === mine);
  let chromeRead = false;
  const versions = {
    get node() { throw mine; },
    get chrome() { chromeRead = true; return '1'; },
  };
  assert.throws(() => new QXHelper({ versions }), (e) => e === mine);
  assert.equal(chromeRead, false);
  for (const primitive of quirks.losesNullishThrow ? [42, 'text'] : [42, 'text', undefined, null]) {
    assert.throws(() => new QXHelper({ get versions() { throw primitive; } }), (e) => e === primitive);
  }
  const proxy = new Proxy({}, { get() { throw mine; } });
  assert.throws(() => new QXHelper(proxy), (e) => e === mine);
});

test('several failed reads in one call deliver the last one', () => {
  const h = new QXHelper(processLike());
  assertTypeError(() => h.marshal(1, 'x', 2), 'A boolean was expected');
  assertTypeError(() => h.marshal(1, 'x', true), 'A number was expected');
  assertTypeError(() => h.marshal(1, 2, true), 'A string was expected');
});

test('a method on a receiver without a native instance does not run', () => {
  for (const name of METHODS) {
    const fn = QXHelper.prototype[name];
    for (const receiver of [{}, Object.create(QXHelper.prototype), undefined, 5]) {
      const label = `${name} on ${String(receiver)}`;
      if (quirks.foreignReceiverRuns) assertThrows(() => fn.call(receiver, 'YWJj', 1, true), Error, 'Invalid argument', label);
      else assert.throws(() => fn.call(receiver, 'YWJj', 1, true), TypeError, label);
    }
  }
});

// A second, test-only add-on (fixtures/foreign) binds a 4-byte value of its
// own to plain objects. Node refuses such a receiver before the method runs;
// other hosts let the call in, and the module must not take the foreign
// allocation for its own instance (token would read past it).
const FOREIGN = path.join(__dirname, 'fixtures', 'foreign', 'build', 'Release', 'foreign.node');
// The test add-on is built for the build machine; a run of a cross-built
// binary (QXWIRE_CROSS_RUN, set by test/cross/run.js) has none of its own.
const noForeign = process.env.QXWIRE_CROSS_RUN
  ? `the test add-on is built for the build machine, not for ${process.env.QXWIRE_CROSS_RUN}`
  : !fs.existsSync(FOREIGN) && `no test add-on at ${FOREIGN} (npm run build:foreign)`;

test("a method never runs on another add-on's object", { skip: noForeign }, () => {
  const foreign = require(FOREIGN);
  const own = new QXHelper(processLike());
  const receivers = [['wrapped', foreign.wrapped()], ['wrapped and tagged', foreign.tagged()],
    ['wrapped, with our prototype', Object.setPrototypeOf(foreign.wrapped(), QXHelper.prototype)]];
  // token first: it is the one method that reads its native instance.
  for (const name of ['token', ...METHODS.filter((m) => m !== 'token')]) {
    const args = name === 'serialize' ? ['a', 'b', 'c'] : ['YWJj', 1, true];
    for (const [kind, receiver] of receivers) {
      assertThrows(() => QXHelper.prototype[name].apply(receiver, args), TypeError, 'Illegal invocation', `${name} on ${kind}`);
      assert.equal(foreign.read(receiver), 0x2a2a2a2a, `${name} on ${kind} left the foreign value alone`);
    }
    assert.doesNotThrow(() => QXHelper.prototype[name].apply(own, args), name);
  }
  assert.equal(hostKeyOf(own.token()), hostKeyOf(new QXHelper(processLike()).token()));
});

test('many arguments behave as the first ones only', () => {
  const h = new QXHelper(processLike());
  const extra = [1, {}, null, undefined, 'x', Symbol('s'), 7n];
  assert.equal(h.code('YWJj', ...extra), h.code('YWJj'));
  assert.deepEqual(h.marshal('YWJj', 3, true, ...extra), h.marshal('YWJj', 3, true));
  assert.deepEqual(h.serialize('a', 'b', 'c', ...extra), h.serialize('a', 'b', 'c'));
  assert.deepEqual(h.parse('AQ==', ...extra), h.parse('AQ=='));
});

test('the module file exports only its registration pointer', (t) => {
  if (build === 'wasm') return t.skip('the WebAssembly build has no ELF symbols; test/wasm checks its exports');
  if (process.platform !== 'linux') return t.skip('ELF dynamic symbols are checked on Linux only');
  const { spawnSync } = require('node:child_process');
  const nm = spawnSync('nm', ['-D', '--defined-only', modulePath], { encoding: 'utf8', env: plainChildEnv() });
  if (nm.error) return t.skip(`nm is not available: ${nm.error.message}`);
  assert.equal(nm.status, 0, nm.stderr);
  const symbols = nm.stdout.trim().split('\n').map((line) => line.split(/\s+/).slice(1));
  assert.deepEqual(symbols, [['D', '_register_addon_']]);
});
