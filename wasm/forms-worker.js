'use strict';
// The worker of the WebAssembly build's Promise forms (lib/offthread.js): an
// instance of its own, whose codeAsync, marshalAsync and parseAsync run
// here, off the thread that called them. A text arrives in pieces, in order,
// the first with the form's other arguments (or, marked whole, all of it
// again in one piece, in the place of the pieces so far); the result goes back with its
// buffers transferred, an exception as its class name, message and code.
const { parentPort } = require('node:worker_threads');
const binding = require('./instance').instantiate();

const texts = new Map();
// Calls run one after another: each holds its text in the instance's memory
// until it settles, and calls overlapping there could together need more
// memory than the instance may have, where the method would take each alone.
let queue = Promise.resolve();

// A Buffer's bytes as a transferable ArrayBuffer of their own.
function owned(bytes) {
  if (bytes.byteOffset === 0 && bytes.byteLength === bytes.buffer.byteLength) return bytes;
  return new Uint8Array(bytes);
}

function post(id, method, value) {
  if (method === 'code') {
    parentPort.postMessage({ id, method, value });
    return;
  }
  const fields = method === 'marshal' ? { value: owned(value) }
    : Object.fromEntries(['crc', 'key', 'compressed', 'body'].map((k) => [k, owned(value[k])]));
  const out = method === 'marshal' ? fields.value : fields;
  const transfer = method === 'marshal' ? [out.buffer] : Object.values(out).map((b) => b.buffer);
  parentPort.postMessage({ id, method, value: out }, transfer);
}

parentPort.on('message', ({ id, method, piece, rest, last, drop, whole }) => {
  if (drop || whole) texts.delete(id);
  if (drop) return;
  let job = texts.get(id);
  if (job === undefined) {
    job = { pieces: [], rest };
    texts.set(id, job);
  }
  job.pieces.push(piece);
  if (!last) return;
  texts.delete(id);
  const text = job.pieces.length === 1 ? job.pieces[0] : job.pieces.join('');
  const call = () => binding[`${method}Async`](text, ...job.rest).then((value) => post(id, method, value), (e) => {
    parentPort.postMessage({ id, method, error: { name: e && e.constructor && e.constructor.name, message: e && e.message, code: e && e.code } });
  });
  queue = queue.then(call, call);
});
