// The browser entry's types. Lines marked @ts-expect-error must be rejected.
import { init } from 'qxwire/browser';
import type { BrowserParsedFrame } from 'qxwire/browser';

const { QXHelper, build } = await init({ maximumPages: 1024 });
const wasm: 'wasm' = build;
const h = new QXHelper({ versions: { node: '20.20.2', chrome: '120.0.6099.56', napi: '9' } });
const frame: Uint8Array = h.marshal('YWJj', 7, true);
const fields: BrowserParsedFrame = h.parse('AQIDBAUGBwgJCgsMDQ4P');
const crc: number = h.code('YWJj');
void [wasm, frame, fields, crc, init()];

// @ts-expect-error byte results are Uint8Array, not Buffer
const notBuffer: Buffer = h.token();
// @ts-expect-error init takes options, not a number
void init(42);
void notBuffer;
