'use strict';
// The byte layouts the module writes, built on Node's own primitives (its
// UTF-8 encoder and zlib's CRC-32) and nothing of the module: what the tests
// hold the module's results to, and what a benchmark peer may use.
const zlib = require('node:zlib');

// The length-prefixed triple of serialize(a0, a1, a2): the UTF-8 bytes of
// a1, a0 and a2, each behind its big-endian 32-bit byte count.
function tripleOf(a0, a1, a2) {
  const l0 = Buffer.byteLength(a0);
  const l1 = Buffer.byteLength(a1);
  const l2 = Buffer.byteLength(a2);
  const out = Buffer.allocUnsafe(12 + l0 + l1 + l2);
  let at = out.writeUInt32BE(l1, 0);
  at += out.write(a1, at);
  at = out.writeUInt32BE(l0, at);
  at += out.write(a0, at);
  at = out.writeUInt32BE(l2, at);
  out.write(a2, at);
  return out;
}

// The message frame of marshal with `body` (its decoded bytes): version 1,
// the body's CRC-32, the 64-bit key field (high half 0, low half `key`),
// 'g' or 'n' for compressed, then the body.
function frameOf(body, key, compressed) {
  const frame = Buffer.allocUnsafe(14 + body.length);
  frame[0] = 0x01;
  frame.writeUInt32BE(zlib.crc32(body), 1);
  frame.writeUInt32BE(0, 5);
  frame.writeInt32BE(key, 9);
  frame[13] = compressed ? 0x67 : 0x6e;
  body.copy(frame, 14);
  return frame;
}

// What parse makes of a frame's bytes: each field a copy, cut short (or
// empty) where the bytes end first.
function fieldsOf(frame) {
  return {
    crc: Buffer.from(frame.subarray(1, 5)),
    key: Buffer.from(frame.subarray(5, 13)),
    compressed: Buffer.from(frame.subarray(13, 14)),
    body: Buffer.from(frame.subarray(14)),
  };
}

module.exports = { tripleOf, frameOf, fieldsOf };
