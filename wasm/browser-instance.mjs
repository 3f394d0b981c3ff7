// One instance of the WebAssembly build from a compiled module, for the
// browser entry (browser.mjs) and for the worker of its Promise forms
// (browser-worker.mjs), which each make their own. Kept apart from
// browser.mjs so that the worker's bundle holds no reference to the worker
// itself.
import { instantiateNapiModule } from '@emnapi/core';
import { createContext } from '@emnapi/runtime';
import { WASI } from '@tybys/wasm-util';
import { finish, keptContext, napiOptions, newMemory, newTargetSlot } from './core.mjs';

// Buffer.from(arrayBuffer) is all the runtime asks of Buffer for the results.
export const bytesType = typeof globalThis.Buffer === 'function'
  ? globalThis.Buffer
  : { from: (arrayBuffer) => new Uint8Array(arrayBuffer), isBuffer: (v) => v instanceof Uint8Array };

// The exports of a new instance of module (checked by the caller), with a
// memory of its own that grows to at most maximumPages: { QXHelper } and the
// module's own Promise forms, which run on this thread.
export async function instantiate(module, maximumPages) {
  const memory = newMemory(maximumPages);
  const context = keptContext(createContext);
  const slot = newTargetSlot();
  const { napiModule } = await instantiateNapiModule(module, napiOptions({ context, memory, WASI, bytesType, slot }));
  return finish(napiModule, slot);
}
