'use strict';
// Makes one instance of the WebAssembly build (out/wasm/qxwire.wasm) in
// Node, synchronously, and returns what the native binary's exports would
// be: { QXHelper }. Every call makes a new instance with its own memory and
// its own class, as every load of the native file in a new environment
// makes a new class.
const fs = require('node:fs');
const path = require('node:path');
const { instantiateNapiModuleSync } = require('@emnapi/core');
const { createContext } = require('@emnapi/runtime');
const { WASI } = require('@tybys/wasm-util');

const wasmPath = path.join(__dirname, '..', 'out', 'wasm', 'qxwire.wasm');

const PAGE = 64 << 10;
// The module asks for 1 MiB at start (its data, stack and a first heap) and
// grows its memory as inputs need, up to wasm32's 4 GiB.
const MAX_PAGES = 65536;

let compiled;
function wasmModule() {
  if (!compiled) compiled = new WebAssembly.Module(fs.readFileSync(wasmPath));
  return compiled;
}

const NAPI_INVALID_ARG = 1;
const NAPI_STRING_EXPECTED = 3;

// The built-ins the string read calls, taken at load: a script that
// replaces one of them later cannot change what the module reads.
const uncurry = Function.prototype.bind.bind(Function.prototype.call);
const encodeInto = uncurry(TextEncoder.prototype.encodeInto);
const memoryBuffer = uncurry(Object.getOwnPropertyDescriptor(WebAssembly.Memory.prototype, 'buffer').get);
const setUint32 = uncurry(DataView.prototype.setUint32);
const { byteLength } = Buffer;
const Bytes = Uint8Array;
const View = DataView;
const encoder = new TextEncoder();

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
      size = byteLength(string);
    } else if (bufSize !== 0) {
      size = encodeInto(encoder, string, new Bytes(heap, buf, bufSize - 1)).written;
      bytes[buf + size] = 0;
    }
    if (result) setUint32(view, result, size, true);
    return envObject.clearLastError();
  };
}

// A runtime context of the instance's own: one load's objects are never
// taken for another's, whose native instances live in another memory. The
// runtime would tear the context down when the process is about to exit
// (on 'beforeExit', one listener per context), after which the class stops
// working; the native binary works until the end, 'exit' handlers included.
// So the context is kept, and its listener is taken off again.
function keptContext() {
  const listeners = process.listeners('beforeExit');
  const context = createContext();
  context.suppressDestroy();
  for (const listener of process.listeners('beforeExit')) {
    if (!listeners.includes(listener)) process.removeListener('beforeExit', listener);
  }
  return context;
}

// options.maximumPages: the ceiling of the instance's memory, in 64 KiB
// pages (default: wasm32's whole 4 GiB). Returns the exports and the memory.
function create({ maximumPages = MAX_PAGES } = {}) {
  const module = wasmModule();
  const wanted = WebAssembly.Module.imports(module).find((i) => i.module === 'env' && i.name === 'memory');
  if (!wanted) throw new Error(`${wasmPath} does not import its memory`);
  // The module's own declaration of its smallest memory is not visible to
  // JavaScript; its build asks for 1 MiB.
  const memory = new WebAssembly.Memory({ initial: (1 << 20) / PAGE, maximum: maximumPages });
  const context = keptContext();
  // Results are Node Buffers, as with the native binary.
  context.feature.Buffer = Buffer;
  const { napiModule } = instantiateNapiModuleSync(module, {
    context,
    // WASI gives the module its clock; it has no files, arguments or
    // environment.
    wasi: new WASI({ version: 'preview1', args: [], env: {} }),
    overwriteImports(imports) {
      imports.env.memory = memory;
      imports.napi.napi_get_value_string_utf8 = utf8Read(context, memory);
      return imports;
    },
  });
  return { exports: napiModule.exports, memory };
}

function instantiate(options) {
  return create(options).exports;
}

module.exports = { instantiate, create, wasmPath, PAGE };
