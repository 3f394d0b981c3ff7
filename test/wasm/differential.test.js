'use strict';
// The two builds side by side on random inputs: texts of ASCII, of letters
// outside ASCII (two- and three-byte), of surrogate pairs, lone surrogates
// and control characters, Base64 with such junk inside, and arguments of
// the wrong type now and then. All six methods and the three Promise forms
// must give the same values and the same exceptions on both.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { processLike } = require('../../tools/testing');
const { mulberry32 } = require('../js/support');
const { promiseForms } = require('../../lib/promises');
const { create } = require('../../wasm/instance');

const native = require(path.join(__dirname, '..', '..', 'build', 'Release', 'qxwire.node'));
const wasm = create().exports;
const P = processLike();

const next = mulberry32(22);
const pick = (list) => list[Math.floor(next() * list.length)];
const PIECES = {
  ascii: ['a', 'Z', '0', ' ', '/', '+', '=', '-', '~', 'YWJj', 'QUJD'],
  twoByte: ['é', 'ü', 'ß', 'Ж', 'ω', '\u0080', '\u07ff'],
  threeByte: ['€', '数', 'ह', '\u0800', '\ufffd', '\uffff'],
  pairs: ['😀', '🎉', '\ud83d\udc4d\ud83c\udffd', '\udbff\udfff'],
  lone: ['\ud800', '\udbff', '\udc00', '\udfff'],
  junk: ['\u0000', '\u0001', '\u001f', '\u007f', '\t', '\n'],
};
const KINDS = Object.keys(PIECES);

// A text of one kind, or a mix of kinds, from empty to a few thousand units
// (past the 1 KiB of the in-place results and the first string's probe).
function randomText() {
  const kinds = next() < 0.5 ? [pick(KINDS)] : KINDS.filter(() => next() < 0.5);
  const size = next() < 0.1 ? Math.floor(next() * 4000) : Math.floor(next() * 80);
  let text = '';
  while (text.length < size) text += pick(PIECES[pick(kinds.length ? kinds : KINDS)]);
  return text;
}

// Base64 of random bytes, sometimes with a text of junk spliced in, or a
// frame that marshal made.
function randomBase64() {
  const bytes = Buffer.from(Array.from({ length: Math.floor(next() * (next() < 0.1 ? 3000 : 60)) }, () => next() * 256));
  let text = bytes.toString('base64');
  if (next() < 0.4) {
    const at = Math.floor(next() * (text.length + 1));
    text = text.slice(0, at) + randomText() + text.slice(at);
  }
  return next() < 0.1 ? randomText() : text;
}

const WRONG = [undefined, null, 5, 1.5, true, {}, Symbol('s'), 10n];
const maybeWrong = (value) => (next() < 0.08 ? pick(WRONG) : value);

function describe(value) {
  if (Buffer.isBuffer(value) || value instanceof Uint8Array) return `bytes ${Buffer.from(value).toString('hex')}`;
  if (value !== null && typeof value === 'object') {
    return Object.keys(value).map((k) => `${k}=${describe(value[k])}`).join(' ');
  }
  return value;
}
const errorOf = (e) => ({ threw: `${e && e.constructor && e.constructor.name}: ${e && e.message}` });
function outcome(fn) {
  try {
    return { value: describe(fn()) };
  } catch (e) {
    return errorOf(e);
  }
}
async function settled(fn) {
  try {
    return { value: describe(await fn()) };
  } catch (e) {
    return errorOf(e);
  }
}

// The calls, each with its arguments, drawn once for both builds.
const calls = [];
for (let i = 0; i < 400; i++) {
  const key = pick([0, -1, 7, 2 ** 31 - 1, -(2 ** 31), 2 ** 40 + 3, -1.5, NaN]);
  calls.push(
    ['serialize', [maybeWrong(randomText()), maybeWrong(randomText()), maybeWrong(randomText())].slice(0, next() < 0.05 ? 2 : 3)],
    ['code', [maybeWrong(randomBase64())]],
    ['marshal', [maybeWrong(randomBase64()), maybeWrong(key), maybeWrong(next() < 0.5)]],
    ['parse', next() < 0.03 ? [] : [maybeWrong(randomBase64())]],
  );
}
calls.push(['baseKey', []], ['baseKey', [randomText()]]);

test('both builds give the same values and exceptions for random texts, in every method and form', async () => {
  const run = async ({ QXHelper, forms }) => {
    const h = new QXHelper(P);
    const out = [];
    for (const [method, args] of calls) {
      out.push(outcome(() => h[method](...args)));
      if (forms[`${method}Async`]) out.push(await settled(() => forms[`${method}Async`](...args)));
    }
    return out;
  };
  const results = await Promise.all([native, wasm].map((b) => run({ QXHelper: b.QXHelper, forms: promiseForms(b) })));
  assert.equal(results[0].length, results[1].length);
  let differences = 0;
  results[0].forEach((n, i) => {
    if (JSON.stringify(n) !== JSON.stringify(results[1][i])) differences++;
  });
  assert.deepEqual(results[1], results[0], `${differences} of ${results[0].length} outcomes differ`);
  // The draw reached both values and exceptions, and texts outside ASCII.
  assert.ok(results[0].some((r) => r.threw) && results[0].some((r) => r.value !== undefined));
  assert.ok(calls.some(([m, [a]]) => m === 'serialize' && typeof a === 'string' && /[\ud800-\udfff]/.test(a)));

  // token: the same bytes within one second.
  for (let attempt = 0; attempt < 5; attempt++) {
    const second = Math.floor(Date.now() / 1000);
    const tokens = [native, wasm].map((b) => new b.QXHelper(P).token());
    if (Math.floor(Date.now() / 1000) !== second) continue;
    assert.deepEqual(tokens[1], tokens[0]);
    return;
  }
  assert.fail('the second changed during every attempt');
});
