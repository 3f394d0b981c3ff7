'use strict';
// What a user would write instead of each QXHelper method, on Node's own
// primitives. The benchmark times the module against these, so each one must
// give the module's result for the benchmark's clean Base64 inputs (Node's
// decoder skips characters at which the module's stops).
const zlib = require('node:zlib');

// The module's generator, reseeded with the current second: its first draw.
const { firstDraw: draw } = require('../lib/internal');

const nowSeconds = () => Math.floor(Date.now() / 1000);

// The host key the module derives from the same versions record, for
// ordinary version strings: digits without full stops, node and napi as
// integers, chrome truncated (out of the 32-bit range: -2^31), the wrapping
// sum, negated remainder by 2^31 - 1.
function hostKeyOf(versions) {
  const digits = (s) => s.replace(/\./g, '');
  const chrome = Math.trunc(parseFloat(digits(versions.chrome)));
  const chromeTerm = chrome >= -2147483648 && chrome <= 2147483647 ? chrome : -2147483648;
  const sum = (parseInt(digits(versions.napi), 10) + parseInt(digits(versions.node), 10) + chromeTerm) | 0;
  return -(sum % 2147483647) | 0;
}

class Peer {
  constructor(process) {
    this.hostKey = hostKeyOf(process.versions);
  }

  serialize(a, b, c) {
    const la = Buffer.byteLength(a);
    const lb = Buffer.byteLength(b);
    const lc = Buffer.byteLength(c);
    const out = Buffer.allocUnsafe(12 + la + lb + lc);
    let at = out.writeUInt32BE(lb, 0);
    at += out.write(b, at);
    at = out.writeUInt32BE(la, at);
    at += out.write(a, at);
    at = out.writeUInt32BE(lc, at);
    out.write(c, at);
    return out;
  }

  token() {
    const r = draw(nowSeconds());
    const out = Buffer.allocUnsafe(12);
    out.writeUInt32BE(r, 0);
    out.writeInt32BE(this.hostKey ^ r, 4);
    out.writeUInt32BE((nowSeconds() ^ r) >>> 0, 8);
    return out;
  }

  baseKey() {
    return draw(nowSeconds());
  }

  code(text) {
    return zlib.crc32(Buffer.from(text, 'base64'));
  }

  parse(text) {
    const frame = Buffer.from(text, 'base64');
    return {
      crc: Buffer.from(frame.subarray(1, 5)),
      key: Buffer.from(frame.subarray(5, 13)),
      compressed: Buffer.from(frame.subarray(13, 14)),
      body: Buffer.from(frame.subarray(14)),
    };
  }

  marshal(text, key, compressed) {
    const body = Buffer.from(text, 'base64');
    const frame = Buffer.allocUnsafe(14 + body.length);
    frame[0] = 0x01;
    frame.writeUInt32BE(zlib.crc32(body), 1);
    frame.writeUInt32BE(0, 5);
    frame.writeInt32BE(key, 9);
    frame[13] = compressed ? 0x67 : 0x6e;
    body.copy(frame, 14);
    return frame;
  }
}

module.exports = { Peer };
