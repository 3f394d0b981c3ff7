// Runs the table with the WebAssembly build through the browser entry, in
// whatever global this module is loaded into (the page or a Web Worker).
import { init } from '../../wasm/browser.mjs';
import { runCases, runClock } from './cases.mjs';

export async function runAll() {
  const { QXHelper, build } = await init();
  const made = new QXHelper({ versions: { node: '1', chrome: '2', napi: '3' } });
  return {
    build,
    bytesType: Object.prototype.toString.call(made.token()),
    hasBuffer: typeof globalThis.Buffer,
    cases: runCases(QXHelper),
    clock: runClock(QXHelper),
  };
}
