'use strict';
// The Promise forms of the WebAssembly build, run off the calling thread.
//
// The build's runtime runs Node-API async work on the thread that queued it,
// so its own codeAsync, marshalAsync and parseAsync decode on the calling
// thread: a 100 MB body holds the event loop as long as the synchronous
// method does. Here a long text goes instead to one worker_threads worker
// per thread (wasm/forms-worker.js), which holds an instance of its own and
// runs that instance's form; the result comes back and settles the Promise.
//
// What stays on the calling thread:
// - every call whose arguments the form would refuse (a missing text, a
//   value of the wrong type): the build's own form rejects at once with the
//   method's exception, and nothing large is read;
// - texts under LOCAL_MAX units, whose whole call costs about a
//   millisecond or less, less than the hand-over to the worker and back;
// - every call once a script has replaced a built-in that Node's worker
//   messaging relies on (below).
// A long text is handed over in slices of SLICE units, one a turn of the
// event loop, so that its copy into the message is spread over turns as the
// native build's read is; the worker joins them. Results come back without
// a copy (their buffers are transferred).
const { Worker } = require('node:worker_threads');
const path = require('node:path');

// Captured when the module is loaded, so that a script that later replaces
// them changes nothing these forms do.
const { apply } = Reflect;
const { slice } = String.prototype;
const { from: bufferFrom } = Buffer;
const ERRORS = { Error, TypeError, RangeError };

// Node's own worker messaging calls Function.prototype.apply and the array
// iterator as they are at the time: a script that replaces one of them
// stops messages from arriving. The forms then stay on the calling thread
// (the build's own form), which gives the same results.
const functionApply = Function.prototype.apply;
const arrayIterator = Array.prototype[Symbol.iterator];
const arrayIteratorPrototype = Object.getPrototypeOf([][Symbol.iterator]());
const iteratorNext = arrayIteratorPrototype.next;
const untouched = () => Function.prototype.apply === functionApply && Array.prototype[Symbol.iterator] === arrayIterator
  && arrayIteratorPrototype.next === iteratorNext;

const LOCAL_MAX = 1 << 20;
const SLICE = 4 << 20;

// The arguments each form reads, and whether they are what it takes: only
// then does the call leave the thread.
const FORMS = {
  code: { count: 1, fits: (a) => typeof a[0] === 'string' },
  marshal: { count: 3, fits: (a) => typeof a[0] === 'string' && typeof a[1] === 'number' && typeof a[2] === 'boolean' },
  parse: { count: 1, fits: (a) => a.length >= 1 && typeof a[0] === 'string' },
};

let worker = null;
let nextId = 1;
const pending = new Map();

function settle(id, fn) {
  const job = pending.get(id);
  if (job === undefined) return;
  pending.delete(id);
  if (pending.size === 0 && worker !== null) worker.unref();
  fn(job);
}

const bytesOf = (r) => bufferFrom(r.buffer, r.byteOffset, r.byteLength);

function resultOf(method, value) {
  if (method === 'code') return value;
  if (method === 'marshal') return bytesOf(value);
  return { crc: bytesOf(value.crc), key: bytesOf(value.key), compressed: bytesOf(value.compressed), body: bytesOf(value.body) };
}

function errorOf({ name, message, code }) {
  const e = new (Object.hasOwn(ERRORS, name) ? ERRORS[name] : Error)(message);
  if (code !== undefined) e.code = code;
  return e;
}

// The worker, started on first use. It does not keep the process alive
// while no call is in flight. Should it stop, every call in flight rejects
// with the reason and the next call starts a new one.
function theWorker() {
  if (worker !== null) return worker;
  const started = new Worker(path.join(__dirname, '..', 'wasm', 'forms-worker.js'), { execArgv: [] });
  started.on('message', ({ id, method, value, error }) => {
    settle(id, (job) => (error ? job.reject(errorOf(error)) : job.resolve(resultOf(method, value))));
  });
  const stopped = (reason) => {
    if (worker === started) worker = null;
    for (const id of [...pending.keys()]) settle(id, (job) => job.reject(reason));
  };
  started.on('error', stopped);
  started.on('exit', (status) => stopped(new Error(`qxwire: the worker of the Promise forms stopped (status ${status})`)));
  started.unref();
  worker = started;
  return worker;
}

// Posts the text slice by slice, the first at the call.
function handOver(target, id, method, text, rest) {
  const sliced = typeof slice === 'function' && text.length > SLICE;
  if (!sliced) {
    target.postMessage({ id, method, piece: text, rest, last: true });
    return;
  }
  let at = 0;
  const post = () => {
    if (!pending.has(id)) return;
    const end = Math.min(at + SLICE, text.length);
    let piece;
    try {
      piece = apply(slice, text, [at, end]);
    } catch (e) {
      // A String.prototype.slice replaced before loading that throws: the
      // call rejects with its exception, as the native build's does.
      target.postMessage({ id, drop: true });
      settle(id, (job) => job.reject(e));
      return;
    }
    if (typeof piece !== 'string' || piece.length !== end - at) {
      // What a replacement gives that is not the slice: the text goes whole,
      // as the native build then reads it in one piece.
      target.postMessage({ id, method, piece: text, rest, last: true, whole: true });
      return;
    }
    target.postMessage({ id, method, piece, rest: at === 0 ? rest : undefined, last: end === text.length });
    at = end;
    if (at < text.length) setImmediate(post);
  };
  post();
}

// The three forms over the build's own (binding.codeAsync and the rest).
function offThreadForms(binding) {
  const make = (method) => {
    const { count, fits } = FORMS[method];
    // Only the arguments the form reads are posted: any further ones are
    // ignored, and may be values that cannot be posted.
    const local = binding[`${method}Async`];
    return async (...args) => {
      if (!fits(args) || args[0].length < LOCAL_MAX || !untouched()) return apply(local, binding, args);
      const target = theWorker();
      const id = nextId++;
      const promise = new Promise((resolve, reject) => pending.set(id, { resolve, reject }));
      if (pending.size === 1) target.ref();
      handOver(target, id, method, args[0], count === 3 ? [args[1], args[2]] : []);
      return promise;
    };
  };
  return { codeAsync: make('code'), marshalAsync: make('marshal'), parseAsync: make('parse') };
}

module.exports = { offThreadForms };
