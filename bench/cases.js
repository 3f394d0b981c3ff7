'use strict';
// The cases that both modes of the side-by-side benchmark time (side-by-side.js
// interleaved in one process, sustained.js in fresh processes): the methods,
// the sizes, the arguments of every call, and the loop that makes the calls.
// Defined once here, so that both modes time the same inputs.

const SIZES = [16, 256, 4 << 10, 64 << 10, 1 << 20, 16 << 20];
// serialize runs on ASCII and on three inputs outside ASCII (a two-byte
// letter, words of several scripts, emoji): serialize-latin and the others
// are serialize on those.
const SIZED_METHODS = ['code', 'marshal', 'parse', 'serialize', 'serialize-latin', 'serialize-mixed', 'serialize-emoji'];
const ALL_METHODS = [...SIZED_METHODS, 'token', 'baseKey'];
const KEY = -123456789;

// Deterministic bytes (xorshift32), so that every run sees the same inputs.
function pseudoRandomBytes(size) {
  const bytes = Buffer.allocUnsafe(size);
  let s = 0x2545f491;
  for (let i = 0; i < size; i++) {
    s ^= s << 13;
    s ^= s >>> 17;
    s ^= s << 5;
    bytes[i] = s & 0xff;
  }
  return bytes;
}

// The first size bytes of that sequence, made once as far as asked (a
// process that times a small case does not make 16 MiB of them).
let made = Buffer.alloc(0);
function bytes(size) {
  if (made.length < size) made = pseudoRandomBytes(size);
  return made.subarray(0, size);
}

const ASCII = Buffer.from('ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789 .,:;-_');
const asciiText = (length, offset) =>
  Buffer.from(bytes(offset + length).subarray(offset).map((b) => ASCII[b % ASCII.length])).toString('latin1');

const WIDE = {
  'serialize-latin': ['é'],
  'serialize-mixed': ['Größe ', 'данные ', 'δεδομένα ', '数据 ', 'بيانات ', 'नमस्ते ', 'name '],
  'serialize-emoji': ['😀', '🎉', '👍🏽', '🚀'],
};
// A text of `length` UTF-8 bytes made of the pieces, from the offset-th on;
// ASCII fills what a whole piece would overrun.
function wideText(pieces, length, offset) {
  const turn = [...pieces.slice(offset % pieces.length), ...pieces.slice(0, offset % pieces.length)];
  const round = turn.join('');
  let text = round.repeat(Math.floor(length / Buffer.byteLength(round)));
  for (const piece of turn) if (Buffer.byteLength(text + piece) <= length) text += piece;
  return text + 'x'.repeat(length - Buffer.byteLength(text));
}
// The method that a case name times (serialize for serialize-latin...).
const methodOf = (name) => (WIDE[name] ? 'serialize' : name);

// The arguments of one call of method at size (decoded bytes; for serialize
// the UTF-8 bytes of the three strings together), as clean Base64 where the
// method decodes. parse's frame is made by the peer, which every mode loads.
function argumentsFor(method, size, peer) {
  switch (method) {
    case 'code':
      return [bytes(size).toString('base64')];
    case 'marshal':
      return [bytes(size).toString('base64'), KEY, true];
    case 'parse':
      return [peer.marshal(bytes(size - 14).toString('base64'), KEY, true).toString('base64')];
    case 'serialize': {
      const third = Math.floor(size / 3);
      return [asciiText(third, 0), asciiText(third, third), asciiText(size - 2 * third, 2 * third)];
    }
    case 'serialize-latin':
    case 'serialize-mixed':
    case 'serialize-emoji': {
      const third = Math.floor(size / 3);
      return [wideText(WIDE[method], third, 0), wideText(WIDE[method], third, 1), wideText(WIDE[method], size - 2 * third, 2)];
    }
    case 'token':
      return [];
    case 'baseKey':
      return [0];
    default:
      throw new Error(`no arguments for ${method}`);
  }
}

// The methods and sizes that the --methods and --sizes options name (all of
// them where an option is absent); an unknown one goes to usage(message).
function chosenCases(values, usage) {
  const methods = values.methods ? values.methods.split(',') : ALL_METHODS;
  for (const m of methods) if (!ALL_METHODS.includes(m)) usage(`unknown method ${m}`);
  const sizes = values.sizes ? values.sizes.split(',').map(Number) : SIZES;
  for (const s of sizes) if (!SIZES.includes(s)) usage(`size ${s} is not one of ${SIZES.join(', ')}`);
  return { methods, sizes };
}

// Every case of the given methods and sizes, in the order they run:
// [method, size], size null for the methods without one.
const planOf = (methods, sizes) =>
  methods.flatMap((m) => (SIZED_METHODS.includes(m) ? sizes.map((s) => [m, s]) : [[m, null]]));

// A loop of n calls of the method a case name times on one object. Each contender of each case
// gets a function of its own, so that every call site stays monomorphic.
function makeLoop(method, arity) {
  const args = ['a', 'b', 'c'].slice(0, arity).join(', ');
  // eslint-disable-next-line no-new-func
  return new Function('o', 'a', 'b', 'c', 'n',
    `let last; for (let i = 0; i < n; i++) last = o.${methodOf(method)}(${args}); return last;`);
}

module.exports = { SIZES, SIZED_METHODS, ALL_METHODS, bytes, argumentsFor, methodOf, chosenCases, planOf, makeLoop };
