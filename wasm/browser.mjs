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
// Content-Security-Policy must allow 'wasm-unsafe-eval'. init() also gives
// the Promise forms, which take long texts to a Web Worker (below). The
// loader's workings are in core.mjs, shared with the Node loader.
import { bytesType, instantiate } from './browser-instance.mjs';
import { checkMaximumPages, checkModule } from './core.mjs';

const TAKES = 'a URL (string or URL), a Response, the bytes of the .wasm file or a WebAssembly.Module';

// An option's value as a message names it: null, [object Object], number 5.
function shown(value) {
  if (value === null) return 'null';
  return typeof value === 'object' ? Object.prototype.toString.call(value) : `${typeof value} ${String(value)}`;
}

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
    throw new TypeError(`qxwire: init({ wasm }) takes ${TAKES}, not ${shown(wasm)}`);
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

// The Promise forms, codeAsync, marshalAsync and parseAsync, over one
// instance's exports. The instance's own forms run on the calling thread
// (the runtime has no thread pool): a 100 MB body would hold the page as
// long as the synchronous method. So a long text goes instead to a Web
// Worker (browser-worker.mjs) that holds an instance of its own, made from
// the same compiled module, and the result comes back with its buffers
// transferred. What stays on the calling thread, with the same results:
// - a call whose arguments the form refuses (a missing text, a value of the
//   wrong type): the instance's own form rejects with the method's
//   exception, and nothing large is read;
// - a text under LOCAL_MAX UTF-16 units, whose whole call costs about a
//   millisecond or less, less than the hand-over and back;
// - every call where no worker starts (no Worker here, init({ worker:
//   false }), a Content-Security-Policy that refuses it, a page opened from
//   file:, a bundle that did not copy the worker's script): the calls
//   handed over so far run here instead, and the worker is not tried again.
// A long text is posted in slices of SLICE units, one a turn, so that its
// copy into the messages is spread over turns rather than held in one.
const LOCAL_MAX = 1 << 20;
const SLICE = 4 << 20;

// Taken when the module is loaded, so that a script that later replaces
// them changes nothing these forms do.
const { apply } = Reflect;
const { slice } = String.prototype;
const { hasOwn } = Object;
const ERRORS = { Error, TypeError, RangeError };

// The arguments each form reads, and whether they are what it takes: only
// then does the call leave the thread.
const FORMS = {
  code: { count: 1, fits: (a) => typeof a[0] === 'string' },
  marshal: { count: 3, fits: (a) => typeof a[0] === 'string' && typeof a[1] === 'number' && typeof a[2] === 'boolean' },
  parse: { count: 1, fits: (a) => a.length >= 1 && typeof a[0] === 'string' },
};

// The next turn of the event loop, through a message channel: timers are
// held back to 4 ms once nested, which would add that much per slice.
let turns = null;
function nextTurn(fn) {
  if (turns === null) {
    const channel = new MessageChannel();
    const queue = [];
    channel.port1.onmessage = () => queue.shift()();
    if (typeof channel.port1.unref === 'function') channel.port1.unref();
    turns = { queue, port: channel.port2 };
  }
  turns.queue.push(fn);
  turns.port.postMessage(null);
}

function errorOf({ name, message, code }) {
  const e = new (hasOwn(ERRORS, name) ? ERRORS[name] : Error)(message);
  if (code !== undefined) e.code = code;
  return e;
}

function resultOf(method, value) {
  if (method === 'code') return value;
  if (method === 'marshal') return bytesType.from(value);
  return { crc: bytesType.from(value.crc), key: bytesType.from(value.key),
    compressed: bytesType.from(value.compressed), body: bytesType.from(value.body) };
}

// The worker's script is written out where the worker is made, in the one
// form Vite and webpack follow to bundle it: new Worker(new URL('./…',
// import.meta.url), { type: 'module' }). Where the bundle has no module URL
// (esbuild's IIFE), the URL throws, and no worker starts.
function newWorker(url) {
  if (url === undefined) return new Worker(new URL('./browser-worker.mjs', import.meta.url), { type: 'module' });
  return new Worker(url, { type: 'module' });
}

function offThreadForms(binding, module, maximumPages, workerUrl) {
  // null: not started yet; false: none, every call stays here.
  let worker = workerUrl === false || typeof Worker !== 'function' || typeof MessageChannel !== 'function' ? false : null;
  let nextId = 1;
  const jobs = new Map();
  const own = { code: binding.codeAsync, marshal: binding.marshalAsync, parse: binding.parseAsync };
  const local = (method, args) => apply(own[method], binding, args);

  // A worker that stops or never starts: what was handed to it runs here.
  const fail = () => {
    if (worker) {
      worker.onmessage = null;
      worker.onerror = null;
      worker.onmessageerror = null;
      worker.terminate();
    }
    worker = false;
    for (const [id, job] of [...jobs]) {
      jobs.delete(id);
      try {
        job.resolve(local(job.method, job.args));
      } catch (e) {
        job.reject(e);
      }
    }
  };

  const idle = () => {
    if (worker && jobs.size === 0 && typeof worker.unref === 'function') worker.unref();
  };

  const started = () => {
    if (worker !== null) return worker;
    try {
      worker = newWorker(workerUrl);
      worker.onmessage = ({ data }) => {
        if (data.failed !== undefined) {
          fail();
          return;
        }
        const job = jobs.get(data.id);
        if (job === undefined) return;
        jobs.delete(data.id);
        idle();
        if (data.error) job.reject(errorOf(data.error));
        else job.resolve(resultOf(job.method, data.value));
      };
      // The script could not be fetched or loaded: fall back without the
      // event being reported as the page's error.
      worker.onerror = (event) => {
        event.preventDefault();
        fail();
      };
      worker.onmessageerror = fail;
      worker.postMessage({ start: module, maximumPages });
    } catch {
      fail();
    }
    return worker;
  };

  // Posts the text slice by slice, the first at the call. Where
  // String.prototype.slice was deleted, or replaced by one that does not
  // give the slice, the text goes whole, as on the Node entry; one that
  // throws rejects the call with its exception.
  const handOver = (id, method, text, rest) => {
    if (typeof slice !== 'function' || text.length <= SLICE) {
      worker.postMessage({ id, method, piece: text, rest, last: true });
      return;
    }
    let at = 0;
    const post = () => {
      if (!jobs.has(id) || !worker) return;
      const end = Math.min(at + SLICE, text.length);
      let piece;
      try {
        piece = apply(slice, text, [at, end]);
      } catch (e) {
        worker.postMessage({ id, drop: true });
        jobs.get(id).reject(e);
        jobs.delete(id);
        idle();
        return;
      }
      if (typeof piece !== 'string' || piece.length !== end - at) {
        worker.postMessage({ id, method, piece: text, rest, last: true, whole: true });
        return;
      }
      worker.postMessage({ id, method, piece, rest: at === 0 ? rest : undefined, last: end === text.length });
      at = end;
      if (at < text.length) nextTurn(post);
    };
    post();
  };

  const make = (method) => {
    const { count, fits } = FORMS[method];
    const name = `${method}Async`;
    // Named as the Node entry's forms are; a method, so not a constructor.
    return { async [name](...args) {
      if (!fits(args) || args[0].length < LOCAL_MAX || !started()) return local(method, args);
      const id = nextId++;
      const promise = new Promise((resolve, reject) => jobs.set(id, { resolve, reject, method, args }));
      if (typeof worker.ref === 'function') worker.ref();
      handOver(id, method, args[0], count === 3 ? [args[1], args[2]] : []);
      return promise;
    } }[name];
  };
  return { codeAsync: make('code'), marshalAsync: make('marshal'), parseAsync: make('parse') };
}

// init({ worker }): undefined for the worker script next to this file,
// false for none, or the URL of the script where a bundler put it.
function checkWorker(worker) {
  if (worker === undefined || worker === false) return worker;
  if (typeof worker !== 'string' && !(worker instanceof URL)) {
    throw new TypeError(`qxwire: init({ worker }) takes the URL (string or URL) of the worker's script, or false, not ${shown(worker)}`);
  }
  try {
    return new URL(worker, typeof location === 'object' && location !== null ? location.href : undefined);
  } catch {
    throw new TypeError(`qxwire: init({ worker }) takes the URL (string or URL) of the worker's script; ${JSON.stringify(String(worker))} is not a URL`);
  }
}

// Makes a new instance (memory starting at 1 MiB, growing to at most
// maximumPages of 64 KiB) and resolves to { QXHelper, build: 'wasm' } with
// the Promise forms beside them; a worker for the forms is started at the
// first long text.
export async function init({ wasm, maximumPages, worker } = {}) {
  const pages = checkMaximumPages(maximumPages);
  const workerUrl = checkWorker(worker);
  const module = await compiled(wasm === undefined ? defaultUrl() : wasm);
  const binding = await instantiate(module, pages);
  return { QXHelper: binding.QXHelper, build: 'wasm', ...offThreadForms(binding, module, pages, workerUrl) };
}

export default init;
