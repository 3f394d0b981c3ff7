// Browser entry of the WebAssembly build: an ES module for pages, Web
// Workers and sandboxed renderers, where native add-ons cannot load. It
// needs no Node API. Initialisation is asynchronous:
//
//   import { init } from 'qxwire/browser';
//   const { QXHelper } = await init();
//   const h = new QXHelper({ versions: { node: '20.0.0', chrome: '120.0', napi: '9' } });
//
// The .wasm file is found next to this package's files through
// new URL(..., import.meta.url), which bundlers follow and copy; init({ wasm })
// takes another URL, a Response, bytes or a compiled WebAssembly.Module.
// Byte results are Uint8Array, or Buffer where globalThis.Buffer exists (a
// polyfill). A Content-Security-Policy must allow 'wasm-unsafe-eval'.
import { instantiateNapiModule } from '@emnapi/core';
import { createContext } from '@emnapi/runtime';
import { WASI } from '@tybys/wasm-util';

const wasmUrl = new URL('../out/wasm/qxwire.wasm', import.meta.url);
const PAGE = 64 << 10;
const MAX_PAGES = 65536;

// Buffer.from(arrayBuffer) is all the runtime asks of Buffer for the results.
const bytesType = typeof globalThis.Buffer === 'function'
  ? globalThis.Buffer
  : { from: (arrayBuffer) => new Uint8Array(arrayBuffer), isBuffer: (v) => v instanceof Uint8Array };

const NAPI_INVALID_ARG = 1;
const NAPI_STRING_EXPECTED = 3;

// The runtime's UTF-16 read, with the same contract, writing through a
// typed array instead of a DataView call per unit.
function utf16Read(context, memory) {
  return function napi_get_value_string_utf16(env, value, buf, bufSize, result) {
    if (!env) return NAPI_INVALID_ARG;
    const envObject = context.envStore.get(env);
    if (!value) return envObject.setLastError(NAPI_INVALID_ARG);
    const string = context.handleStore.get(value).value;
    if (typeof string !== 'string') return envObject.setLastError(NAPI_STRING_EXPECTED);
    buf >>>= 0;
    bufSize >>>= 0;
    result >>>= 0;
    const view = new DataView(memory.buffer);
    if (!buf) {
      if (!result) return envObject.setLastError(NAPI_INVALID_ARG);
      view.setUint32(result, string.length, true);
    } else if (bufSize !== 0) {
      const count = Math.min(string.length, bufSize - 1);
      const units = new Uint16Array(memory.buffer, buf, count + 1);
      for (let i = 0; i < count; i++) units[i] = string.charCodeAt(i);
      units[count] = 0;
      if (result) view.setUint32(result, count, true);
    } else if (result) {
      view.setUint32(result, 0, true);
    }
    return envObject.clearLastError();
  };
}

// A runtime context of the instance's own: one instance's objects are never
// taken for another's, whose native instances live in another memory. Where
// there is a Node-like process (this entry loaded outside a browser), the
// runtime would tear the context down on 'beforeExit'; it is kept instead.
function keptContext() {
  const proc = typeof process === 'object' && process !== null && typeof process.listeners === 'function'
    ? process : null;
  const listeners = proc ? proc.listeners('beforeExit') : [];
  const context = createContext();
  context.suppressDestroy();
  for (const listener of proc ? proc.listeners('beforeExit') : []) {
    if (!listeners.includes(listener)) proc.removeListener('beforeExit', listener);
  }
  return context;
}

async function compiled(wasm) {
  if (wasm instanceof WebAssembly.Module) return wasm;
  if (wasm instanceof ArrayBuffer || ArrayBuffer.isView(wasm)) return WebAssembly.compile(wasm);
  const response = wasm instanceof Response ? wasm : await fetch(wasm);
  if (!response.ok) throw new Error(`qxwire: ${response.url}: ${response.status} ${response.statusText}`);
  return WebAssembly.compile(await response.arrayBuffer());
}

// Makes a new instance (memory starting at 1 MiB, growing to at most
// maximumPages of 64 KiB) and resolves to { QXHelper, build: 'wasm' }.
export async function init({ wasm = wasmUrl, maximumPages = MAX_PAGES } = {}) {
  const module = await compiled(wasm);
  const memory = new WebAssembly.Memory({ initial: (1 << 20) / PAGE, maximum: maximumPages });
  const context = keptContext();
  context.feature.Buffer = bytesType;
  const { napiModule } = await instantiateNapiModule(module, {
    context,
    wasi: new WASI({ version: 'preview1', args: [], env: {} }),
    overwriteImports(imports) {
      imports.env.memory = memory;
      imports.napi.napi_get_value_string_utf16 = utf16Read(context, memory);
      return imports;
    },
  });
  return { QXHelper: napiModule.exports.QXHelper, build: 'wasm' };
}

export default init;
