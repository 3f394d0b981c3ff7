import type { QXHelperProcess } from '../lib/host.js';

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
  /**
   * The script of the Promise forms' Web Worker (`qxwire/browser-worker`,
   * bundled), where a bundler put it; a string is resolved against the
   * page. `false`: no worker, the forms run on the calling thread. Default:
   * the script next to the browser entry, which Vite and webpack bundle.
   */
  worker?: string | URL | false;
}

/** What `init()` resolves with: the class and the Promise forms of one instance. */
export interface BrowserBuild {
  QXHelper: BrowserQXHelperClass;
  build: 'wasm';
  /**
   * `code` as a Promise: resolves with what `code(text)` returns, rejects
   * with what it throws. A text of 1 Mi UTF-16 units or more is decoded on
   * a Web Worker.
   */
  codeAsync(text: string): Promise<number>;
  /** `marshal` as a Promise, off the calling thread for a long text. */
  marshalAsync(text: string, key: number, compressed: boolean): Promise<Uint8Array>;
  /** `parse` as a Promise, off the calling thread for a long text. */
  parseAsync(text: string): Promise<BrowserParsedFrame>;
}

/** Makes a new instance of the WebAssembly build. */
export declare function init(options?: InitOptions): Promise<BrowserBuild>;
export default init;
