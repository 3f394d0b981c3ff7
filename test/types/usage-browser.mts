// The browser entry's types. Lines marked @ts-expect-error must be rejected.
import { init } from 'qxwire/browser';
import type { BrowserParsedFrame } from 'qxwire/browser';

const { QXHelper, build, codeAsync, marshalAsync, parseAsync } = await init({ maximumPages: 1024 });
const wasm: 'wasm' = build;
const h = new QXHelper({ versions: { node: '20.20.2', chrome: '120.0.6099.56', napi: '9' } });
const frame: Uint8Array = h.marshal('YWJj', 7, true);
const fields: BrowserParsedFrame = h.parse('AQIDBAUGBwgJCgsMDQ4P');
const crc: number = h.code('YWJj');
const later: [number, Uint8Array, BrowserParsedFrame] = await Promise.all([
  codeAsync('YWJj'), marshalAsync('YWJj', 7, true), parseAsync('AQIDBAUGBwgJCgsMDQ4P')]);
void [wasm, frame, fields, crc, later, init(), init({ worker: false }), init({ worker: new URL('./browser-worker.js', import.meta.url) }),
  init({ worker: './browser-worker.js' })];

// @ts-expect-error byte results are Uint8Array, not Buffer
const notBuffer: Buffer = h.token();
// @ts-expect-error init takes options, not a number
void init(42);
// @ts-expect-error worker is a URL or false
void init({ worker: true });
// @ts-expect-error marshalAsync takes three arguments
void marshalAsync('YWJj');
void notBuffer;
