'use strict';
// Child process of arguments.test.js: calls every method and the constructor
// with generated arguments of every JavaScript type. Every call must end in a
// result or a thrown Error (or the very value a trap or getter threw); where
// the outcome follows from the argument types, it is checked exactly. A crash
// ends this process, which the parent reports with the seed.
//
// Replay: QXWIRE_SEED=<seed> node test/js/arguments-child.js
const assert = require('node:assert/strict');
const util = require('node:util');
const zlib = require('node:zlib');
const { modulePath, mulberry32, quirks } = require('./support');

const { QXHelper } = require(modulePath);

const seed = Number(process.env.QXWIRE_SEED) >>> 0;
const CALLS = Number(process.env.QXWIRE_ARGUMENT_CALLS || 20000);
const random = mulberry32(seed);
const below = (n) => Math.floor(random() * n);
const pick = (list) => list[below(list.length)];
const chance = (p) => random() < p;

// ---- values that throw -----------------------------------------------------

// What traps and getters throw: primitives as well as errors. A call that ends
// in one of these must deliver that very value.
const THROWN_PRIMITIVES = [42, -0, 'thrown string', Symbol('thrown'), 7n, null, undefined, false];
const planted = new Set(THROWN_PRIMITIVES);
function thrownValue() {
  if (chance(0.5)) return pick(THROWN_PRIMITIVES);
  const e = chance(0.5) ? new Error('planted') : new RangeError('planted');
  planted.add(e);
  return e;
}

const TRAPS = ['get', 'set', 'has', 'ownKeys', 'getOwnPropertyDescriptor', 'getPrototypeOf', 'setPrototypeOf',
  'defineProperty', 'deleteProperty', 'isExtensible', 'preventExtensions', 'apply', 'construct'];

// What each throwing object throws, for the checks that know it must come out.
const thrownBy = new WeakMap();

function throwingProxy(target) {
  const value = thrownValue();
  const handler = {};
  for (const trap of TRAPS) handler[trap] = () => { throw value; };
  const proxy = new Proxy(target, handler);
  thrownBy.set(proxy, value);
  return proxy;
}

function throwingGetter(name, target = {}) {
  const value = thrownValue();
  thrownBy.set(target, value);
  return Object.defineProperty(target, name, { get() { throw value; }, enumerable: true });
}

// ---- generated values ------------------------------------------------------

const BASE64 = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/';
const randomBytes = (n) => Buffer.from(Array.from({ length: n }, () => below(256)));

// Large strings are made once; drawn rarely, they still pass the megabyte mark.
const HUGE = [
  randomBytes(3 << 20).toString('base64'), // 4 MiB of clean Base64
  `${randomBytes(1 << 20).toString('base64')}\ud800${'A'.repeat(1 << 20)}`, // stops at a lone surrogate
  '\u00e9\ud83d\ude00'.repeat(1 << 19), // 3.5 MiB of UTF-8, none of it Base64
];

function randomString() {
  switch (below(9)) {
    case 0: return '';
    case 1: return Array.from({ length: below(40) }, () => BASE64[below(64)]).join('');
    case 2: return randomBytes(below(60)).toString('base64'); // padded, clean
    case 3: return Array.from({ length: below(24) }, () => String.fromCharCode(below(0x10000))).join('');
    case 4: return pick(['\ud800', '\udfff', 'YW\udc00Jj', 'YWJj\ud83d', '\u0000', 'YW\u0000Jj', 'YW Jj', 'YW-_Jj', '====']);
    case 5: return pick(['1', '20.20.2', '120.0.6099.56', '9', '-5.9', ' 7', '1e999', 'NaN(0)', 'inf', '0x1p3', '99999999999', '.', '+']);
    case 6: return `${randomBytes(below(30)).toString('base64')}${pick(['=', '.', '\n', '\u00e9', '\ud800'])}${randomBytes(below(10)).toString('base64')}`;
    case 7: return chance(0.02) ? pick(HUGE) : 'YWJj';
    default: return String.fromCodePoint(...Array.from({ length: below(12) }, () => below(0x110000)).map((c) => (c >= 0xd800 && c < 0xe000 ? 0x41 : c)));
  }
}

const SPECIAL_NUMBERS = [0, -0, 1, -1, NaN, Infinity, -Infinity, 0.5, -0.5, 2 ** 31, -(2 ** 31), 2 ** 31 - 1, 2 ** 32,
  2 ** 32 + 5, -(2 ** 32) - 7, 2 ** 53, Number.MAX_SAFE_INTEGER, Number.MAX_VALUE, Number.MIN_VALUE, 5e-324, 1e300, -1e-300];

function randomNumber() {
  if (chance(0.5)) return pick(SPECIAL_NUMBERS);
  if (chance(0.5)) return (below(2 ** 32) - 2 ** 31) * (chance(0.1) ? 2 ** below(40) : 1);
  return (random() - 0.5) * 2 ** below(1100);
}

function randomVersions(depth) {
  const v = {};
  for (const name of ['node', 'chrome', 'napi']) {
    if (chance(0.9)) v[name] = chance(0.7) ? randomString() : randomValue(depth + 1);
  }
  return v;
}

// A process-like argument for the constructor, sane or not, with what
// construction must give where that is known: 'instance', or the value that
// a getter or trap throws before anything else can fail.
function processArgument(depth) {
  const thrownFrom = (value, holder = value) => ({ value, expect: { thrown: thrownBy.get(holder) } });
  switch (below(8)) {
    case 0: return { value: { versions: { node: '20.20.2', chrome: '120.0.6099.56', napi: '9' } }, expect: 'instance' };
    case 1: return { value: { versions: randomVersions(depth) } };
    case 2: return thrownFrom(throwingGetter('versions'));
    case 3: {
      // node is read first: a getter on chrome or napi is never reached
      // because the missing node fails the string read.
      const versions = throwingGetter(pick(['node', 'chrome', 'napi']));
      return 'node' in versions ? thrownFrom({ versions }, versions) : { value: { versions } };
    }
    case 4: {
      const versions = throwingGetter(pick(['chrome', 'napi']), { node: '1', chrome: '2', napi: '3' });
      return thrownFrom({ versions }, versions);
    }
    case 5: { const versions = throwingProxy({}); return thrownFrom({ versions }, versions); }
    case 6: return thrownFrom(throwingProxy({ versions: { node: '1', chrome: '1', napi: '1' } }));
    default: return { value: Object.freeze({ versions: Object.freeze(randomVersions(depth)) }) };
  }
}

const helpers = [new QXHelper({ versions: { node: '1', chrome: '2', napi: '3' } })];

function randomObject(depth) {
  switch (below(24)) {
    case 0: return {};
    case 1: return Object.create(null);
    case 2: return Object.freeze({ a: 1 });
    case 3: return [1, 'two', undefined];
    case 4: return randomBytes(below(20));
    case 5: return new Uint8Array(below(8));
    case 6: return new Float64Array([1.5, NaN]);
    case 7: return new BigInt64Array(2);
    case 8: return new DataView(new ArrayBuffer(4));
    case 9: return new ArrayBuffer(8);
    case 10: return new SharedArrayBuffer(8);
    case 11: return throwingProxy(chance(0.5) ? {} : () => {});
    case 12: { const { proxy, revoke } = Proxy.revocable({}, {}); revoke(); return proxy; }
    case 13: return processArgument(depth).value;
    case 14: return new String('YWJj');
    case 15: return Object(7);
    case 16: return new Date(0);
    case 17: return /YWJj/g;
    case 18: return new Map([[1, 2]]);
    case 19: return new Error('an argument');
    case 20: return Promise.resolve(1);
    case 21: return pick(helpers);
    case 22: return Object.create(QXHelper.prototype);
    default: return throwingGetter('valueOf');
  }
}

const FUNCTIONS = [() => 1, function named() {}, class K {}, async () => {}, function* gen() {}, Math.max.bind(null, 1),
  QXHelper, QXHelper.prototype.code, Symbol, BigInt];

function randomValue(depth = 0) {
  switch (below(depth > 1 ? 7 : 9)) {
    case 0: return pick([undefined, null, true, false]);
    case 1: case 2: return randomString();
    case 3: return randomNumber();
    case 4: return pick([0n, -1n, 1n << 64n, BigInt(below(1000))]);
    case 5: return pick([Symbol(), Symbol('s'), Symbol.iterator, Symbol.for('qx')]);
    case 6: return pick(FUNCTIONS);
    default: return randomObject(depth);
  }
}

// ---- what the module must return ------------------------------------------

const isString = (v) => typeof v === 'string';
const isNumber = (v) => typeof v === 'number';
const isBoolean = (v) => typeof v === 'boolean';

// Decoding stops at the first byte outside the alphabet, '=' included.
const decode = (text) => Buffer.from(/^[A-Za-z0-9+/]*/.exec(text)[0], 'base64');

function be32(n) {
  const b = Buffer.alloc(4);
  b.writeUInt32BE(n >>> 0);
  return b;
}

function triple(a, b, c) {
  return Buffer.concat([b, a, c].flatMap((s) => {
    const bytes = Buffer.from(s, 'utf8');
    return [be32(bytes.length), bytes];
  }));
}

function frame(text, key, compressed) {
  const body = decode(text);
  return Buffer.concat([Buffer.of(1), be32(zlib.crc32(body)), be32(0), be32(key | 0),
    Buffer.from(compressed ? 'g' : 'n'), body]);
}

function frameFields(text) {
  const d = decode(text);
  return { crc: d.subarray(1, 5), key: d.subarray(5, 13), compressed: d.subarray(13, 14), body: d.subarray(14) };
}

// The expected outcome of method(...args) on a real instance, from the types:
// { value } to compare, { check } to run on the result, or { typeError } with
// the message, null when only the class is known.
function expectation(method, args) {
  const [a, b, c] = args;
  switch (method) {
    case 'serialize':
      if (args.length < 3) return { typeError: 'Wrong number of arguments' };
      if (![a, b, c].every(isString)) return { typeError: 'Wrong arguments' };
      return { value: triple(a, b, c) };
    case 'token':
      return { check: (t, h) => Buffer.isBuffer(t) && t.length === 12 && t.readUInt32BE(0) < 32768 };
    case 'baseKey':
      if (args.length < 1) return { typeError: 'Wrong number of arguments' };
      return { check: (k) => Number.isInteger(k) && k >= 0 && k <= 32767 };
    case 'code':
      if (!isString(a)) return { typeError: 'A string was expected' };
      return { value: zlib.crc32(decode(a)) };
    case 'parse':
      if (args.length < 1) return { typeError: 'Wrong number of arguments' };
      if (!isString(a)) return { typeError: 'A string was expected' };
      return { value: frameFields(a) };
    case 'marshal':
      // Each read fails in turn; the caller sees the last failure.
      if (!isBoolean(c)) return { typeError: 'A boolean was expected' };
      if (!isNumber(b)) return { typeError: 'A number was expected' };
      if (!isString(a)) return { typeError: 'A string was expected' };
      return { value: frame(a, b, c) };
    default:
      throw new Error(`no method ${method}`);
  }
}

// ---- the calls -------------------------------------------------------------

const METHODS = ['serialize', 'token', 'baseKey', 'code', 'parse', 'marshal'];
const summary = Object.fromEntries([...METHODS, 'constructor', 'receiver'].map((m) => [m, { result: 0, error: 0, planted: 0 }]));
// Some hosts' inspect throws on a revoked proxy; a label must never throw.
const show = (v) => {
  try {
    return util.inspect(v, { showProxy: true, depth: 3, maxStringLength: 80, getters: false });
  } catch (e) {
    return `<not inspectable: ${e.message}>`;
  }
};

function call(label, args, fn, verify) {
  let outcome;
  try {
    outcome = { value: fn() };
  } catch (e) {
    outcome = { thrown: e };
  }
  try {
    verify(outcome);
  } catch (e) {
    const got = 'thrown' in outcome ? `threw ${show(outcome.thrown)}` : `returned ${show(outcome.value)}`;
    console.error(`QXWIRE_SEED=${seed}: ${label}(${args.map(show).join(', ')}) ${got}`);
    throw e;
  }
  return outcome;
}

function tally(name, outcome) {
  if (!('thrown' in outcome)) summary[name].result++;
  else if (planted.has(outcome.thrown)) summary[name].planted++;
  else summary[name].error++;
}

function thrownIsErrorOrPlanted({ thrown }) {
  if (!planted.has(thrown)) assert.ok(thrown instanceof Error, 'threw something that is neither an Error nor a planted value');
}

function argumentList() {
  const n = chance(0.2) ? below(8) : below(4);
  return Array.from({ length: n }, () => randomValue());
}

// Arguments of the types a method reads, often enough that results are
// checked as well as refusals; sometimes one of them wrong, some missing, or
// extra ones behind them.
const SHAPES = { serialize: 'sss', token: '', baseKey: 'a', code: 's', parse: 's', marshal: 'snb' };
function argumentsFor(method) {
  if (chance(0.4)) return argumentList();
  const make = { s: randomString, n: randomNumber, b: () => chance(0.5), a: randomValue };
  const args = [...SHAPES[method]].map((kind) => make[kind]());
  if (args.length > 0 && chance(0.3)) args[below(args.length)] = randomValue();
  if (chance(0.2)) args.push(...argumentList());
  if (chance(0.1)) args.length = below(args.length + 1);
  return args;
}

for (let i = 0; i < CALLS; i++) {
  // The constructor.
  const processLike = chance(0.7) ? processArgument(0) : null;
  const ctorArgs = processLike ? [processLike.value, ...argumentList().slice(0, 2)] : argumentList();
  const built = call('new QXHelper', ctorArgs, () => new QXHelper(...ctorArgs), (o) => {
    const expect = processLike && processLike.expect;
    if (expect === 'instance') assert.ok(!('thrown' in o), 'construction from a sane process object failed');
    if (expect && typeof expect === 'object') {
      assert.ok('thrown' in o, 'construction did not pass on what a getter threw');
      assert.equal(o.thrown, expect.thrown, 'construction threw something other than what the getter threw');
    }
    if ('thrown' in o) thrownIsErrorOrPlanted(o);
    else assert.ok(o.value instanceof QXHelper, 'new gave something other than an instance');
  });
  tally('constructor', built);
  if (!('thrown' in built) && chance(0.05)) helpers.push(built.value);

  // Every method on a real instance, with checked outcomes.
  const h = pick(helpers);
  for (const method of METHODS) {
    const args = argumentsFor(method);
    const expected = expectation(method, args);
    tally(method, call(method, args, () => h[method](...args), (o) => {
      if (expected.typeError) {
        assert.ok('thrown' in o, `expected TypeError "${expected.typeError}"`);
        assert.equal(o.thrown.constructor, TypeError);
        assert.equal(o.thrown.message, expected.typeError);
      } else {
        assert.ok(!('thrown' in o), `unexpected throw: ${show(o.thrown)}`);
        if (expected.check) assert.ok(expected.check(o.value, h), 'result out of its range');
        else assert.deepEqual(o.value, expected.value);
      }
    }));
  }

  // A method on a receiver that is no instance made by the class.
  const method = pick(METHODS);
  const receiver = chance(0.3) ? Object.create(QXHelper.prototype) : randomValue();
  if (!helpers.includes(receiver)) {
    const args = argumentList();
    tally('receiver', call(`${method}.call(${show(receiver)}, ...)`, args,
      () => Reflect.apply(QXHelper.prototype[method], receiver, args), (o) => {
        assert.ok('thrown' in o, 'a method ran on a receiver without a native instance');
        // A host that lets the call in gets napi_unwrap's failure reported.
        assert.equal(o.thrown.constructor, quirks.foreignReceiverRuns ? Error : TypeError);
      }));
  }
}

console.log(JSON.stringify({ seed, calls: CALLS, summary }));
