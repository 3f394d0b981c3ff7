import type { QXHelperProcess } from '../index.js';

/** The four fields of a message frame, as `parse` splits it. */
export interface BrowserParsedFrame {
  crc: Uint8Array;
  key: Uint8Array;
  compressed: Uint8Array;
  body: Uint8Array;
}

/**
 * An instance of the WebAssembly build's class: the methods of the Node
 * entry's `QXHelper`, with `Uint8Array` results (`Buffer` where
 * `globalThis.Buffer` exists, which is a `Uint8Array` too).
 */
export interface BrowserQXHelper {
  serialize(a0: string, a1: string, a2: string): Uint8Array;
  token(): Uint8Array;
  baseKey(x: unknown): number;
  code(text: string): number;
  parse(text: string): BrowserParsedFrame;
  marshal(text: string, key: number, compressed: boolean): Uint8Array;
}

export interface BrowserQXHelperClass {
  new (process: QXHelperProcess): BrowserQXHelper;
  readonly prototype: BrowserQXHelper;
}

export interface InitOptions {
  /** The module: a URL (string or URL), a Response, its bytes or a compiled WebAssembly.Module. */
  wasm?: string | ArrayBuffer | ArrayBufferView | object;
  /** The memory's ceiling in 64 KiB pages (default 65536: 4 GiB). */
  maximumPages?: number;
}

/** Makes a new instance of the WebAssembly build. */
export declare function init(options?: InitOptions): Promise<{ QXHelper: BrowserQXHelperClass; build: 'wasm' }>;
export default init;
