'use strict';
// token and baseKey on the live clock.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { modulePath, processLike, hostKeyOf } = require('./support');

const { QXHelper } = require(modulePath);

// First output of the generator after seeding it with the low 32 bits of a
// seconds count: one step of state * 214013 + 2531011 mod 2^32, bits 16-30.
function firstDraw(seconds) {
  const seed = Number(BigInt.asUintN(32, BigInt(seconds)));
  const state = (Math.imul(seed, 214013) + 2531011) >>> 0;
  return (state >>> 16) & 0x7fff;
}

const nowSecond = () => Math.floor(Date.now() / 1000);

// The module reads time with std::time(), which on Linux may come from a coarse
// clock that trails Date.now() by a scheduler tick right after a second starts.
// So a measurement begins only once the current second is SETTLE_MS old, and is
// repeated when the second changed while it ran.
const SETTLE_MS = 30;

function inOneSecond(fn, attempts = 5) {
  const seen = [];
  for (let i = 0; i < attempts; i++) {
    while (Date.now() % 1000 < SETTLE_MS) { /* wait for the second to settle */ }
    const before = nowSecond();
    const result = fn();
    const after = nowSecond();
    if (before === after) return { second: before, result };
    seen.push(`${before}..${after}`);
  }
  assert.fail(`the clock second changed during every attempt: ${seen.join(', ')}`);
}

// Host keys worked out by hand: digit string, conversions, chrome term
// (truncated, or -2147483648 out of range), wrapping sum, key = -(sum % 2147483647).
const KEYS = [
  // node, chrome, napi, host key
  ['20.20.2', '120.0.6099.56', '9', -1200630167], // 20202 + 1200609956 + 9
  ['18.17.1', '114.0.5735.289', '9', 2147465468], // 18171 + INT32_MIN + 9
  ['1.0', '-2147483648', '0', 2147483638], // 10 + INT32_MIN, in range
  ['100', '-99.5', '3', 892], // 100 - 995 + 3
  ['1000000000', '1e9', '1000000000', 1294967296], // 3e9 wraps to -1294967296
  ['2147483647', '2147483647', '0', 2], // wraps to -2
  ['2147483646', '1', '0', 0], // sum equals the modulus
  ['2147483646', '0', '0', -2147483646], // largest magnitude a key can have
  ['0', '0', '0', 0],
];

test('every token has the layout, is a fresh buffer and carries the host key', () => {
  const helpers = KEYS.map(([node, chrome, napi, key]) => [new QXHelper({ versions: { node, chrome, napi } }), key, `${node} / ${chrome} / ${napi}`]);
  const tokens = [];
  for (let round = 0; round < 50; round++) {
    for (const [h, key, label] of helpers) {
      const t = h.token();
      assert.ok(Buffer.isBuffer(t));
      assert.equal(t.length, 12);
      assert.equal(t[0], 0);
      assert.equal(t[1], 0);
      assert.ok(t[2] < 0x80, `byte 2 is 0x${t[2].toString(16)}`);
      assert.equal(hostKeyOf(t), key, label);
      tokens.push(t);
    }
  }
  // A token sharing memory with another would be overwritten by the later fill.
  for (const [i, t] of tokens.entries()) for (const at of [0, 4, 8]) t.writeUInt32BE(i, at);
  for (const [i, t] of tokens.entries()) {
    assert.deepEqual([0, 4, 8].map((at) => t.readUInt32BE(at)), [i, i, i], `token ${i} was overwritten`);
  }
  assert.equal(new Set(tokens).size, tokens.length);
});

test('the time read back is the current second and r is its first draw', () => {
  const h = new QXHelper(processLike());
  const pause = new Int32Array(new SharedArrayBuffer(4));
  const seconds = new Set();
  // Spread the calls out until they have covered at least two seconds.
  for (let i = 0; i < 200 || seconds.size < 2; i++) {
    const { second, result: t } = inOneSecond(() => h.token());
    const r = t.readUInt32BE(0);
    assert.equal((t.readUInt32BE(8) ^ r) >>> 0, second % 2 ** 32);
    assert.equal(r, firstDraw(second));
    seconds.add(second);
    Atomics.wait(pause, 0, 0, 6);
  }
});

test('the generator model gives the known first draws', () => {
  // Guards the model the other tests compare with: published first outputs,
  // and seeds that differ by 2^32 (or are -1, all bits set) fold as expected.
  assert.deepEqual([0, 1, 2, 1552000000, -1, 2 ** 32].map(firstDraw), [38, 41, 45, 17969, 35, 38]);
});

test('token ignores its arguments and agrees with baseKey within one second', () => {
  const p = processLike();
  const h = new QXHelper(p);
  const twin = new QXHelper(p);
  const argLists = [[], [1, 2, 3], [undefined], [null, {}, 'x', Symbol('s'), 7n]];
  const { second, result } = inOneSecond(() => ({
    tokens: argLists.map((args) => h.token(...args)),
    twin: twin.token(),
    key: h.baseKey(0),
  }));
  const [first] = result.tokens;
  for (const [i, t] of result.tokens.entries()) {
    assert.deepEqual(t, first, `token(${argLists[i].map(String).join(', ')})`);
  }
  assert.deepEqual(result.twin, first);
  assert.equal(result.key, first.readUInt32BE(0));
  assert.equal(result.key, firstDraw(second));
});

test('baseKey needs one argument and ignores its value', () => {
  const h = new QXHelper(processLike());
  assert.throws(() => h.baseKey(), { name: 'TypeError', message: 'Wrong number of arguments' });
  assert.throws(() => h.baseKey(), (e) => e.constructor === TypeError);
  const argLists = [[undefined], [0], [{}], [null], ['x'], [1, 2, 3]];
  const { second, result } = inOneSecond(() => argLists.map((args) => h.baseKey(...args)));
  const expected = firstDraw(second);
  for (const [i, k] of result.entries()) {
    assert.equal(typeof k, 'number');
    assert.ok(Number.isInteger(k) && k >= 0 && k <= 32767, `baseKey gave ${k}`);
    assert.equal(k, expected, `baseKey(${argLists[i].map(String).join(', ')})`);
  }
});

test('baseKey does not depend on the instance', () => {
  const a = new QXHelper(processLike());
  const b = new QXHelper({ versions: { node: '0', chrome: '0', napi: '0' } });
  const { second, result } = inOneSecond(() => [a.baseKey(0), b.baseKey(0), a.baseKey(1)]);
  assert.deepEqual(result, Array(3).fill(firstDraw(second)));
});
