'use strict';
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { Worker } = require('node:worker_threads');
const v8 = require('node:v8');
const vm = require('node:vm');
const { modulePath, processLike, hostKeyOf, quirks } = require('./support');

v8.setFlagsFromString('--expose-gc');
const gc = vm.runInNewContext('gc');

const P = processLike({ node: '10.11.0', chrome: '66.0.3359.181', napi: '3' });
const KEY = 2147473535;

// Each worker loads the module, reports what it computes, then keeps calling
// methods (failing ones included) until it is terminated mid-call.
const WORKER = `
  const { parentPort, workerData } = require('node:worker_threads');
  const { QXHelper } = require(workerData.modulePath);
  const h = new QXHelper(workerData.P);
  const t = h.token();
  parentPort.postMessage({ code: h.code('YWJj'), key: t.readUInt32BE(4) ^ t.readUInt32BE(0) });
  for (;;) {
    try { h.marshal(1, 'x', 2); } catch {}
    try { new QXHelper({ get versions() { throw new Error('w'); } }); } catch {}
    new QXHelper(workerData.P).parse(h.marshal('YWJj', 1, true).toString('base64'));
  }
`;

// Starts a worker and records it in `running`, so that a failing test can still
// end the endless loops it started. `first` settles with the worker's report,
// or fails if the worker errs or exits before it reports.
function startWorker(running) {
  const worker = new Worker(WORKER, { eval: true, workerData: { modulePath, P } });
  running.add(worker);
  worker.once('exit', () => running.delete(worker));
  const first = new Promise((resolve, reject) => {
    worker.once('message', resolve);
    worker.once('error', reject);
    worker.once('exit', (code) => reject(new Error(`worker exited with code ${code} before reporting`)));
  });
  return { worker, first };
}

// Terminates every worker still running when the test ends, passed or failed.
function workerSet(t) {
  const running = new Set();
  t.after(() => Promise.all([...running].map((w) => w.terminate())));
  return running;
}

test('loads in several workers at once and survives their termination', { timeout: 120000 }, async (t) => {
  const running = workerSet(t);
  const { QXHelper } = require(modulePath);
  const main = new QXHelper(P);
  for (let round = 0; round < 3; round++) {
    const started = Array.from({ length: 4 }, () => startWorker(running));
    const reports = await Promise.all(started.map((s) => s.first));
    for (const r of reports) assert.deepEqual(r, { code: 891568578, key: KEY });
    assert.equal(main.code('YWJj'), 891568578);
    const codes = await Promise.all(started.map((s) => s.worker.terminate()));
    assert.equal(codes.length, 4);
    gc();
  }
  assert.equal(hostKeyOf(main.token()), KEY);
  assert.equal(hostKeyOf(new QXHelper(P).token()), KEY);
});

test('a second load gives a distinct class and the first keeps working', () => {
  const First = require(modulePath).QXHelper;
  const a = new First(P);
  delete require.cache[modulePath];
  const exports2 = require(modulePath);
  const Second = exports2.QXHelper;
  assert.notEqual(Second, First);
  assert.deepEqual(Object.keys(exports2).filter((n) => !(quirks.loaderAddsExports && n === 'exports')), ['QXHelper']);
  const b = new Second(P);
  assert.equal(a instanceof Second, false);
  assert.equal(a.code('YWJj'), 891568578);
  assert.equal(b.code('YWJj'), 891568578);
  assert.equal(hostKeyOf(new First(P).token()), KEY);
  assert.equal(hostKeyOf(b.token()), KEY);
  // Methods of one class refuse objects of the other.
  if (!quirks.anyInstanceReceiver) assert.throws(() => First.prototype.code.call(b, 'YWJj'), quirks.foreignReceiverRuns ? Error : TypeError);
});

test('collected instances are finalised without disturbing live ones', async () => {
  const { QXHelper } = require(modulePath);
  const keep = new QXHelper(P);
  for (let i = 0; i < 20000; i++) new QXHelper(P).token();
  for (let i = 0; i < 200; i++) { try { new QXHelper({}); } catch {} }
  gc();
  await new Promise((resolve) => setImmediate(resolve));
  gc();
  assert.equal(hostKeyOf(keep.token()), KEY);
});
