'use strict';
// Lenient Base64 decoding and the CRC-32 returned by code(), checked through
// code() itself and through the body that marshal() frames.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const zlib = require('node:zlib');
const { modulePath, processLike, assertTypeError, mulberry32 } = require('./support');

const { QXHelper } = require(modulePath);
const h = new QXHelper(processLike());

test('code returns the CRC-32 of the decoded bytes', () => {
  const cases = [
    // text, CRC-32
    ['', 0],
    ['Y', 0], // a lone character decodes to nothing
    ['=YWJj', 0],
    [' YWJj', 0],
    ['YWJj', 891568578],
    ['MTIzNDU2Nzg5', 3421780262], // bit 31 set: still a positive number
    ['AAAA', 4282505490], // zero bytes are checksummed
    ['YWJj and more text', 891568578],
  ];
  for (const [text, crc] of cases) {
    assert.equal(h.code(text), crc, JSON.stringify(text));
  }
});

test('decoding stops at the first pad or non-alphabet byte and drops partial bits', () => {
  const cases = [
    // text, decoded bytes as hex
    ['', ''],
    ['YWJj', '616263'],
    ['QUJD', '414243'],
    ['YWI=', '6162'],
    ['YWI', '6162'],
    ['YQ==', '61'],
    ['YQ', '61'],
    ['YR', '61'], // low bits of the last character are dropped unseen
    ['Y', ''],
    ['YWJjZ', '616263'],
    ['YWJjZA', '61626364'],
    ['YWJjZGU', '6162636465'],
    ['YWJjZGVm', '616263646566'],
    ['YWJj=YWJj', '616263'],
    ['YQ==YWJj', '61'],
    ['YWJjZ===', '616263'],
    ['YW=Jj', '61'],
    ['=YWJj', ''],
    ['YWJj YWJj', '616263'],
    ['YWJj\nYWJj', '616263'],
    ['YWJj\tYWJj', '616263'],
    ['YW\r\nJj', '61'],
    ['YWJj-_', '616263'],
    ['a-b', ''],
    ['YWJjé', '616263'],
    ['YWJj\u0000YWJj', '616263'],
    ['\u0000YWJj', ''],
    ['AAAA', '000000'],
    ['////', 'ffffff'],
    ['+/+/', 'fbffbf'],
  ];
  // Bytes just outside each alphabet range stop the decoding as well.
  for (const c of ['@', '[', '`', '{', '*', ',', '.', ':', '\u007f', '\u0080', '\u00ff']) {
    cases.push([`YWJj${c}YWJj`, '616263']);
  }
  for (const [text, hex] of cases) {
    const label = JSON.stringify(text);
    // marshal() frames exactly the decoded bytes after its 14-byte header.
    const frame = h.marshal(text, 0, false);
    assert.equal(frame.subarray(14).toString('hex'), hex, label);
    assert.equal(frame.readUInt32BE(1), h.code(text), label);
  }
});

test('code reads its argument as a string without coercion', () => {
  const calls = [
    [],
    [undefined],
    [null],
    [5],
    [Buffer.from('YWJj')],
    [new String('YWJj')],
    [{ toString: () => 'YWJj' }],
  ];
  for (const args of calls) {
    assertTypeError(() => h.code(...args), 'A string was expected', `code(${args.map(String)})`);
  }
});

test('a second argument to code changes nothing', () => {
  for (const second of ['AAAA', '', 5, null, undefined, {}, Buffer.from('AAAA')]) {
    assert.equal(h.code('YWJj', second), 891568578, String(second));
    assert.equal(h.code('', second), 0, String(second));
  }
});

test('random bytes decode and checksum like the references', (t) => {
  const haveCrc32 = typeof zlib.crc32 === 'function';
  if (!haveCrc32) t.skip('zlib.crc32 is not available in this Node version; CRC compared with code() only');
  const random = mulberry32(0x9e3779b9);
  // Every length from 0 to 11 first, so each remainder modulo 3 appears with
  // short inputs, then random lengths up to 300.
  const lengths = Array.from({ length: 12 }, (_, i) => i);
  while (lengths.length < 300) lengths.push(Math.floor(random() * 301));
  for (const len of lengths) {
    const bytes = Buffer.alloc(len);
    for (let i = 0; i < len; i++) bytes[i] = Math.floor(random() * 256);
    const padded = bytes.toString('base64');
    for (const text of [padded, padded.replace(/=+$/, '')]) {
      const label = `${len} bytes: ${text}`;
      assert.deepEqual(Buffer.from(text, 'base64'), bytes, label);
      const frame = h.marshal(text, 0, false);
      assert.equal(frame.length, 14 + len, label);
      assert.deepEqual(frame.subarray(14), bytes, label);
      const crc = h.code(text);
      assert.equal(frame.readUInt32BE(1), crc, label);
      if (haveCrc32) assert.equal(crc, zlib.crc32(bytes), label);
    }
  }
});
