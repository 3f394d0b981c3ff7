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

// The built-ins the string read calls, taken at load: a script that
// replaces one of them later cannot change what the module reads.
const uncurry = Function.prototype.bind.bind(Function.prototype.call);
const charCodeAt = uncurry(String.prototype.charCodeAt);
const encodeInto = uncurry(TextEncoder.prototype.encodeInto);
const memoryBuffer = uncurry(Object.getOwnPropertyDescriptor(WebAssembly.Memory.prototype, 'buffer').get);
const setUint32 = uncurry(DataView.prototype.setUint32);
const Bytes = Uint8Array;
const View = DataView;
const encoder = new TextEncoder();

// The string's UTF-8 length: a surrogate pair takes four bytes, any other
// unit from U+0800 up (a lone surrogate's U+FFFD included) three.
function utf8Length(string) {
  const count = string.length;
  let size = count;
  for (let i = 0; i < count; i++) {
    const unit = charCodeAt(string, i);
    if (unit < 0x80) continue;
    size += unit < 0x800 ? 1 : 2;
    if ((unit & 0xfc00) === 0xd800 && i + 1 < count && (charCodeAt(string, i + 1) & 0xfc00) === 0xdc00) i++;
  }
  return size;
}

// The runtime's UTF-8 read takes a lone surrogate and the unit after it for
// a pair, and so writes wrong bytes. This one reads as Node does: the
// length query counts the string's UTF-8 bytes, and a write of at most
// bufSize - 1 bytes holds whole characters only, a lone surrogate becoming
// U+FFFD (EF BF BD), followed by a zero byte. The views of the memory are
// made again only when it has grown (which replaces its buffer).
function utf8Read(context, memory) {
  let heap = null;
  let bytes;
  let view;
  return function napi_get_value_string_utf8(env, value, buf, bufSize, result) {
    if (!env) return NAPI_INVALID_ARG;
    const envObject = context.envStore.get(env);
    if (!value) return envObject.setLastError(NAPI_INVALID_ARG);
    const string = context.handleStore.get(value).value;
    if (typeof string !== 'string') return envObject.setLastError(NAPI_STRING_EXPECTED);
    buf >>>= 0;
    bufSize >>>= 0;
    result >>>= 0;
    if (memoryBuffer(memory) !== heap) {
      heap = memoryBuffer(memory);
      bytes = new Bytes(heap);
      view = new View(heap);
    }
    let size = 0;
    if (!buf) {
      if (!result) return envObject.setLastError(NAPI_INVALID_ARG);
      size = utf8Length(string);
    } else if (bufSize !== 0) {
      size = encodeInto(encoder, string, new Bytes(heap, buf, bufSize - 1)).written;
      bytes[buf + size] = 0;
    }
    if (result) setUint32(view, result, size, true);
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
      imports.napi.napi_get_value_string_utf8 = utf8Read(context, memory);
      return imports;
    },
  });
  return { QXHelper: napiModule.exports.QXHelper, build: 'wasm' };
}

export default init;
