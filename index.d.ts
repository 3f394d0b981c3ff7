/// <reference types="node" />
// Results are Node's Buffer; the reference brings in @types/node for them
// even where a project's "types" list leaves it out.

import type { QXHelperProcess } from './lib/host.js';
export type { QXHelperProcess };

/** The four fields of a message frame, as `parse` splits it. Each is a new Buffer. */
export interface ParsedFrame {
  /** Bytes 1-4: the CRC-32 field, big-endian, as sent (not checked). */
  crc: Buffer;
  /** Bytes 5-12: the key field (four zero bytes, then the 32-bit key big-endian). */
  key: Buffer;
  /** Byte 13: the compression flag, `g` (0x67) or `n` (0x6E) as written by `marshal`. */
  compressed: Buffer;
  /** Bytes 14 to the end: the body. */
  body: Buffer;
}

/**
 * Frames, splits and checksums messages and makes time-seeded tokens.
 * Methods never coerce their arguments: a value of the wrong type throws the
 * host's `TypeError` ("A string was expected", "A number was expected",
 * "A boolean was expected"). Called on an object that is not an instance
 * (another add-on's, say), a method throws `TypeError` "Illegal invocation".
 */
export declare class QXHelper {
  /**
   * Derives this instance's host key from `versions.node`, `versions.chrome`
   * and `versions.napi`.
   * @throws {TypeError} "An object was expected" or "A string was expected"
   *   when `process` or its `versions` record is not shaped as above.
   * @throws {Error} "invalid stoi argument", "stoi argument out of range",
   *   "invalid stod argument" or "stod argument out of range" when a version
   *   string does not convert.
   */
  constructor(process: QXHelperProcess);

  /**
   * Returns the length-prefixed triple: for `b`, `a` and `c` in that order, a
   * big-endian 32-bit UTF-8 byte count followed by the bytes.
   * @throws {TypeError} "Wrong number of arguments" for fewer than three
   *   arguments, "Wrong arguments" when one of them is not a string.
   */
  serialize(a: string, b: string, c: string): Buffer;

  /**
   * Returns a 12-byte token: a random value r (0..32767), the host key XOR r
   * and the low 32 bits of the current UTC second XOR r, each big-endian.
   * Not a credential: anyone who reads it reads the host key and the time.
   */
  token(): Buffer;

  /**
   * Returns a number from 0 to 32767, drawn from a generator reseeded with the
   * current second. The argument is required but its value is not read.
   * @throws {TypeError} "Wrong number of arguments" when called without one.
   */
  baseKey(x: unknown): number;

  /**
   * Returns the CRC-32 (as zlib computes it) of the bytes `text` decodes to,
   * 0..4294967295. Base64 is decoded leniently: decoding stops at the first
   * `=` or byte outside the standard alphabet.
   * @throws {TypeError} "A string was expected" when `text` is not a string.
   */
  code(text: string): number;

  /**
   * Splits the frame that `text` decodes to into its fields, unchecked.
   * @throws {TypeError} "Wrong number of arguments" when called without an
   *   argument, "A string was expected" when `text` is not a string.
   */
  parse(text: string): ParsedFrame;

  /**
   * Returns a message frame around the bytes `text` decodes to: 0x01, their
   * CRC-32, four zero bytes, `key` as a 32-bit integer, `g` (0x67) when
   * `compressed` else `n` (0x6E), then the body.
   * @throws {TypeError} "A string was expected", "A number was expected" or
   *   "A boolean was expected" for an argument of the wrong type.
   */
  marshal(text: string, key: number, compressed: boolean): Buffer;
}

/**
 * `QXHelper.prototype.code` as a Promise: the text is read at the call and
 * decoded and checksummed on the thread pool. Resolves with what `code`
 * returns; rejects with what `code` throws. Usable from worker threads.
 * @throws never: a `TypeError` "A string was expected" rejects the Promise.
 */
export declare function codeAsync(text: string): Promise<number>;

/**
 * `QXHelper.prototype.marshal` as a Promise: the arguments are read at the
 * call, the frame is assembled on the thread pool. Resolves with the frame
 * `marshal` returns; rejects with what `marshal` throws ("A string was
 * expected", "A number was expected" or "A boolean was expected").
 */
export declare function marshalAsync(text: string, key: number, compressed: boolean): Promise<Buffer>;

/**
 * `QXHelper.prototype.parse` as a Promise: the text is read at the call and
 * decoded on the thread pool. Resolves with the fields `parse` returns;
 * rejects with what `parse` throws ("Wrong number of arguments" without an
 * argument, "A string was expected").
 */
export declare function parseAsync(text: string): Promise<ParsedFrame>;

/** A token read back by `readToken`. */
export interface TokenFields {
  /** Bytes 0-3: the random value r, in clear (0..32767 in a token the module made). */
  random: number;
  /** The host key: bytes 4-7 XOR r, as a signed 32-bit number. */
  hostKey: number;
  /** The low 32 bits of the UTC second: bytes 8-11 XOR r, unsigned. */
  time: number;
  /**
   * Whether `random` is the generator's first draw for `time` or for the
   * second before it. Every token the module makes is consistent.
   */
  consistent: boolean;
}

/** The result of `verifyFrame`. */
export interface FrameCheck {
  /** Whether the CRC field equals the CRC-32 of the body. */
  ok: boolean;
  /** The CRC field as stored, unsigned. */
  crc: number;
  /** The CRC-32 of the body, unsigned. */
  computed: number;
  /** The low half of the 8-byte key field: the 32-bit key, signed. */
  key: number;
  /** The high half of the key field, unsigned: 0 in every frame `marshal` makes; not part of `ok`. */
  keyHigh: number;
  /** `true` for the flag byte 0x67 (`g`), `false` for 0x6E (`n`), `null` for any other byte. */
  compressed: boolean | null;
  /** The version byte, or `null` when a `parse` result (which drops it) was given. */
  version: number | null;
}

/**
 * Reads a 12-byte token back into its fields.
 * @throws {TypeError} when `buf` is not a Buffer or Uint8Array.
 * @throws {RangeError} when it is not exactly 12 bytes long.
 */
export declare function readToken(buf: Uint8Array): TokenFields;

/**
 * Reads a length-prefixed triple back into its three strings, in argument
 * order (the bytes hold argument 1 first).
 * @throws {TypeError} when `buf` is not a Buffer or Uint8Array.
 * @throws {RangeError} naming the argument and offset when a length prefix is
 *   cut short, a length runs past the end, a field is not valid UTF-8 or too
 *   long for a JavaScript string, or bytes are left over.
 */
export declare function readTriple(buf: Uint8Array): [string, string, string];

/**
 * Checks a frame's CRC field against the CRC-32 of its body.
 * @param frame a raw frame (what `marshal` returns) or a `parse` result, whose
 *   fields are each read once.
 * @throws {TypeError} when `frame` is neither bytes nor a parse result.
 * @throws {RangeError} when the frame is shorter than its 14-byte header.
 */
export declare function verifyFrame(frame: Uint8Array | ParsedFrame): FrameCheck;

/**
 * Which build of the add-on serves this process: `'native'` (the binary
 * for this platform) or `'wasm'` (the WebAssembly build, used where no
 * native binary fits or loads, or when `QXWIRE_BUILD=wasm` asks for it).
 */
export declare const build: 'native' | 'wasm';
