'use strict';
// Internal models that the receivers use and that tests and the benchmark
// check against: the generator's first draw after a reseed, and the CRC-32
// the receivers verify frames with. Not part of the package's public exports.

const zlib = require('node:zlib');

// The generator's first output after a reseed with a seconds count: bits
// 16..30 of s * 214013 + 2531011 (mod 2^32), where s is the count's low 32
// bits (>>> 0 keeps exactly those, for any integer count).
function firstDraw(seconds) {
  return ((Math.imul(seconds >>> 0, 214013) + 2531011) >>> 16) & 0x7fff;
}

// CRC-32 (ISO-HDLC, as zlib). Node has zlib.crc32 from 20.15 and 22.2; older
// ones get a table-driven fallback built on first use.
let crcTable = null;
function crc32Fallback(bytes) {
  if (crcTable === null) {
    crcTable = new Uint32Array(256);
    for (let n = 0; n < 256; n++) {
      let c = n;
      for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
      crcTable[n] = c >>> 0;
    }
  }
  let crc = 0xffffffff;
  for (let i = 0; i < bytes.length; i++) crc = crcTable[(crc ^ bytes[i]) & 0xff] ^ (crc >>> 8);
  return (crc ^ 0xffffffff) >>> 0;
}
const crc32 = typeof zlib.crc32 === 'function' ? (bytes) => zlib.crc32(bytes) : crc32Fallback;

module.exports = { crc32, crc32Fallback, firstDraw };
