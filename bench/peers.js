'use strict';
// What a user would write instead of each QXHelper method, on Node's own
// primitives. The benchmark times the module against these, so each one must
// give the module's result for the benchmark's clean Base64 inputs (Node's
// decoder skips characters at which the module's stops).
const zlib = require('node:zlib');
// The byte layouts, on Node's own primitives: what a user would write.
const { tripleOf, frameOf, fieldsOf } = require('../tools/models');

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
    return tripleOf(a, b, c);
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
    return fieldsOf(Buffer.from(text, 'base64'));
  }

  marshal(text, key, compressed) {
    return frameOf(Buffer.from(text, 'base64'), key, compressed);
  }
}

module.exports = { Peer };
