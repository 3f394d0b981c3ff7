'use strict';
// The string reads of code, marshal, parse and serialize take a string's
// length in UTF-16 units and write its UTF-8 bytes into that much room,
// reading again only where that cannot be the whole string. These tests
// hold every result to what the string's full UTF-8 bytes give, for texts
// whose characters outside ASCII fall at and around the place where that
// room ends, and for seeded random texts. With QXWIRE_REFERENCE_MODULE set
// to another build of the module (an earlier one, say), each result must
// also equal that build's.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const zlib = require('node:zlib');
const { modulePath, processLike, mulberry32, assertTypeError } = require('./support');
const { tripleOf: expectedTriple, frameOf, fieldsOf } = require('../../tools/models');

const { QXHelper } = require(modulePath);
const h = new QXHelper(processLike());
const reference = process.env.QXWIRE_REFERENCE_MODULE
  ? new (require(path.resolve(process.env.QXWIRE_REFERENCE_MODULE)).QXHelper)(processLike())
  : null;

const ALPHABET = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/';
const isAlphabet = new Uint8Array(256);
for (const c of ALPHABET) isAlphabet[c.charCodeAt(0)] = 1;

// What the lenient decoder makes of a string: its UTF-8 bytes up to the
// first one outside the alphabet ("=" and every byte of 0x80 or above
// included), decoded, a final lone character giving nothing.
function decoded(text) {
  const bytes = Buffer.from(text, 'utf8');
  let end = 0;
  while (end < bytes.length && isAlphabet[bytes[end]]) end++;
  return Buffer.from(bytes.subarray(0, end).toString('latin1'), 'base64');
}

const crcOf = (bytes) => zlib.crc32(bytes);

const expectedFrame = (text, key, compressed) => frameOf(decoded(text), key, compressed);
const expectedParse = (text) => fieldsOf(decoded(text));

// Every method that reads a string, on one text (serialize with it in each
// of its three places), against the model and, when given, the reference.
function checkAll(text, label) {
  const shown = `${label}: ${JSON.stringify(text.length > 60 ? `${text.slice(0, 30)}...${text.slice(-30)}` : text)}`;
  const results = [
    ['code', (m) => m.code(text), crcOf(decoded(text))],
    ['marshal', (m) => m.marshal(text, -5, true), expectedFrame(text, -5, true)],
    ['parse', (m) => m.parse(text), expectedParse(text)],
    ['serialize a', (m) => m.serialize(text, 'xy', ''), expectedTriple(text, 'xy', '')],
    ['serialize b', (m) => m.serialize('é', text, 'z'), expectedTriple('é', text, 'z')],
    ['serialize c', (m) => m.serialize('', 'ab', text), expectedTriple('', 'ab', text)],
  ];
  for (const [name, run, expected] of results) {
    assert.deepEqual(run(h), expected, `${name} ${shown}`);
    if (reference) assert.deepEqual(run(h), run(reference), `${name} against the reference build ${shown}`);
  }
}

// Characters outside ASCII, by what the host makes of them: one-byte
// strings (U+0080, U+00E9, U+00FF, two UTF-8 bytes each), two-byte ones
// (U+0141, whose low byte is "A"; U+20AC, three bytes; U+FFFF), a lone high
// or low surrogate (written as U+FFFD, three bytes) and a surrogate pair
// (four bytes for two units).
const STRANGERS = ['\u0080', '\u00e9', '\u00ff', '\u0141', '\u20ac', '\uffff', '\ud800', '\udc00', '\ud83d\ude00'];

test('a character outside ASCII anywhere near the end of the room gives the full string\'s result', () => {
  for (const length of [0, 1, 2, 3, 4, 5, 7, 8, 19, 20, 21, 24]) {
    const base = 'QUJDREVGR0hJSktMTU5PUFFS'.slice(0, length);
    for (const stranger of STRANGERS) {
      for (let at = 0; at <= length; at++) {
        // The stranger inserted, replacing a character, and repeated to the end.
        checkAll(base.slice(0, at) + stranger + base.slice(at), `inserted at ${at} of ${length}`);
        if (at < length) checkAll(base.slice(0, at) + stranger + base.slice(at + 1), `in place of ${at} of ${length}`);
        checkAll(base.slice(0, at) + stranger.repeat(length - at + 1), `from ${at} of ${length} on`);
      }
    }
  }
});

// Frames long enough for parse and marshal to decode into the result's own
// Buffer: the stranger falls in the header, at the head's last character,
// in the body, or in the last group, and pads or a stop come before it.
test('long texts with a character outside ASCII, a pad or a stop give the full string\'s result', () => {
  const body = Buffer.alloc(1500, 0).map((_, i) => (i * 37 + 11) & 0xff).toString('base64');
  for (const stranger of ['\u00e9', '\u0141', '\ud800', '\ud83d\ude00', '=', '-', ' ']) {
    for (const at of [0, 5, 18, 19, 20, 21, 24, 1000, body.length - 5, body.length - 1, body.length]) {
      checkAll(body.slice(0, at) + stranger + body.slice(at), `${JSON.stringify(stranger)} at ${at}`);
    }
  }
  for (const tail of ['', '=', '==', 'Q', 'QQ', 'QQ=', 'QQ==', 'QUI', 'QUI=', '====']) {
    checkAll(body + tail, `tail ${JSON.stringify(tail)}`);
    checkAll(body.slice(0, -1) + tail, `cut, tail ${JSON.stringify(tail)}`);
  }
});

// Texts of Base64 characters with a few others mixed in at random places:
// mostly clean, sometimes cut short by a pad or a character outside ASCII,
// short and long.
test('seeded random texts give the full string\'s result', () => {
  const random = mulberry32(0x51a7e);
  const pick = (chars) => chars[Math.floor(random() * chars.length)];
  const others = [...STRANGERS, '=', ' ', '\u0000', '-', '\n'];
  for (let round = 0; round < 600; round++) {
    const length = random() < 0.8 ? Math.floor(random() * 40) : 1000 + Math.floor(random() * 3000);
    let text = '';
    for (let i = 0; i < length; i++) text += random() < 0.02 ? pick(others) : pick(ALPHABET);
    if (random() < 0.3) text += pick(others);
    checkAll(text, `round ${round}`);
  }
});

test('a non-string still fails its first read with the host\'s TypeError', () => {
  for (const value of [undefined, null, 5, {}, Buffer.from('QUJD')]) {
    for (const [name, call] of [['code', () => h.code(value)], ['parse', () => h.parse(value)],
      ['marshal', () => h.marshal(value, 0, false)]]) {
      assertTypeError(call, 'A string was expected', `${name}(${typeof value})`);
    }
  }
});

// serialize of every shape of three lengths, short and long enough to be
// written straight into the result, each string ASCII or ending outside it.
test('serialize gives the full strings\' triple for every shape of the three lengths', () => {
  const ascii = (n, c) => c.repeat(n);
  for (const n0 of [0, 1, 500, 1100]) {
    for (const n1 of [0, 1, 500, 1100]) {
      for (const n2 of [0, 1, 500, 1100]) {
        // Text outside ASCII at the end of one string: among them one whose
        // write into room for three bytes more than its length would stop at
        // exactly that length ('éé😀'), and a lone surrogate; and at the start.
        for (const [wide, edit] of [[-1, (x) => x], ...[0, 1, 2].flatMap((w) => [
          (x) => `${x}\u20ac\ud83d\ude00`, (x) => `${x}\u00e9\u00e9\ud83d\ude00`, (x) => `${x}\ud800`,
          (x) => `\u00e9${x}`,
        ].map((e) => [w, e]))]) {
          const s = [ascii(n0, 'a'), ascii(n1, 'b'), ascii(n2, 'c')];
          if (wide >= 0) s[wide] = edit(s[wide]);
          const label = `lengths ${n0}, ${n1}, ${n2}, ${wide} is ${JSON.stringify(s[wide]?.slice(-4))}`;
          assert.deepEqual(h.serialize(...s), expectedTriple(...s), label);
          if (reference) assert.deepEqual(h.serialize(...s), reference.serialize(...s));
        }
      }
    }
  }
});
