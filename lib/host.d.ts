// The process-like argument of the class, shared by the Node entry
// (index.d.ts) and the browser entry (wasm/browser.d.mts). Kept apart from
// index.d.ts, which references Node's declarations for Buffer, so that a
// browser project's types need nothing from Node.

/**
 * The part of a host's `process` object that `QXHelper` reads. Electron's
 * `process` has all three strings; plain Node's has no `chrome`, so pass an
 * object of your own there. `napi` is optional here only because the Node
 * and Electron declarations leave it out: every host that can load the
 * add-on has it, and construction throws "A string was expected" without it.
 */
export interface QXHelperProcess {
  readonly versions: {
    /** Node.js version, e.g. `"20.20.2"`. */
    readonly node: string;
    /** Chromium version, e.g. `"120.0.6099.56"`; plain Node.js has none. */
    readonly chrome: string;
    /** Node-API version, e.g. `"9"`. */
    readonly napi?: string | undefined;
  };
}
