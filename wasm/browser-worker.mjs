// The Web Worker of the browser entry's Promise forms (browser.mjs starts it
// as a module worker): an instance of its own, made from the compiled module
// the page's init() used, on which codeAsync, marshalAsync and parseAsync
// run off the page's thread. The first message is { start, maximumPages }
// (start: the WebAssembly.Module); should the instance fail, the worker
// answers { failed }. Then a text arrives in pieces, in order, the first with the
// form's other arguments; the result goes back with its ArrayBuffers
// transferred, an exception as its class name, message and code.
import { instantiate } from './browser-instance.mjs';

let binding = null;
const texts = new Map();
// The calls run one after another: the instance's own forms hold the text
// in its memory until they settle, and calls that overlapped would share
// that memory, where the page's calls of the method each have it whole.
let queue = Promise.resolve();

// The bytes of a result as an ArrayBuffer of their own, to be transferred.
function owned(bytes) {
  const copy = bytes.byteOffset === 0 && bytes.byteLength === bytes.buffer.byteLength ? bytes : new Uint8Array(bytes);
  return copy.buffer;
}

function post(id, method, value) {
  if (method === 'code') {
    postMessage({ id, value });
  } else if (method === 'marshal') {
    const buffer = owned(value);
    postMessage({ id, value: buffer }, [buffer]);
  } else {
    const fields = { crc: owned(value.crc), key: owned(value.key), compressed: owned(value.compressed), body: owned(value.body) };
    postMessage({ id, value: fields }, Object.values(fields));
  }
}

function postError(id, e) {
  const error = e !== null && typeof e === 'object'
    ? { name: e.constructor && e.constructor.name, message: e.message, code: e.code }
    : { name: 'Error', message: String(e) };
  postMessage({ id, error });
}

function start(module, maximumPages) {
  binding = instantiate(module, maximumPages);
  binding.catch((e) => postMessage({ failed: String(e && e.message || e) }));
}

onmessage = ({ data }) => {
  if (data.start) {
    start(data.start, data.maximumPages);
    return;
  }
  const { id, method, piece, rest, last, drop, whole } = data;
  // A call given up, or sent again whole in the place of its pieces so far.
  if (drop || whole) texts.delete(id);
  if (drop) return;
  const job = texts.get(id) || { pieces: [], rest };
  job.pieces.push(piece);
  if (!last) {
    texts.set(id, job);
    return;
  }
  texts.delete(id);
  const text = job.pieces.length === 1 ? piece : job.pieces.join('');
  // Each call settles on its own: a reply that fails to post does not hold
  // back the calls after it.
  const call = () => binding.then((b) => b[`${method}Async`](text, ...job.rest))
    .then((value) => post(id, method, value), (e) => postError(id, e));
  queue = queue.then(call, call);
};
