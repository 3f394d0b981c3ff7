'use strict';
// Makes one instance of the WebAssembly build (out/wasm/qxwire.wasm) in
// Node, synchronously, and returns what the native binary's exports would
// be: { QXHelper } and the Promise forms. Every call makes a new instance
// with its own memory and its own class, as every load of the native file
// in a new environment makes a new class. The loader's workings are in
// wasm/core.mjs, shared with the browser entry.
const fs = require('node:fs');
const { instantiateNapiModuleSync } = require('@emnapi/core');
const { createContext } = require('@emnapi/runtime');
const { WASI } = require('@tybys/wasm-util');
const core = require('./core');

const { wasmFile: wasmPath } = require('../lib/load');
const { PAGE } = core;
const { byteLength } = Buffer;

let compiled;
function wasmModule() {
  if (!compiled) compiled = core.checkModule(new WebAssembly.Module(fs.readFileSync(wasmPath)), wasmPath);
  return compiled;
}

// options.maximumPages: the ceiling of the instance's memory, in 64 KiB
// pages (default: wasm32's whole 4 GiB). Returns the exports and the memory.
function create({ maximumPages } = {}) {
  const module = wasmModule();
  const memory = core.newMemory(core.checkMaximumPages(maximumPages));
  const context = core.keptContext(createContext);
  const slot = core.newTargetSlot();
  // Results are Node Buffers, as with the native binary.
  const { napiModule } = instantiateNapiModuleSync(module,
    core.napiOptions({ context, memory, WASI, bytesType: Buffer, byteLength, slot }));
  return { exports: core.finish(napiModule, slot), memory };
}

function instantiate(options) {
  return create(options).exports;
}

module.exports = { instantiate, create, wasmPath, PAGE };
