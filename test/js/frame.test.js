'use strict';
// Message frames: marshal() builds them from a Base64 body, parse() splits the
// Base64 text of one into its four fields.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const zlib = require('node:zlib');
const { modulePath, processLike, assertTypeError, hex, quirks } = require('./support');

const { QXHelper } = require(modulePath);
const h = new QXHelper(processLike());
test('marshal frames the decoded body behind version, CRC, key and flag', () => {
  const cases = [
    // text, key, compressed, frame
    ['YWJj', 0x01020304, true, '01 352441c2 00000000 01020304 67 616263'],
    ['YWJj', 0x01020304, false, '01 352441c2 00000000 01020304 6e 616263'],
    ['YWJj', -2, true, '01 352441c2 00000000 fffffffe 67 616263'], // not sign-extended
    ['YWJj', -2147483648, false, '01 352441c2 00000000 80000000 6e 616263'],
    ['YWJj', 2147483647, true, '01 352441c2 00000000 7fffffff 67 616263'],
    // Texts that decode to nothing give the 14-byte header alone, CRC 0.
    ['', 7, true, '01 00000000 00000000 00000007 67'],
    ['=YWJj', 7, false, '01 00000000 00000000 00000007 6e'],
    ['Y', -1, true, '01 00000000 00000000 ffffffff 67'],
    [' YWJj', 0, false, '01 00000000 00000000 00000000 6e'],
  ];
  for (const [text, key, compressed, frame] of cases) {
    assert.deepEqual(h.marshal(text, key, compressed), hex(frame), `${text} / ${key} / ${compressed}`);
  }
});

test('the key arrives as the host converts a number to 32 bits', () => {
  const cases = [
    // number passed, key written
    [2 ** 32 + 5, 5],
    [-1.9, -1],
    [1.9, 1],
    [-0, 0],
    [NaN, 0],
    [Infinity, 0],
    [-Infinity, 0],
    [2 ** 31, -2147483648],
    [-(2 ** 31) - 1, 2147483647],
    [4294967295.7, -1],
    [2 ** 53, 0],
  ];
  for (const [number, key] of cases) {
    const frame = h.marshal('YWJj', number, true);
    assert.equal(frame.readUInt32BE(5), 0, String(number));
    assert.equal(frame.readInt32BE(9), key, String(number));
  }
});

test('marshal reads its arguments without coercion and delivers the last failed read', () => {
  const cases = [
    // arguments, message
    [['YWJj', '5', true], 'A number was expected'],
    [['YWJj', null, true], 'A number was expected'],
    [['YWJj', new Number(5), true], 'A number was expected'],
    [['YWJj', 5n, true], 'A number was expected'],
    [['YWJj', 5, 1], 'A boolean was expected'],
    [['YWJj', 5, 'true'], 'A boolean was expected'],
    [['YWJj', 5, new Boolean(true)], 'A boolean was expected'],
    [[Buffer.from('YWJj'), 5, true], 'A string was expected'],
    [[new String('YWJj'), 5, true], 'A string was expected'],
    // Missing arguments are undefined and their reads fail like any other.
    [[], 'A boolean was expected'],
    [['YWJj'], 'A boolean was expected'],
    [['YWJj', 1], 'A boolean was expected'],
    [[1, 'x', 2], 'A boolean was expected'],
    [[1, 'x', true], 'A number was expected'],
    [[1, 2, true], 'A string was expected'],
  ];
  for (const [args, message] of cases) {
    // Where the host's int32 read converts, a key that is the only wrong
    // argument gets through.
    const keyOnly = typeof args[0] === 'string' && typeof args[2] === 'boolean' && typeof args[1] !== 'bigint';
    if (quirks.int32Converts && keyOnly) continue;
    assertTypeError(() => h.marshal(...args), message, `marshal(${args.map(String)})`);
  }
});

const NO_ZLIB_CRC = 'zlib.crc32 is not available in this Node version; CRC compared with code() only';

test('the CRC field covers exactly the framed body and matches code', (t) => {
  const haveCrc32 = typeof zlib.crc32 === 'function';
  if (!haveCrc32) t.skip(NO_ZLIB_CRC);
  for (const text of ['YWJjZGVm', 'YWJj-_ZGVm', 'YW=Jj', 'MTIzNDU2Nzg5\nAAAA', '////', 'AAAA', '']) {
    const frame = h.marshal(text, 1, true);
    assert.equal(frame.readUInt32BE(1), h.code(text), text);
    if (haveCrc32) assert.equal(frame.readUInt32BE(1), zlib.crc32(frame.subarray(14)), text);
  }
});

test('parse checks its argument count, then reads a string without coercion', () => {
  assertTypeError(() => h.parse(), 'Wrong number of arguments', 'parse()');
  for (const arg of [undefined, null, 5, Buffer.from('AQ=='), new String('AQ==')]) {
    assertTypeError(() => h.parse(arg), 'A string was expected', `parse(${String(arg)})`);
  }
});

// Frame bytes 0x11, 0x12, ...: each byte tells where it came from.
function distinctBytes(length) {
  return Buffer.from(Array.from({ length }, (_, i) => 0x11 + i));
}

function fieldsOf(result) {
  assert.deepEqual(Object.keys(result), ['crc', 'key', 'compressed', 'body']);
  assert.equal(Object.getPrototypeOf(result), Object.prototype);
  for (const name of Object.keys(result)) assert.ok(Buffer.isBuffer(result[name]), name);
  return Object.keys(result).map((name) => result[name].toString('hex'));
}

test('parse splits a frame of any length in frame order', () => {
  const cases = [
    // decoded length, field lengths (crc, key, compressed, body)
    [0, [0, 0, 0, 0]],
    [1, [0, 0, 0, 0]],
    [2, [1, 0, 0, 0]],
    [3, [2, 0, 0, 0]],
    [4, [3, 0, 0, 0]],
    [5, [4, 0, 0, 0]],
    [6, [4, 1, 0, 0]],
    [7, [4, 2, 0, 0]],
    [8, [4, 3, 0, 0]],
    [9, [4, 4, 0, 0]],
    [10, [4, 5, 0, 0]],
    [11, [4, 6, 0, 0]],
    [12, [4, 7, 0, 0]],
    [13, [4, 8, 0, 0]],
    [14, [4, 8, 1, 0]],
    [15, [4, 8, 1, 1]],
    [50, [4, 8, 1, 36]],
  ];
  for (const [length, widths] of cases) {
    const frame = distinctBytes(length);
    // The fields follow the skipped version byte back to back.
    let offset = Math.min(1, length);
    const expected = [];
    for (const w of widths) {
      expected.push(frame.subarray(offset, offset + w).toString('hex'));
      offset += w;
    }
    assert.equal(offset, length);
    const padded = frame.toString('base64');
    for (const text of [padded, padded.replace(/=+$/, '')]) {
      assert.deepEqual(fieldsOf(h.parse(text)), expected, `${length}: ${text}`);
    }
  }
});

test('parse takes apart what marshal builds', () => {
  const cases = [
    // body text, key, compressed
    ['YWJj', 0x01020304, true],
    ['YWJj', -2, false],
    ['', 7, true],
    ['MTIzNDU2Nzg5', -2147483648, false],
    ['AAAAAAAA', 0, true],
  ];
  for (const [text, key, compressed] of cases) {
    const keyField = Buffer.alloc(8);
    keyField.writeInt32BE(key, 4);
    const r = h.parse(h.marshal(text, key, compressed).toString('base64'));
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(h.code(text));
    assert.deepEqual(fieldsOf(r), [
      crc.toString('hex'),
      keyField.toString('hex'),
      compressed ? '67' : '6e',
      Buffer.from(text, 'base64').toString('hex'),
    ], `${text} / ${key} / ${compressed}`);
  }
});

test('parse verifies nothing: version, CRC and flag come back as they stand', () => {
  const frames = [
    '02 352441c2 00000000 01020304 67 616263', // wrong version
    '01 deadbeef 00000000 01020304 6e 616263', // CRC does not match the body
    '01 352441c2 ffffffff 01020304 41 616263', // flag neither 67 nor 6e, high half set
    'ff 00000000 00000000 00000000 00', // nothing right at all
  ];
  for (const frame of frames) {
    const [, crc, key1, key2, flag, body = ''] = frame.split(' ');
    assert.deepEqual(fieldsOf(h.parse(hex(frame).toString('base64'))), [crc, key1 + key2, flag, body], frame);
  }
});

test('the buffers of a parse result share no memory with each other or with another call', () => {
  const text = distinctBytes(20).toString('base64');
  const first = h.parse(text);
  const second = h.parse(text);
  const all = [...Object.values(first), ...Object.values(second)];
  for (let i = 0; i < all.length; i++) {
    for (let j = i + 1; j < all.length; j++) {
      const [a, b] = [all[i], all[j]];
      const overlap = a.buffer === b.buffer
        && a.byteOffset < b.byteOffset + b.length && b.byteOffset < a.byteOffset + a.length;
      assert.ok(!overlap, `buffers ${i} and ${j} overlap`);
    }
  }
  const original = all.map((b) => b.toString('hex'));
  const current = [...original];
  for (let i = 0; i < all.length; i++) {
    all[i].fill(0xee);
    current[i] = all[i].toString('hex');
    assert.deepEqual(all.map((b) => b.toString('hex')), current, `after writing buffer ${i}`);
  }
  // A later call is not affected by writes into earlier results.
  assert.deepEqual(fieldsOf(h.parse(text)), original.slice(0, 4));
});

test('a body of more than 32 MiB goes through marshal, code and parse', (t) => {
  const haveCrc32 = typeof zlib.crc32 === 'function';
  if (!haveCrc32) t.skip(NO_ZLIB_CRC);
  // Length not a multiple of 3, so the Base64 text ends in a partial group.
  const length = 32 * 1024 * 1024 + 1;
  const body = Buffer.alloc(length);
  let x = 0x2545f491;
  for (let i = 0; i < length; i++) {
    // xorshift32
    x ^= x << 13; x ^= x >>> 17; x ^= x << 5;
    body[i] = x & 0xff;
  }
  const text = body.toString('base64');
  const frame = h.marshal(text, -5, true);
  assert.equal(frame.length, 14 + length);
  assert.equal(Buffer.compare(frame.subarray(14), body), 0);
  const crc = h.code(text);
  assert.equal(frame.readUInt32BE(1), crc);
  if (haveCrc32) assert.equal(crc, zlib.crc32(body));
  const r = h.parse(frame.toString('base64'));
  assert.equal(r.body.length, length);
  assert.equal(Buffer.compare(r.body, body), 0);
  assert.deepEqual(r.crc, frame.subarray(1, 5));
  assert.deepEqual(r.key, hex('00000000 fffffffb'));
  assert.deepEqual(r.compressed, hex('67'));
});
