'use strict';
// codeAsync, marshalAsync and parseAsync: the Promise forms of code, marshal
// and parse. Each must settle with exactly what the method returns or
// throws, for the same arguments, on the main thread and in workers, and
// must leave the class and the binding's exports as they are.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { Worker } = require('node:worker_threads');
const { modulePath, build, childNode, processLike, quirks } = require('./support');
const { promiseForms } = require('../../lib/promises');

const binding = require(modulePath);
const { codeAsync, marshalAsync, parseAsync } = promiseForms(binding);
const h = new binding.QXHelper(processLike());

// What a call gives: its value, or its exception's class and message.
function outcomeOf(fn) {
  try {
    return { value: fn() };
  } catch (e) {
    return { threw: e };
  }
}

async function settledOf(promise) {
  try {
    return { value: await promise };
  } catch (e) {
    return { threw: e };
  }
}

// A host that may report a failed argument read with no status and no text
// makes one of the two calls throw the module's generic Error where the
// other throws the host's TypeError.
const HOST_READ = new Set(['A string was expected', 'A number was expected', 'A boolean was expected']);
const untyped = (e) => e.constructor === Error && e.message === 'Error in native callback';
const hostRead = (e) => e.constructor === TypeError && HOST_READ.has(e.message);

function assertSame(settled, sync, label) {
  if (sync.threw) {
    assert.ok(settled.threw, `${label}: resolved where the method throws ${sync.threw.message}`);
    const [a, b] = [settled.threw, sync.threw];
    if (quirks.untypedArgumentReads && ((untyped(a) && hostRead(b)) || (hostRead(a) && untyped(b)))) return;
    assert.equal(settled.threw.constructor, sync.threw.constructor, label);
    assert.equal(settled.threw.message, sync.threw.message, label);
    assert.equal(settled.threw.code, sync.threw.code, label);
  } else {
    assert.equal(settled.threw, undefined, `${label}: rejected with ${settled.threw && settled.threw.message}`);
    assert.deepEqual(settled.value, sync.value, label);
  }
}

const frameText = (body, key = 7, compressed = true) => h.marshal(body, key, compressed).toString('base64');
const LONG = Buffer.alloc(200000).map((_, i) => (i * 131 + 7) & 0xff).toString('base64');

// Texts of 8 Mi UTF-16 units and more are read in slices, their storage
// prepared on the pool first; HUGE is one, clean, and cut short by a pad
// and by a character outside ASCII.
const HUGE = LONG.repeat(34);
const TEXTS = ['', 'Y', 'YWJj', 'YWI=', 'YQ==YWJj', 'YWJj-YWJj', 'YWJj\u00e9', '\ud800YWJj', 'YWJj\u0141QUJD',
  LONG, `${LONG.slice(0, 5000)}=${LONG.slice(5000)}`,
  HUGE, `${HUGE.slice(0, 6000000)}=${HUGE.slice(6000000)}`, `${HUGE}\u0141`, `${HUGE.slice(0, 9000001)}\u20ac${HUGE.slice(9000001)}`];

// Argument lists for each form, those of its errors included: missing,
// wrong types, extra arguments.
const CALLS = [
  ...TEXTS.map((t) => ['code', [t]]),
  ['code', []], ['code', [5]], ['code', [null]], ['code', [Buffer.from('YWJj')]], ['code', ['YWJj', 'more', 1]],
  ...TEXTS.map((t) => ['marshal', [t, -3, false]]),
  ['marshal', ['YWJj', 2 ** 31 + 5, true]], ['marshal', []], ['marshal', ['YWJj']], ['marshal', ['YWJj', 1]],
  ['marshal', ['YWJj', '1', true]], ['marshal', ['YWJj', 1, 1]], ['marshal', [1, 'x', 2]],
  ['marshal', ['YWJj', 1, true, 'extra']],
  ...TEXTS.map((t) => ['parse', [t]]),
  ...['', 'YWJj', LONG.slice(0, 3000)].map((b) => ['parse', [frameText(b)]]),
  ['parse', []], ['parse', [undefined]], ['parse', [7]], ['parse', [frameText('YWJj'), 'extra']],
];
const FORMS = { code: codeAsync, marshal: marshalAsync, parse: parseAsync };

test('each Promise form settles with what its method returns or throws', async () => {
  for (const [method, args] of CALLS) {
    const label = `${method}Async(${args.map((a) => (typeof a === 'string' && a.length > 20 ? `<${a.length} chars>` : JSON.stringify(a))).join(', ')})`;
    const sync = outcomeOf(() => h[method](...args));
    let promise;
    assert.doesNotThrow(() => { promise = FORMS[method](...args); }, label);
    assert.ok(promise instanceof Promise, label);
    assertSame(await settledOf(promise), sync, label);
  }
});

// A long text is read in slices of 4 Mi units, each written apart, and the
// reading stops at the first slice that comes back short or holds a byte of
// 0x80 or above. Characters outside ASCII, lone surrogates, a surrogate pair
// cut in two by a slice's end, and the '-' and '=' where decoding stops,
// each at, just before and just after the ends of the first two slices;
// and texts just under, at and over the length from which texts are
// sliced. The base text is a frame, so that parse reads its fields.
const SLICE = 4 << 20;
const SLICED_MIN = 8 << 20;
const FRAME_TEXT = frameText(Buffer.alloc(7000000).map((_, i) => (i * 2654435761) >>> 24).toString('base64'));
const put = (at, s) => () => `${FRAME_TEXT.slice(0, at)}${s}${FRAME_TEXT.slice(at + s.length)}`;
// Each text is made when its case runs, so that only one is held at a time.
const SLICED = [
  () => FRAME_TEXT,
  ...[SLICE - 2, SLICE - 1, SLICE, SLICE + 1, 2 * SLICE - 1, 2 * SLICE].flatMap((at) =>
    ['\u00e9', '\u20ac', '\ud800', '\udc00', '\ud83d\ude00', '-', '='].map((s) => put(at, s))),
  ...[SLICED_MIN - 1, SLICED_MIN, SLICED_MIN + 1].flatMap((length) =>
    [() => FRAME_TEXT.slice(0, length), () => `${FRAME_TEXT.slice(0, length - 1)}\u00e9`]),
];

// A reading that never ends fails by the timeout.
test('long texts read in slices settle as the methods return', { timeout: 60000 }, async () => {
  for (const make of SLICED) {
    const text = make();
    const at = text.search(/[^A-Za-z0-9+/]/);
    const label = `${text.length} units, first stop at ${at}`;
    assertSame(await settledOf(codeAsync(text)), outcomeOf(() => h.code(text)), `code: ${label}`);
    assertSame(await settledOf(marshalAsync(text, 5, true)), outcomeOf(() => h.marshal(text, 5, true)), `marshal: ${label}`);
    assertSame(await settledOf(parseAsync(text)), outcomeOf(() => h.parse(text)), `parse: ${label}`);
  }
});

// The slices are cut with String.prototype.slice as it was when the module
// was loaded: a later replacement, or one that throws, changes nothing.
test('replacing String.prototype.slice after loading leaves long texts as they are', async () => {
  const text = FRAME_TEXT;
  const expected = h.code(text);
  const { slice } = String.prototype;
  for (const replacement of [() => 'AAAA', () => { throw new Error('replaced'); }]) {
    String.prototype.slice = replacement; // eslint-disable-line no-extend-native
    try {
      assert.equal(await codeAsync(text), expected);
    } finally {
      String.prototype.slice = slice; // eslint-disable-line no-extend-native
    }
  }
});

// A long text is held in an object of the module's own until it is read:
// an accessor on Object.prototype under the same name neither takes it nor
// answers for it.
test('an accessor on Object.prototype leaves long texts as they are', async () => {
  const text = FRAME_TEXT;
  const expected = h.code(text);
  Object.defineProperty(Object.prototype, 'text', { get: () => 'QUJD', set() {}, configurable: true }); // eslint-disable-line no-extend-native
  try {
    assert.equal(await codeAsync(text), expected);
  } finally {
    delete Object.prototype.text;
  }
});

// What the forms keep is taken when the module is loaded: a worker that
// replaces String.prototype.slice first and then loads the module gets its
// replacement's exception as the rejection of a long text, and short texts,
// which are never cut, as before.
const REPLACED_FIRST = `
const { parentPort, workerData } = require('node:worker_threads');
String.prototype.slice = () => { throw new RangeError('replaced before loading'); }; // eslint-disable-line no-extend-native
const binding = require(workerData.modulePath);
(async () => {
  const long = await binding.codeAsync(workerData.text).then(String, (e) => [e.constructor.name, e.message]);
  parentPort.postMessage({ long, short: await binding.codeAsync('YWJj') });
})();
`;

test('a String.prototype.slice replaced before loading is the one the forms use', async () => {
  const worker = new Worker(REPLACED_FIRST, { eval: true, workerData: { modulePath, text: FRAME_TEXT } });
  const got = await new Promise((resolve, reject) => { worker.once('message', resolve); worker.once('error', reject); });
  // The WebAssembly build cuts a long text for its worker with the same
  // String.prototype.slice.
  assert.deepEqual(got, { long: ['RangeError', 'replaced before loading'], short: 891568578 });
});

// Many jobs in flight at once each get their own result, in whatever order
// the pool finishes them.
test('concurrent calls each settle with their own result', async () => {
  const bodies = Array.from({ length: 64 }, (_, i) => LONG.slice(0, 4 * (i * 97 + 1)));
  const results = await Promise.all(bodies.flatMap((b) => [codeAsync(b), marshalAsync(b, 1, false), parseAsync(frameText(b))]));
  bodies.forEach((b, i) => {
    assert.equal(results[3 * i], h.code(b), `code ${i}`);
    assert.deepEqual(results[3 * i + 1], h.marshal(b, 1, false), `marshal ${i}`);
    assert.deepEqual(results[3 * i + 2], h.parse(frameText(b)), `parse ${i}`);
  });
});

test('the forms leave the binding with QXHelper as its one enumerable export', () => {
  assert.deepEqual(Object.keys(binding).filter((n) => n !== 'exports'), ['QXHelper']);
  for (const name of ['codeAsync', 'marshalAsync', 'parseAsync']) {
    const d = Object.getOwnPropertyDescriptor(binding, name);
    assert.equal(typeof d.value, 'function', name);
    assert.equal(d.enumerable, false, name);
  }
});

// A worker loads the module, runs each form, and posts what it got; a
// second worker is stopped while its large job is still on the pool, and
// the process goes on.
const WORKER = `
const { parentPort, workerData } = require('node:worker_threads');
const binding = require(workerData.modulePath);
const { promiseForms } = require(workerData.promisesPath);
const { codeAsync, marshalAsync, parseAsync } = promiseForms(binding);
(async () => {
  if (workerData.stopEarly) {
    codeAsync(workerData.big);
    parentPort.postMessage('started');
    return;
  }
  const threw = await codeAsync(5).then(() => null, (e) => [e.constructor.name, e.message]);
  parentPort.postMessage({
    code: await codeAsync('YWJj'),
    marshal: await marshalAsync('YWJj', 7, true),
    parse: await parseAsync(workerData.frame),
    long: await codeAsync(workerData.big),
    threw,
  });
})();
`;

test('the forms work in workers, and a worker can stop with a job in flight', async () => {
  const promisesPath = require.resolve('../../lib/promises');
  const big = LONG.repeat(40);
  const worker = new Worker(WORKER, { eval: true, workerData: { modulePath, promisesPath, frame: frameText('YWJj'), big } });
  const [got] = await Promise.all([
    new Promise((resolve, reject) => { worker.once('message', resolve); worker.once('error', reject); }),
    new Promise((resolve) => worker.once('exit', resolve)),
  ]);
  assert.equal(got.code, 891568578);
  assert.deepEqual(Buffer.from(got.marshal), h.marshal('YWJj', 7, true));
  assert.deepEqual(Object.fromEntries(Object.entries(got.parse).map(([k, v]) => [k, Buffer.from(v)])), h.parse(frameText('YWJj')));
  assert.equal(got.long, h.code(big));
  assert.deepEqual(got.threw, ['TypeError', 'A string was expected']);

  for (let i = 0; i < 3; i++) {
    const stopping = new Worker(WORKER, { eval: true, workerData: { modulePath, promisesPath, stopEarly: true, big } });
    await new Promise((resolve, reject) => { stopping.once('message', resolve); stopping.once('error', reject); });
    await stopping.terminate();
  }
  assert.equal(await codeAsync('YWJj'), 891568578);
});

// Each case replaces built-ins in a process of its own, before or after the
// package is loaded, and checks the forms against the methods there: a text
// of 8 Mi units is one that the native forms read in slices.
test('built-ins replaced before or after load change nothing the forms read', () => {
  const { spawnSync } = require('node:child_process');
  const path = require('node:path');
  const root = path.join(__dirname, '..', '..');
  const cases = {
    'String.prototype.slice deleted before load': { before: 'delete String.prototype.slice;' },
    'String.prototype.slice replaced before load': { before: "String.prototype.slice = () => 'QUJD';" },
    'the array iterator replaced after load': {
      after: `Array.prototype[Symbol.iterator] = function* () { yield 'QUJD'; };
        Object.getPrototypeOf([][Symbol.iterator]()).next = () => ({ done: true });
        Function.prototype.apply = () => 0;`,
    },
  };
  for (const [label, { before = '', after = '' }] of Object.entries(cases)) {
    const script = `${before}
      const q = require(${JSON.stringify(root)});
      const h = new q.QXHelper(${JSON.stringify(processLike())});
      ${after}
      const long = 'QUJD'.repeat(2 << 20) + '-x';
      const frame = h.marshal('YWJj', 7, true).toString('base64');
      const digest = (v) => require('node:crypto').createHash('sha1').update(v).digest('hex');
      const shape = (r) => JSON.stringify(Object.keys(r).map((k) => [k, r[k].length, digest(r[k])]));
      (async () => {
        const forms = [await q.codeAsync('YWJj'), await q.codeAsync(long), digest(await q.marshalAsync(long, 7, true)),
          shape(await q.parseAsync(frame)), shape(await q.parseAsync(long))];
        const methods = [h.code('YWJj'), h.code(long), digest(h.marshal(long, 7, true)), shape(h.parse(frame)), shape(h.parse(long))];
        console.log(JSON.stringify({ build: q.build, forms, methods }));
      })();`;
    const [command, leading] = childNode();
    const r = spawnSync(command, [...leading, '-e', script], { encoding: 'utf8', env: { ...process.env, QXWIRE_BUILD: build } });
    assert.equal(r.status, 0, `${label}: ${r.stderr}`);
    const { build: loaded, forms, methods } = JSON.parse(r.stdout);
    assert.equal(loaded, build, label);
    assert.deepEqual(forms, methods, label);
    assert.equal(forms[0], 891568578, label);
  }
});
