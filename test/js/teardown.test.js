'use strict';
// Workers stopped in the middle of a loop of constructions. While a worker
// is being stopped the host refuses every call without raising anything, so
// construction ends with an instance that is bound to nothing; its
// environment frees it at teardown, together with the class constructor
// reference. Under a leak checker (the sanitizer build) anything left behind
// is reported; here the test shows that the process and the main thread's
// objects are unaffected.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { Worker } = require('node:worker_threads');
const { modulePath, processLike, hostKeyOf } = require('./support');

const P = processLike({ node: '10.11.0', chrome: '66.0.3359.181', napi: '3' });
const KEY = 2147473535;

const LOOP = `
  const { parentPort, workerData } = require('node:worker_threads');
  const { QXHelper } = require(workerData.modulePath);
  parentPort.postMessage(new QXHelper(workerData.P).code('YWJj'));
  for (;;) {
    if (workerData.failing) { try { new QXHelper({}); } catch {} }
    else new QXHelper(workerData.P).token();
  }
`;

async function runAndStop(failing) {
  const worker = new Worker(LOOP, { eval: true, workerData: { modulePath, P, failing } });
  try {
    const first = await new Promise((resolve, reject) => {
      worker.once('message', resolve);
      worker.once('error', reject);
    });
    assert.equal(first, 891568578);
    await new Promise((resolve) => setTimeout(resolve, 3));
  } finally {
    await worker.terminate();
  }
}

test('workers stopped mid-loop of constructions, succeeding and failing', async () => {
  const { QXHelper } = require(modulePath);
  const main = new QXHelper(P);
  for (let round = 0; round < 4; round++) {
    await Promise.all([0, 1, 2, 3].map((i) => runAndStop(i % 2 === 1)));
  }
  assert.equal(hostKeyOf(main.token()), KEY);
  assert.equal(main.code('YWJj'), 891568578);
});

test('a pool that recycles workers one at a time', async () => {
  for (let i = 0; i < 12; i++) await runAndStop(i % 3 === 0);
  const { QXHelper } = require(modulePath);
  assert.equal(hostKeyOf(new QXHelper(P).token()), KEY);
});
