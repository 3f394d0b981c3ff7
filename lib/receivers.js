'use strict';
// The receiving side of the three byte formats the module writes: the token,
// the length-prefixed triple and the message frame. Plain JavaScript on
// Node's own Buffer; nothing here calls into the native module.

const { crc32, firstDraw } = require('./internal');

const TOKEN_SIZE = 12;
const FRAME_HEADER = 14;
const FLAG_COMPRESSED = 0x67; // 'g'
const FLAG_UNCOMPRESSED = 0x6e; // 'n'

function asBytes(value, what) {
  if (!(value instanceof Uint8Array)) {
    const got = value === null ? 'null' : Array.isArray(value) ? 'an array' : typeof value;
    throw new TypeError(`${what} must be a Buffer or Uint8Array, got ${got}`);
  }
  return Buffer.from(value.buffer, value.byteOffset, value.byteLength);
}

/**
 * Reads a 12-byte token back into its fields.
 * @returns {{ random: number, hostKey: number, time: number, consistent: boolean }}
 *   `random` is the word in clear, `hostKey` the unmasked key as a signed
 *   32-bit number, `time` the unmasked low 32 bits of the UTC second, and
 *   `consistent` whether `random` is the generator's first draw for `time` or
 *   for the second before it (the second may turn between the two clock
 *   readings). Every token the module makes is consistent.
 * @throws {TypeError} when `buf` is not a Buffer or Uint8Array.
 * @throws {RangeError} when it is not exactly 12 bytes long.
 */
function readToken(buf) {
  const bytes = asBytes(buf, 'token');
  if (bytes.length !== TOKEN_SIZE) {
    throw new RangeError(`token must be exactly ${TOKEN_SIZE} bytes, got ${bytes.length}`);
  }
  const random = bytes.readUInt32BE(0);
  const hostKey = (bytes.readUInt32BE(4) ^ random) | 0;
  const time = (bytes.readUInt32BE(8) ^ random) >>> 0;
  const consistent = random === firstDraw(time) || random === firstDraw(time - 1);
  return { random, hostKey, time, consistent };
}

// The triple's fields in the order they stand in the bytes, by argument.
const TRIPLE_ORDER = [1, 0, 2];
const strictUtf8 = new TextDecoder('utf-8', { fatal: true, ignoreBOM: true });

/**
 * Reads a length-prefixed triple back into its three strings.
 * @returns {[string, string, string]} the strings in argument order
 *   (argument 0, 1, 2), although the bytes hold argument 1 first.
 * @throws {TypeError} when `buf` is not a Buffer or Uint8Array.
 * @throws {RangeError} naming the argument and the offset when a length
 *   prefix is cut short, a length runs past the end, a field is not valid
 *   UTF-8, or bytes are left over after the third field.
 */
function readTriple(buf) {
  const bytes = asBytes(buf, 'triple');
  const out = ['', '', ''];
  let offset = 0;
  for (const arg of TRIPLE_ORDER) {
    if (bytes.length - offset < 4) {
      throw new RangeError(`triple: length prefix of argument ${arg} at offset ${offset} is cut short ` +
        `(${bytes.length - offset} of 4 bytes)`);
    }
    const length = bytes.readUInt32BE(offset);
    const start = offset + 4;
    if (length > bytes.length - start) {
      throw new RangeError(`triple: argument ${arg} at offset ${start} claims ${length} bytes, ` +
        `but only ${bytes.length - start} remain`);
    }
    try {
      out[arg] = strictUtf8.decode(bytes.subarray(start, start + length));
    } catch {
      throw new RangeError(`triple: argument ${arg} at offset ${start} is not valid UTF-8`);
    }
    offset = start + length;
  }
  if (offset !== bytes.length) {
    const left = bytes.length - offset;
    throw new RangeError(`triple: ${left} byte${left === 1 ? '' : 's'} left over at offset ${offset}, after argument 2`);
  }
  return out;
}

function flagValue(byte) {
  if (byte === FLAG_COMPRESSED) return true;
  if (byte === FLAG_UNCOMPRESSED) return false;
  return null;
}

const PARSED_FIELDS = [['crc', 4], ['key', 8], ['compressed', 1]];

/**
 * Checks a frame's CRC field against the CRC-32 of its body.
 * @param frame the raw frame (what `marshal` returns) or the object that
 *   `parse` returns.
 * @returns {{ ok: boolean, crc: number, computed: number, key: number,
 *   compressed: boolean | null, version: number | null }} `crc` as stored and
 *   `computed` from the body, both unsigned; `key` as a signed 32-bit number;
 *   `compressed` true for 0x67, false for 0x6E, null for any other byte;
 *   `version` the first byte, or null for a `parse` result, which drops it.
 * @throws {TypeError} when `frame` is neither a Buffer/Uint8Array nor an
 *   object with Buffer fields `crc`, `key`, `compressed` and `body`.
 * @throws {RangeError} when the frame is shorter than its 14-byte header.
 */
function verifyFrame(frame) {
  let crcBytes, keyBytes, flag, body, version;
  if (frame instanceof Uint8Array) {
    const bytes = asBytes(frame, 'frame');
    if (bytes.length < FRAME_HEADER) {
      throw new RangeError(`frame must be at least ${FRAME_HEADER} bytes (its header), got ${bytes.length}`);
    }
    version = bytes[0];
    crcBytes = bytes.subarray(1, 5);
    keyBytes = bytes.subarray(5, 13);
    flag = bytes[13];
    body = bytes.subarray(FRAME_HEADER);
  } else if (frame !== null && typeof frame === 'object') {
    for (const name of ['crc', 'key', 'compressed', 'body']) {
      if (!(frame[name] instanceof Uint8Array)) {
        throw new TypeError(`frame.${name} must be a Buffer or Uint8Array`);
      }
    }
    // A parse result of a frame shorter than its header has short or empty
    // fields, filled in order.
    for (const [name, size] of PARSED_FIELDS) {
      if (frame[name].length !== size) {
        throw new RangeError(`frame must be at least ${FRAME_HEADER} bytes (its header): ` +
          `frame.${name} has ${frame[name].length} of ${size} bytes`);
      }
    }
    version = null;
    crcBytes = asBytes(frame.crc, 'frame.crc');
    keyBytes = asBytes(frame.key, 'frame.key');
    flag = frame.compressed[0];
    body = frame.body;
  } else {
    const got = frame === null ? 'null' : typeof frame;
    throw new TypeError(`frame must be a Buffer, a Uint8Array or a parse result, got ${got}`);
  }
  const crc = crcBytes.readUInt32BE(0);
  const computed = crc32(body);
  return {
    ok: crc === computed,
    crc,
    computed,
    key: keyBytes.readInt32BE(4),
    compressed: flagValue(flag),
    version,
  };
}

module.exports = { readToken, readTriple, verifyFrame };
