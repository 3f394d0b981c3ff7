'use strict';
// One case of the fault table, in a process of its own: node child.js
// SCENARIO [--setup-only]. It loads the fault-injection build, prepares what
// the scenario needs (setup), writes a mark on stderr, runs the scenario's
// action once, and prints on stdout one JSON line saying how the action
// ended and whether the module still works afterwards. The parent chooses
// the failing host call through QXWIRE_FAULT. A second mark on stderr ends
// the action.
const { faultModulePath } = require('./support');
const { promiseForms } = require('../../lib/promises');

const P = { versions: { node: '10.11.0', chrome: '66.0.3359.181', napi: '3' } };
// The frame that marshal('YWJj', 7, true) makes.
const FRAME = Buffer.from('01352441c2000000000000000767616263', 'hex').toString('base64');
// Long enough for marshal and parse to decode straight into the result's
// Buffer; the unclean ones stop at a '-' inside the body, so that the
// result is copied to its true size.
const LONG_BODY = Buffer.alloc(3000, 0x5a).toString('base64');
const LONG_FRAME = Buffer.concat([Buffer.from('01352441c2000000000000000767', 'hex'), Buffer.alloc(3000, 0x5a)]).toString('base64');
// 8 Mi Base64 characters: 6 MiB of 0x5a bytes.
const HUGE_TEXT = Buffer.alloc(6 << 20, 0x5a).toString('base64');
const frameShape = (frame) => `frame of ${frame.length} bytes, 0x0${frame[0]}, key ${frame.readInt32BE(9)}, flag ${String.fromCharCode(frame[13])}`;
const unclean = (text) => `${text.slice(0, 400)}-${text.slice(400)}`;
// An exception object of the child's own, to tell whether the one that
// reaches JavaScript is this very object.
const mine = new RangeError('thrown by the test');

function load() {
  delete require.cache[faultModulePath];
  return require(faultModulePath);
}

// setup: 'none' (nothing loaded), 'loaded' (exports), 'constructed' (an
// object h made from P). action(state) runs the one step that the fault
// should hit.
const SCENARIOS = {
  require: { setup: 'none', action: () => load() },
  new: { setup: 'loaded', action: ({ QXHelper }) => new QXHelper(P) },
  newWithoutNew: { setup: 'loaded', action: ({ QXHelper }) => QXHelper(P) },
  newGetterThrows: {
    setup: 'loaded',
    action: ({ QXHelper }) => new QXHelper({ get versions() { throw mine; } }),
  },
  newNodeNotString: {
    setup: 'loaded',
    action: ({ QXHelper }) => new QXHelper({ versions: { ...P.versions, node: 10 } }),
  },
  newBadNode: {
    setup: 'loaded',
    action: ({ QXHelper }) => new QXHelper({ versions: { ...P.versions, node: 'x' } }),
  },
  serialize: { setup: 'constructed', action: ({ h }) => h.serialize('a', 'bc', '') },
  // Strings outside ASCII: first a letter of Latin-1, then beyond it.
  serializeWide: { setup: 'constructed', action: ({ h }) => h.serialize('\u00e9', 'bc', 'x\u20ac') },
  serializeWideBeyond: { setup: 'constructed', action: ({ h }) => h.serialize('\u20ac', 'bc', 'x\u00e9') },
  // Long enough to be written straight into the result's Buffer.
  serializeLong: { setup: 'constructed', action: ({ h }) => h.serialize('a'.repeat(600), 'bc', 'd'.repeat(600)) },
  serializeLongWideA: {
    setup: 'constructed', action: ({ h }) => h.serialize('\u00e9'.repeat(600), 'bc', 'd'.repeat(600)),
  },
  serializeLongWide: {
    setup: 'constructed', action: ({ h }) => h.serialize('a'.repeat(600), '\u00e9bc', 'd'.repeat(600)),
  },
  serializeWrongType: { setup: 'constructed', action: ({ h }) => h.serialize('a', 1, '') },
  serializeTooFew: { setup: 'constructed', action: ({ h }) => h.serialize('a') },
  token: { setup: 'constructed', action: ({ h }) => h.token() },
  baseKey: { setup: 'constructed', action: ({ h }) => h.baseKey(0) },
  baseKeyTooFew: { setup: 'constructed', action: ({ h }) => h.baseKey() },
  code: { setup: 'constructed', action: ({ h }) => h.code('YWJj') },
  codeNotString: { setup: 'constructed', action: ({ h }) => h.code(5) },
  parse: { setup: 'constructed', action: ({ h }) => h.parse(FRAME) },
  parseLong: { setup: 'constructed', action: ({ h }) => h.parse(LONG_FRAME) },
  parseLongUnclean: { setup: 'constructed', action: ({ h }) => h.parse(unclean(LONG_FRAME)) },
  parseTooFew: { setup: 'constructed', action: ({ h }) => h.parse() },
  marshal: { setup: 'constructed', action: ({ h }) => h.marshal('YWJj', 7, true) },
  marshalLong: { setup: 'constructed', action: ({ h }) => h.marshal(LONG_BODY, 7, true) },
  marshalLongUnclean: { setup: 'constructed', action: ({ h }) => h.marshal(unclean(LONG_BODY), 7, true) },
  marshalAllWrong: { setup: 'constructed', action: ({ h }) => h.marshal(1, 'x', 2) },
  // The Promise forms. A failure raised where the job completes, after the
  // call has returned, reaches the process as an uncaught exception; it
  // settles the action as a rejection would.
  codeAsync: { setup: 'constructed', action: ({ binding }) => settled(promiseForms(binding).codeAsync('YWJj')) },
  codeAsyncNotString: { setup: 'constructed', action: ({ binding }) => settled(promiseForms(binding).codeAsync(5)) },
  marshalAsync: {
    setup: 'constructed', action: ({ binding }) => settled(promiseForms(binding).marshalAsync('YWJj', 7, true)),
  },
  marshalAsyncAllWrong: {
    setup: 'constructed', action: ({ binding }) => settled(promiseForms(binding).marshalAsync(1, 'x', 2)),
  },
  // Texts long enough to be read in slices.
  codeAsyncLong: { setup: 'constructed', action: ({ binding }) => settled(promiseForms(binding).codeAsync(HUGE_TEXT)) },
  marshalAsyncLong: {
    setup: 'constructed',
    action: ({ binding }) => settled(promiseForms(binding).marshalAsync(HUGE_TEXT, 7, true)).then(frameShape),
  },
  parseAsyncLong: { setup: 'constructed', action: ({ binding }) => settled(promiseForms(binding).parseAsync(LONG_FRAME)) },
  parseAsyncLongUnclean: {
    setup: 'constructed', action: ({ binding }) => settled(promiseForms(binding).parseAsync(unclean(LONG_FRAME))),
  },
  parseAsync: { setup: 'constructed', action: ({ binding }) => settled(promiseForms(binding).parseAsync(FRAME)) },
  parseAsyncTooFew: { setup: 'constructed', action: ({ binding }) => settled(promiseForms(binding).parseAsync()) },
  // Three workers, one after the other, each loading the module and making
  // nothing; resolves when the last has ended.
  workers: { setup: 'none', action: () => loadInWorkers(3) },
};

function settled(promise) {
  return new Promise((resolve, reject) => {
    process.once('uncaughtException', reject);
    promise.then(resolve, reject);
  });
}

async function loadInWorkers(count) {
  const { Worker } = require('node:worker_threads');
  for (let i = 0; i < count; i++) {
    const worker = new Worker('require(require("node:worker_threads").workerData)', {
      eval: true, workerData: faultModulePath,
    });
    await new Promise((resolve, reject) => {
      worker.once('error', reject);
      worker.once('exit', resolve);
    });
  }
}

// A JSON-friendly account of a value the action returned.
function describe(value) {
  if (Buffer.isBuffer(value)) return { buffer: value.toString('hex') };
  if (value === null || typeof value !== 'object') return { primitive: value === undefined ? 'undefined' : value };
  if (typeof value.QXHelper === 'function') return { exports: Object.keys(value) };
  if (value.constructor && value.constructor.name === 'QXHelper') return { instance: true };
  const fields = {};
  for (const [k, v] of Object.entries(value)) fields[k] = Buffer.isBuffer(v) ? v.toString('hex') : typeof v;
  return { object: fields };
}

function describeError(e) {
  if (e === null || (typeof e !== 'object' && typeof e !== 'function')) return { primitive: String(e) };
  return { cls: e.constructor.name, message: e.message, code: e.code, mine: e === mine };
}

// The module goes on working after the case: a fresh object gives the known
// CRC-32, through the loaded class or, when loading itself failed, a new load.
function stillWorks(state) {
  const QXHelper = state && state.QXHelper ? state.QXHelper : load().QXHelper;
  return new QXHelper(P).code('YWJj') === 891568578;
}

async function main() {
  const [name, flag] = process.argv.slice(2);
  const scenario = SCENARIOS[name];
  if (!scenario) throw new Error(`unknown scenario ${name}`);
  let state = null;
  if (scenario.setup !== 'none') {
    const binding = load();
    state = { QXHelper: binding.QXHelper, binding };
    if (scenario.setup === 'constructed') state.h = new binding.QXHelper(P);
  }
  process.stderr.write('qxwire-fault-mark\n');
  if (flag === '--setup-only') return;

  const report = {};
  try {
    const value = await scenario.action(state || {});
    report.returned = describe(value);
    if (name === 'require' && value && typeof value.QXHelper === 'function') state = { QXHelper: value.QXHelper };
    if (value && value.constructor && value.constructor.name === 'QXHelper') {
      // An object that construction left unbound refuses its methods.
      try {
        report.methodOfResult = describe(value.code('YWJj'));
      } catch (e) {
        report.methodOfResult = describeError(e);
      }
    }
  } catch (e) {
    report.threw = describeError(e);
  }
  process.stderr.write('qxwire-fault-done\n');
  report.alive = stillWorks(state);
  process.stdout.write(JSON.stringify(report) + '\n');
}

main();
