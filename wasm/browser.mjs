// Browser entry of the WebAssembly build: an ES module for pages, Web
// Workers and sandboxed renderers, where native add-ons cannot load. It
// needs no Node API. Initialisation is asynchronous:
//
//   import { init } from 'qxwire/browser';
//   const { QXHelper } = await init();
//   const h = new QXHelper({ versions: { node: '20.0.0', chrome: '120.0', napi: '9' } });
//
// Without init({ wasm }) the .wasm file is looked for next to this
// package's files, through new URL(..., import.meta.url) made when init()
// runs (webpack and Vite follow it and copy the file); init({ wasm }) takes
// another URL, a Response, the bytes or a compiled WebAssembly.Module, such
// as the URL a bundler gives for `import wasm from 'qxwire/qxwire.wasm'`. In
// Node (a test runner) a file: URL is read from the disk. Byte results are
// Uint8Array, or Buffer where globalThis.Buffer exists (a polyfill). A
// Content-Security-Policy must allow 'wasm-unsafe-eval'. The loader's
// workings are in core.mjs, shared with the Node loader.
import { instantiateNapiModule } from '@emnapi/core';
import { createContext } from '@emnapi/runtime';
import { WASI } from '@tybys/wasm-util';
import {
  checkMaximumPages, checkModule, finish, keptContext, napiOptions, newMemory, newTargetSlot,
} from './core.mjs';

// Buffer.from(arrayBuffer) is all the runtime asks of Buffer for the results.
const bytesType = typeof globalThis.Buffer === 'function'
  ? globalThis.Buffer
  : { from: (arrayBuffer) => new Uint8Array(arrayBuffer), isBuffer: (v) => v instanceof Uint8Array };

const TAKES = 'a URL (string or URL), a Response, the bytes of the .wasm file or a WebAssembly.Module';

// The default place of the .wasm file, next to this package's files. Made
// here, not when the module loads, so that a bundle that has no
// import.meta.url (esbuild's IIFE) still loads, and init({ wasm }) serves.
function defaultUrl() {
  let url;
  try {
    url = new URL('../out/wasm/qxwire.wasm', import.meta.url);
  } catch (e) {
    throw new Error('qxwire: the .wasm file cannot be found without init({ wasm }) here, since this bundle ' +
      `gives no module URL (import.meta.url is ${String(import.meta.url)}); import the file as an asset ` +
      "(import wasm from 'qxwire/qxwire.wasm') and call init({ wasm })");
  }
  return url;
}

// A file: URL in Node, read from the disk (fetch does not read files there).
async function readFileUrl(url) {
  const proc = typeof process === 'object' && process !== null ? process : null;
  // The name is made at run time, so that no bundler takes it for a module
  // of the page.
  const name = ['node', 'fs/promises'].join(':');
  const fs = proc && typeof proc.getBuiltinModule === 'function' ? proc.getBuiltinModule(name)
    : await import(/* webpackIgnore: true */ /* @vite-ignore */ name);
  try {
    return await fs.readFile(url);
  } catch (e) {
    throw new Error(`qxwire: cannot read the .wasm file ${url.href}: ${e.message}`);
  }
}

async function compiled(wasm) {
  if (wasm instanceof WebAssembly.Module) return checkModule(wasm, 'init({ wasm })');
  if (wasm instanceof ArrayBuffer || ArrayBuffer.isView(wasm)) {
    return checkModule(await WebAssembly.compile(wasm), 'init({ wasm })');
  }
  if (typeof Response === 'function' && wasm instanceof Response) return fromResponse(wasm, wasm.url || 'a Response');
  if (typeof wasm !== 'string' && !(wasm instanceof URL)) {
    const shown = wasm === null ? 'null' : typeof wasm === 'object' ? Object.prototype.toString.call(wasm) : `${typeof wasm} ${String(wasm)}`;
    throw new TypeError(`qxwire: init({ wasm }) takes ${TAKES}, not ${shown}`);
  }
  let url;
  try {
    url = new URL(wasm, typeof location === 'object' && location !== null ? location.href : undefined);
  } catch {
    throw new TypeError(`qxwire: init({ wasm }) takes ${TAKES}; ${JSON.stringify(String(wasm))} is not a URL`);
  }
  if (url.protocol === 'file:' && typeof process === 'object' && process !== null && process.versions && process.versions.node) {
    return checkModule(await WebAssembly.compile(await readFileUrl(url)), url.href);
  }
  let response;
  try {
    response = await fetch(url);
  } catch (e) {
    throw new Error(`qxwire: cannot fetch the .wasm file ${url.href}: ${e.message}`);
  }
  return fromResponse(response, url.href);
}

async function fromResponse(response, where) {
  if (!response.ok) {
    throw new Error(`qxwire: the .wasm file (${response.url || where}) could not be fetched: HTTP ${response.status}` +
      `${response.statusText ? ` ${response.statusText}` : ''}`);
  }
  return checkModule(await WebAssembly.compile(await response.arrayBuffer()), response.url || where);
}

// Makes a new instance (memory starting at 1 MiB, growing to at most
// maximumPages of 64 KiB) and resolves to { QXHelper, build: 'wasm' }.
export async function init({ wasm, maximumPages } = {}) {
  const pages = checkMaximumPages(maximumPages);
  const module = await compiled(wasm === undefined ? defaultUrl() : wasm);
  const memory = newMemory(pages);
  const context = keptContext(createContext);
  const slot = newTargetSlot();
  const { napiModule } = await instantiateNapiModule(module, napiOptions({ context, memory, WASI, bytesType, slot }));
  return { QXHelper: finish(napiModule, slot).QXHelper, build: 'wasm' };
}

export default init;
