'use strict';
// The receivers of the three formats, against the module's own output and
// against hand-made broken inputs.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const zlib = require('node:zlib');
const { modulePath, processLike, hex, mulberry32 } = require('./support');
const { readToken, readTriple, verifyFrame } = require('../../lib/receivers');
const { crc32Fallback, firstDraw } = require('../../lib/internal');

const { QXHelper } = require(modulePath);

// Host key by the derivation rule, for version strings whose digit strings
// are plain decimal numbers.
function expectedHostKey({ node, chrome, napi }) {
  const digits = (v) => Number(v.replace(/\./g, ''));
  const c = Math.trunc(digits(chrome));
  const term = c >= -2147483648 && c <= 2147483647 ? c : -2147483648;
  const sum = (digits(napi) + digits(node) + term) | 0;
  return -(sum % 2147483647) | 0;
}

const HOSTS = [
  processLike(),
  processLike({ node: '10.11.0', chrome: '66.0.3359.181', napi: '3' }),
  processLike({ node: '0', chrome: '-2147483640', napi: '9' }),
];

test('readToken gives back the host key and the second of every token the module makes', () => {
  for (const p of HOSTS) {
    const h = new QXHelper(p);
    const before = Math.floor(Date.now() / 1000);
    const fields = readToken(h.token());
    const after = Math.floor(Date.now() / 1000);
    assert.equal(fields.hostKey, expectedHostKey(p.versions), JSON.stringify(p.versions));
    assert.ok(fields.time >= before && fields.time <= after, `${fields.time} outside ${before}..${after}`);
    assert.equal(fields.consistent, true);
    assert.ok(fields.random < 32768);
    // The same view through a Uint8Array that does not start its buffer.
    const padded = new Uint8Array(20);
    padded.set(h.token(), 5);
    assert.equal(readToken(padded.subarray(5, 17)).hostKey, fields.hostKey);
  }
});

test('readToken unmasks a known token and judges its random word', () => {
  // r = 17969 is the first draw for the second 1552000000.
  const cases = [
    { token: '00004631 ffffb9cf 5c81e231', random: 17969, hostKey: -2, time: 1552000000, consistent: true },
    // The second turned between the two clock readings: r is the earlier one's.
    { token: '00004631 ffffb9cf 5c81e230', random: 17969, hostKey: -2, time: 1552000001, consistent: true },
    // Seconds 0 and the wrap: r = 38 for 0, and 0 - 1 is 0xFFFFFFFF (r = 35).
    { token: '00000026 00000026 00000026', random: 38, hostKey: 0, time: 0, consistent: true },
    { token: '00000023 00000023 00000022', random: 35, hostKey: 0, time: 1, consistent: false },
    { token: '00000023 00000023 00000023', random: 35, hostKey: 0, time: 0, consistent: true },
    // One more or one less than the draw, or a word that no draw can be.
    { token: '00004632 ffffb9cc 5c81e232', random: 17970, hostKey: -2, time: 1552000000, consistent: false },
    { token: '00004630 ffffb9ce 5c81e230', random: 17968, hostKey: -2, time: 1552000000, consistent: false },
    { token: '00014631 fffeb9cf 5c80e231', random: 83505, hostKey: -2, time: 1552000000, consistent: false },
  ];
  for (const c of cases) {
    const { token, ...want } = c;
    assert.deepEqual(readToken(hex(token)), want, token);
  }
  assert.equal(firstDraw(0), 38);
  assert.equal(firstDraw(1552000000), 17969);
});

test('readToken refuses what is not a 12-byte token', () => {
  for (const bad of ['000046310000000000000000', 12, null, undefined, [0, 0, 0], new ArrayBuffer(12), { length: 12 }]) {
    assert.throws(() => readToken(bad), { name: 'TypeError', message: /^token must be a Buffer or Uint8Array, got / });
  }
  for (const size of [0, 11, 13, 24]) {
    assert.throws(() => readToken(Buffer.alloc(size)), {
      name: 'RangeError', message: `token must be exactly 12 bytes, got ${size}`,
    });
  }
});

function randomString(rand) {
  const pieces = ['', 'a', 'é', '\u0000', '€', '😀', 'z'.repeat(300), '\u07ff', '\uffff', '\r\n'];
  let s = '';
  const n = Math.floor(rand() * 6);
  for (let i = 0; i < n; i++) s += pieces[Math.floor(rand() * pieces.length)];
  return s;
}

test('readTriple gives back the three strings that serialize packed, in argument order', () => {
  const h = new QXHelper(processLike());
  const rand = mulberry32(11);
  for (let i = 0; i < 500; i++) {
    const args = [randomString(rand), randomString(rand), randomString(rand)];
    assert.deepEqual(readTriple(h.serialize(...args)), args);
  }
  assert.deepEqual(readTriple(hex('00000002 6263 00000001 61 00000000')), ['a', 'bc', '']);
});

test('readTriple names the field and the offset of what is wrong', () => {
  const cases = [
    ['', /^triple: length prefix of argument 1 at offset 0 is cut short \(0 of 4 bytes\)$/],
    ['0000', /^triple: length prefix of argument 1 at offset 0 is cut short \(2 of 4 bytes\)$/],
    ['00000005 6263', /^triple: argument 1 at offset 4 claims 5 bytes, but only 2 remain$/],
    ['00000002 6263 000000', /^triple: length prefix of argument 0 at offset 6 is cut short \(3 of 4 bytes\)$/],
    ['00000002 6263 ffffffff 61', /^triple: argument 0 at offset 10 claims 4294967295 bytes, but only 1 remain$/],
    ['00000002 6263 00000001 61', /^triple: length prefix of argument 2 at offset 11 is cut short \(0 of 4 bytes\)$/],
    ['00000002 6263 00000001 61 00000002 79', /^triple: argument 2 at offset 15 claims 2 bytes, but only 1 remain$/],
    ['00000002 6263 00000001 61 00000000 00', /^triple: 1 byte left over at offset 15, after argument 2$/],
    ['00000000 00000000 00000000 0000', /^triple: 2 bytes left over at offset 12, after argument 2$/],
    ['00000002 c328 00000000 00000000', /^triple: argument 1 at offset 4 is not valid UTF-8$/],
    ['00000000 00000001 ff 00000000', /^triple: argument 0 at offset 8 is not valid UTF-8$/],
  ];
  for (const [bytes, message] of cases) {
    assert.throws(() => readTriple(hex(bytes)), { name: 'RangeError', message }, bytes);
  }
  assert.throws(() => readTriple('00000000'), { name: 'TypeError', message: /^triple must be a Buffer or Uint8Array/ });
});

// A field of 2^29 ASCII bytes is valid UTF-8 but longer than the longest
// string a V8 host can make (2^29 - 24 characters): it is reported as too
// long, not as invalid. Hosts with longer strings decode it, so it is not
// tried there.
const { constants: { MAX_STRING_LENGTH } } = require('node:buffer');
test('readTriple reports a field too long for a string as such', {
  skip: MAX_STRING_LENGTH >= 2 ** 29 && `this host's strings hold ${MAX_STRING_LENGTH} characters`,
}, () => {
  const size = 2 ** 29;
  const triple = Buffer.alloc(4 + size + 8, 0x61);
  triple.writeUInt32BE(size, 0);
  triple.fill(0, 4 + size);
  assert.throws(() => readTriple(triple), {
    name: 'RangeError', message: /^triple: argument 1 at offset 4 \(536870912 bytes\) is too long for a JavaScript string( \(.*\))?$/,
  });
  // The same length of invalid UTF-8 is reported as invalid.
  triple[4 + size - 1] = 0xff;
  assert.throws(() => readTriple(triple), { name: 'RangeError', message: 'triple: argument 1 at offset 4 is not valid UTF-8' });
});

test('verifyFrame accepts every frame marshal builds, raw and as parse splits it', () => {
  const h = new QXHelper(processLike());
  const rand = mulberry32(5);
  for (let i = 0; i < 300; i++) {
    const body = Buffer.from(Array.from({ length: Math.floor(rand() * 200) }, () => Math.floor(rand() * 256)));
    const key = (Math.floor(rand() * 2 ** 32) - 2 ** 31) | 0;
    const compressed = rand() < 0.5;
    const frame = h.marshal(body.toString('base64'), key, compressed);
    const computed = zlib.crc32(body);
    assert.deepEqual(verifyFrame(frame), { ok: true, crc: computed, computed, key, keyHigh: 0, compressed, version: 1 });
    assert.deepEqual(verifyFrame(h.parse(frame.toString('base64'))),
      { ok: true, crc: computed, computed, key, keyHigh: 0, compressed, version: null });
  }
});

test('verifyFrame reports a damaged frame field by field', () => {
  const h = new QXHelper(processLike());
  const good = h.marshal('YWJj', -7, true);
  const damaged = (offset, byte) => { const f = Buffer.from(good); f[offset] = byte; return f; };
  const cases = [
    [damaged(14, 0x62), { ok: false, crc: 0x352441c2, computed: zlib.crc32(Buffer.from('bbc')) }],
    [damaged(1, 0x00), { ok: false, crc: 0x002441c2, computed: 0x352441c2 }],
    [damaged(13, 0x00), { ok: true, compressed: null }],
    [damaged(13, 0x6e), { ok: true, compressed: false }],
    [damaged(0, 0x02), { ok: true, version: 2 }],
    // The CRC covers the body alone: key bytes are not checked, and a high
    // half that is not zero is reported beside the key.
    [damaged(12, 0x00), { ok: true, key: -256, keyHigh: 0 }],
    [damaged(5, 0x80), { ok: true, key: -7, keyHigh: 0x80000000 }],
    [damaged(8, 0x01), { ok: true, key: -7, keyHigh: 1 }],
  ];
  for (const [frame, want] of cases) {
    const got = verifyFrame(frame);
    for (const [name, value] of Object.entries(want)) assert.equal(got[name], value, `${frame.toString('hex')} ${name}`);
  }
  // An empty body has CRC 0.
  assert.deepEqual(verifyFrame(h.marshal('', 0, false)), { ok: true, crc: 0, computed: 0, key: 0, keyHigh: 0, compressed: false, version: 1 });
});

// Views whose own properties lie about where their bytes are: a pooled
// Buffer shares its ArrayBuffer with other small Buffers, so a redefined
// byteOffset points into another Buffer's bytes.
function lyingViews(bytes) {
  const secret = Buffer.from('a secret of someone else, in the same pool');
  const views = [];
  for (const [name, value] of [['byteOffset', secret.byteOffset], ['byteLength', 3], ['length', 3],
    ['buffer', secret.buffer], ['subarray', () => secret]]) {
    const view = Buffer.from(bytes);
    Object.defineProperty(view, name, { value });
    views.push([name, view]);
  }
  const plain = new Uint8Array(bytes);
  Object.defineProperty(plain, 'byteOffset', { value: 1 });
  views.push(['Uint8Array byteOffset', plain]);
  return views;
}

test('the receivers read the bytes a view covers, whatever its own properties say', () => {
  const h = new QXHelper(processLike());
  const triple = h.serialize('a', 'bc', 'def');
  const token = h.token();
  const frame = h.marshal('YWJj', 7, true);
  for (const [name, view] of lyingViews(triple)) assert.deepEqual(readTriple(view), ['a', 'bc', 'def'], name);
  for (const [name, view] of lyingViews(token)) assert.deepEqual(readToken(view), readToken(Buffer.from(token)), name);
  for (const [name, view] of lyingViews(frame)) assert.deepEqual(verifyFrame(view), verifyFrame(Buffer.from(frame)), name);
  const fields = h.parse(frame.toString('base64'));
  for (const field of ['crc', 'key', 'compressed', 'body']) {
    for (const [name, view] of lyingViews(fields[field])) {
      assert.deepEqual(verifyFrame({ ...fields, [field]: view }), verifyFrame(fields), `${field} ${name}`);
    }
  }
  // A Uint8Array of another realm is bytes too; other typed arrays are not.
  const { runInNewContext } = require('node:vm');
  assert.deepEqual(readTriple(runInNewContext('new Uint8Array(t)', { t: [...triple] })), ['a', 'bc', 'def']);
  for (const other of [new Uint16Array(6), new Uint8ClampedArray(12), new DataView(new ArrayBuffer(12))]) {
    assert.throws(() => readToken(other), { name: 'TypeError' }, other.constructor.name);
  }
});

test('verifyFrame reads each field of a parse result once', () => {
  const h = new QXHelper(processLike());
  const good = h.parse(h.marshal('YWJj', 7, true).toString('base64'));
  const other = h.parse(h.marshal('eHl6', 9, false).toString('base64'));
  // Getters that hand out the good frame's field first and another one after.
  const reads = { crc: 0, key: 0, compressed: 0, body: 0 };
  const changing = {};
  for (const name of Object.keys(reads)) {
    Object.defineProperty(changing, name, { enumerable: true, get: () => (reads[name]++ === 0 ? good[name] : other[name]) });
  }
  assert.deepEqual(verifyFrame(changing), verifyFrame(good));
  assert.deepEqual(reads, { crc: 1, key: 1, compressed: 1, body: 1 });
  // A field that passes the type check once and then turns into something else.
  let bodyReads = 0;
  const turning = { ...good, get body() { return bodyReads++ === 0 ? good.body : 'not bytes'; } };
  assert.equal(verifyFrame(turning).ok, true);
  assert.equal(bodyReads, 1);
});

test('verifyFrame refuses frames shorter than their header and values that are no frame', () => {
  const h = new QXHelper(processLike());
  for (const size of [0, 1, 13]) {
    assert.throws(() => verifyFrame(Buffer.alloc(size)), {
      name: 'RangeError', message: `frame must be at least 14 bytes (its header), got ${size}`,
    });
  }
  // What parse returns for frames of 0, 3 and 10 bytes.
  for (const short of ['', 'AQID', 'AQIDBAUGBwgJCg==']) {
    assert.throws(() => verifyFrame(h.parse(short)), { name: 'RangeError', message: /^frame must be at least 14 bytes \(its header\): frame\.\w+ has \d+ of \d+ bytes$/ });
  }
  for (const bad of [null, undefined, 'AQ==', 14, { crc: Buffer.alloc(4), key: Buffer.alloc(8), compressed: Buffer.alloc(1) }]) {
    assert.throws(() => verifyFrame(bad), { name: 'TypeError' });
  }
});

test('the CRC fallback for Nodes without zlib.crc32 agrees with zlib', () => {
  const rand = mulberry32(3);
  assert.equal(crc32Fallback(Buffer.from('123456789')), 0xcbf43926);
  assert.equal(crc32Fallback(Buffer.alloc(0)), 0);
  for (let i = 0; i < 50; i++) {
    const bytes = Buffer.from(Array.from({ length: Math.floor(rand() * 5000) }, () => Math.floor(rand() * 256)));
    assert.equal(crc32Fallback(bytes), zlib.crc32(bytes));
  }
});

test('a detached view and a revoked proxy get the receiver\'s own errors', () => {
  const detached = () => {
    const view = new Uint8Array(new ArrayBuffer(16));
    structuredClone(view.buffer, { transfer: [view.buffer] });
    return view;
  };
  const revoked = (target) => {
    const { proxy, revoke } = Proxy.revocable(target, {});
    revoke();
    return proxy;
  };
  const frameFields = () => ({ crc: Buffer.alloc(4), key: Buffer.alloc(8), compressed: Buffer.alloc(1), body: Buffer.alloc(0) });
  const cases = [
    [readToken, detached(), RangeError, 'token must be exactly 12 bytes, got 0'],
    [readToken, revoked(new Uint8Array(12)), TypeError, 'token must be a Buffer or Uint8Array, got a revoked proxy'],
    [readTriple, detached(), RangeError, 'triple: length prefix of argument 1 at offset 0 is cut short (0 of 4 bytes)'],
    [readTriple, revoked([]), TypeError, 'triple must be a Buffer or Uint8Array, got a revoked proxy'],
    [verifyFrame, detached(), RangeError, 'frame must be at least 14 bytes (its header), got 0'],
    [verifyFrame, revoked(frameFields()), TypeError, 'frame must be a Buffer, a Uint8Array or a parse result, got a revoked proxy'],
    [verifyFrame, { ...frameFields(), key: detached() }, RangeError, 'frame must be at least 14 bytes (its header): frame.key has 0 of 8 bytes'],
    [verifyFrame, { ...frameFields(), crc: revoked(new Uint8Array(4)) }, TypeError, 'frame.crc must be a Buffer or Uint8Array'],
  ];
  for (const [receiver, value, cls, message] of cases) {
    assert.throws(() => receiver(value), (e) => e.constructor === cls && e.message === message, `${receiver.name}: ${message}`);
  }
});
