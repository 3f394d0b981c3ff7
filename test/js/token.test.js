'use strict';
// token and baseKey on the live clock.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { modulePath, processLike, hostKeyOf, firstDraw } = require('./support');

const { QXHelper } = require(modulePath);

const nowSecond = () => Math.floor(Date.now() / 1000);

// Runs fn within one second of Date.now(). The module reads the same real-time
// clock, so the second seen on both sides of the calls is the one they used;
// when less than ROOM_MS is left of the current second, the run waits for the
// next one rather than straddle the turn.
const ROOM_MS = 200;
const pause = new Int32Array(new SharedArrayBuffer(4));
const sleep = (ms) => Atomics.wait(pause, 0, 0, ms);

function inOneSecond(fn) {
  const left = 1000 - (Date.now() % 1000);
  if (left < ROOM_MS) sleep(left + 1);
  const before = nowSecond();
  const result = fn();
  const after = nowSecond();
  assert.equal(after, before, 'the calls took more than the room left in their second');
  return { second: before, result };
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
  const seconds = new Set();
  // Spread the calls out until they have covered at least two seconds.
  for (let i = 0; i < 200 || seconds.size < 2; i++) {
    const { second, result: t } = inOneSecond(() => h.token());
    const r = t.readUInt32BE(0);
    assert.equal((t.readUInt32BE(8) ^ r) >>> 0, second % 2 ** 32);
    assert.equal(r, firstDraw(second));
    seconds.add(second);
    sleep(6);
  }
});

test('right after Date.now() turns a second, baseKey and token already use it', () => {
  // A clock that trails the real-time one (a coarse kernel clock does, by a few
  // milliseconds) still gives the previous second here.
  const h = new QXHelper(processLike());
  for (let i = 0; i < 5; i++) {
    const left = 1000 - (Date.now() % 1000);
    if (left > 30) sleep(left - 30);
    const start = nowSecond();
    let second;
    do { second = nowSecond(); } while (second === start);
    const key = h.baseKey(1);
    const t = h.token();
    assert.equal(key, firstDraw(second), `baseKey at the start of second ${second} (turn ${i})`);
    assert.equal(t.readUInt32BE(0), firstDraw(second), `token r at the start of second ${second}`);
    assert.equal((t.readUInt32BE(8) ^ t.readUInt32BE(0)) >>> 0, second % 2 ** 32, `token time at ${second}`);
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
