'use strict';
// The receiving side of the three byte formats the module writes: the token,
// the length-prefixed triple and the message frame. Plain JavaScript on
// Node's own Buffer; nothing here calls into the native module.

const { isUtf8 } = require('node:buffer');
const { crc32, firstDraw } = require('./internal');

const TOKEN_SIZE = 12;
const FRAME_HEADER = 14;
const FLAG_COMPRESSED = 0x67; // 'g'
const FLAG_UNCOMPRESSED = 0x6e; // 'n'

// The typed-array intrinsics, taken once at load: a view is read through
// these, never through its own properties (`buffer`, `byteOffset`,
// `byteLength`, `length`), which a caller can redefine on any object.
const TypedArrayPrototype = Object.getPrototypeOf(Uint8Array.prototype);
const intrinsic = (name) => Object.getOwnPropertyDescriptor(TypedArrayPrototype, name).get;
const kindOf = intrinsic(Symbol.toStringTag);
const bufferOf = intrinsic('buffer');
const byteOffsetOf = intrinsic('byteOffset');
const byteLengthOf = intrinsic('byteLength');
const call = Function.prototype.call.bind(Function.prototype.call);
const bufferFrom = Buffer.from;
const bufferAlloc = Buffer.alloc;
const { isArray } = Array;

// True for a Uint8Array (a Buffer included), from any realm.
function isBytes(value) {
  return call(kindOf, value) === 'Uint8Array';
}

// A new Buffer over exactly the bytes that a Uint8Array covers.
function viewOf(bytes) {
  // A view whose buffer was detached (transferred) covers no bytes.
  const length = call(byteLengthOf, bytes);
  if (length === 0) return call(bufferAlloc, Buffer, 0);
  return call(bufferFrom, Buffer, call(bufferOf, bytes), call(byteOffsetOf, bytes), length);
}

// How a value that is not what was asked for is named in the TypeError.
// Array.isArray runs no trap of a proxy, and throws only for a revoked one.
function kindName(value) {
  if (value === null) return 'null';
  try {
    return isArray(value) ? 'an array' : typeof value;
  } catch {
    return 'a revoked proxy';
  }
}

// viewOf a value that must be a Uint8Array; TypeError naming `what` if not.
function asBytes(value, what) {
  if (!isBytes(value)) throw new TypeError(`${what} must be a Buffer or Uint8Array, got ${kindName(value)}`);
  return viewOf(value);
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
 *   UTF-8 or too long for a JavaScript string, or bytes are left over after
 *   the third field.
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
    const field = bytes.subarray(start, start + length);
    try {
      out[arg] = strictUtf8.decode(field);
    } catch (e) {
      // The decoder refuses invalid UTF-8, and also a field whose string
      // would be longer than the host's longest string.
      if (!isUtf8(field)) throw new RangeError(`triple: argument ${arg} at offset ${start} is not valid UTF-8`);
      throw new RangeError(`triple: argument ${arg} at offset ${start} (${length} bytes) is too long for a ` +
        `JavaScript string${e && e.message ? ` (${e.message})` : ''}`);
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
 *   `parse` returns; each of its four fields is read once.
 * @returns {{ ok: boolean, crc: number, computed: number, key: number,
 *   keyHigh: number, compressed: boolean | null, version: number | null }}
 *   `ok` whether the CRC field equals the CRC-32 of the body (nothing else
 *   is checked); `crc` as stored and `computed` from the body, both unsigned;
 *   `key` the low half of the 8-byte key field as a signed 32-bit number and
 *   `keyHigh` its high half, unsigned (0 in every frame `marshal` makes);
 *   `compressed` true for 0x67, false for 0x6E, null for any other byte;
 *   `version` the first byte, or null for a `parse` result, which drops it.
 * @throws {TypeError} when `frame` is neither a Buffer/Uint8Array nor an
 *   object with Buffer fields `crc`, `key`, `compressed` and `body`.
 * @throws {RangeError} when the frame is shorter than its 14-byte header.
 */
function verifyFrame(frame) {
  let crcBytes, keyBytes, flag, body, version;
  if (isBytes(frame)) {
    const bytes = viewOf(frame);
    if (bytes.length < FRAME_HEADER) {
      throw new RangeError(`frame must be at least ${FRAME_HEADER} bytes (its header), got ${bytes.length}`);
    }
    version = bytes[0];
    crcBytes = bytes.subarray(1, 5);
    keyBytes = bytes.subarray(5, 13);
    flag = bytes[13];
    body = bytes.subarray(FRAME_HEADER);
  } else if (frame !== null && typeof frame === 'object' && kindName(frame) !== 'a revoked proxy') {
    // Each field is read once; what is checked is what is verified.
    const fields = {};
    for (const name of ['crc', 'key', 'compressed', 'body']) {
      const value = frame[name];
      if (!isBytes(value)) throw new TypeError(`frame.${name} must be a Buffer or Uint8Array`);
      fields[name] = viewOf(value);
    }
    // A parse result of a frame shorter than its header has short or empty
    // fields, filled in order.
    for (const [name, size] of PARSED_FIELDS) {
      if (fields[name].length !== size) {
        throw new RangeError(`frame must be at least ${FRAME_HEADER} bytes (its header): ` +
          `frame.${name} has ${fields[name].length} of ${size} bytes`);
      }
    }
    version = null;
    crcBytes = fields.crc;
    keyBytes = fields.key;
    flag = fields.compressed[0];
    body = fields.body;
  } else {
    throw new TypeError(`frame must be a Buffer, a Uint8Array or a parse result, got ${kindName(frame)}`);
  }
  const crc = crcBytes.readUInt32BE(0);
  const computed = crc32(body);
  return {
    ok: crc === computed,
    crc,
    computed,
    key: keyBytes.readInt32BE(4),
    keyHigh: keyBytes.readUInt32BE(0),
    compressed: flagValue(flag),
    version,
  };
}

module.exports = { readToken, readTriple, verifyFrame };
