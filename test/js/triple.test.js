'use strict';
// serialize(a0, a1, a2): the UTF-8 bytes of a1, a0, a2, each behind its
// big-endian 32-bit byte count.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { modulePath, processLike, assertTypeError, hex, mulberry32 } = require('./support');
const { tripleOf: expectedTriple } = require('../../tools/models');

const { QXHelper } = require(modulePath);
const h = new QXHelper(processLike());

test('serialize writes argument 1, argument 0, argument 2 with their byte counts', () => {
  const cases = [
    // a0, a1, a2, bytes
    ['a', 'bc', '', '00000002 6263 00000001 61 00000000'],
    ['x', 'é', 'yz', '00000002 c3a9 00000001 78 00000002 797a'],
    ['', '', '', '00000000 00000000 00000000'],
    ['0', '11', '222', '00000002 3131 00000001 30 00000003 323232'],
    ['11', '0', '222', '00000001 30 00000002 3131 00000003 323232'],
    ['a\u0000b', '\u0000', '', '00000001 00 00000003 610062 00000000'],
    ['€', '😀', '\u07ff', '00000004 f09f9880 00000003 e282ac 00000002 dfbf'],
  ];
  for (const [a0, a1, a2, bytes] of cases) {
    assert.deepEqual(h.serialize(a0, a1, a2), hex(bytes), JSON.stringify([a0, a1, a2]));
  }
});

test('random strings serialize as their UTF-8 bytes', () => {
  const random = mulberry32(0x51ed270b);
  // Code units and pairs of 1 to 4 UTF-8 bytes, U+0000 and lone surrogates
  // (which both encoders replace with U+FFFD).
  const pieces = [
    'a', 'Z', '0', ' ', '\u0000', '\u007f',
    '\u0080', 'é', '\u07ff',
    '\u0800', '€', '\uffff', '\ufeff',
    '😀', '\u{10000}', '\u{10ffff}',
    '\ud800', '\udc00', '\udbff',
  ];
  const randomString = () => {
    let s = '';
    for (let n = Math.floor(random() * 40); n > 0; n--) s += pieces[Math.floor(random() * pieces.length)];
    return s;
  };
  for (let i = 0; i < 300; i++) {
    const args = [randomString(), randomString(), randomString()];
    assert.deepEqual(h.serialize(...args), expectedTriple(...args), JSON.stringify(args));
  }
  for (const args of [['\uD800', '\uDC00x', 'a\uD83D'], ['\uDC00\uD800', '', '\uD83D\uDE00']]) {
    assert.deepEqual(h.serialize(...args), expectedTriple(...args), JSON.stringify(args));
  }
});

test('serialize refuses calls that are not three strings', () => {
  const cases = [
    [[], 'Wrong number of arguments'],
    [['a'], 'Wrong number of arguments'],
    [['a', 'b'], 'Wrong number of arguments'],
    [[1], 'Wrong number of arguments'],
    [[undefined, undefined], 'Wrong number of arguments'],
    [[null, Symbol('s')], 'Wrong number of arguments'],
    [[1, 2, 3], 'Wrong arguments'],
  ];
  const wrong = [5, null, undefined, Buffer.from('a'), new String('a'), Symbol('s')];
  for (let position = 0; position < 3; position++) {
    for (const value of wrong) {
      const args = ['a', 'b', 'c'];
      args[position] = value;
      cases.push([args, 'Wrong arguments']);
    }
  }
  for (const [args, message] of cases) {
    assertTypeError(() => h.serialize(...args), message, `serialize(${args.map(String)})`);
  }
});

test('serialize never converts a wrong argument to a string', () => {
  const fail = () => { throw new Error('converted'); };
  const hostile = Object.assign(new String('a'), { toString: fail, valueOf: fail, [Symbol.toPrimitive]: fail });
  const calls = [
    [5, hostile, 'c'],
    [hostile, 'b', 'c'],
    ['a', hostile, 'c'],
    ['a', 'b', hostile],
  ];
  for (const args of calls) {
    assertTypeError(() => h.serialize(...args), 'Wrong arguments', `hostile at ${args.indexOf(hostile)}`);
  }
});

test('arguments after the third are ignored whatever their types', () => {
  const fail = () => { throw new Error('converted'); };
  const hostile = { toString: fail, valueOf: fail };
  const expected = hex('00000001 62 00000001 61 00000001 63');
  const extras = [[5], [null, undefined], [Symbol('s'), hostile, 7n], ['d', Buffer.from('e'), new String('f')]];
  extras.forEach((extra, i) => {
    assert.deepEqual(h.serialize('a', 'b', 'c', ...extra), expected, `extras #${i}`);
  });
});
