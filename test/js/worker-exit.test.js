'use strict';
// Workers that load the module, construct instances and then end in each of
// the three ways a worker can: terminated from outside while idle, its code
// running out, or process.exit inside it. Live instances, a failed
// construction and the class constructor reference all belong to the worker's
// environment and must be freed when it is torn down. Under npm run test:asan
// the leak checker reports anything left behind when this file's process
// exits; here the test checks what each worker computed and how it ended.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { Worker } = require('node:worker_threads');
const { modulePath, processLike, hostKeyOf } = require('./support');

const P = processLike();
const KEY = -1200630167;

const BODY = `
  const { parentPort, workerData } = require('node:worker_threads');
  const { QXHelper } = require(workerData.modulePath);
  const kept = Array.from({ length: 100 }, () => new QXHelper(workerData.P));
  let failed = false;
  try { new QXHelper({}); } catch { failed = true; }
  const t = kept[99].token();
  parentPort.postMessage({ key: t.readUInt32BE(4) ^ t.readUInt32BE(0), failed });
  if (workerData.end === 'terminate') setInterval(() => kept.length, 1000);
  if (workerData.end === 'exit') setImmediate(() => process.exit(3));
`;

const ENDINGS = [
  // how the worker ends, its exit code
  ['terminate', 1],
  ['return', 0],
  ['exit', 3],
];

function run(end) {
  const worker = new Worker(BODY, { eval: true, workerData: { modulePath, P, end } });
  const exited = new Promise((resolve) => worker.once('exit', resolve));
  const first = new Promise((resolve, reject) => {
    worker.once('message', resolve);
    worker.once('error', reject);
    exited.then((code) => reject(new Error(`worker (${end}) exited with ${code} before it reported`)));
  });
  return { worker, exited, first };
}

test('workers that construct and then end are torn down cleanly', async () => {
  const { QXHelper } = require(modulePath);
  const main = new QXHelper(P);
  for (const [end, code] of ENDINGS) {
    const started = Array.from({ length: 3 }, () => run(end));
    try {
      for (const report of await Promise.all(started.map((s) => s.first))) {
        assert.deepEqual(report, { key: KEY, failed: true }, end);
      }
      if (end === 'terminate') await Promise.all(started.map((s) => s.worker.terminate()));
      assert.deepEqual(await Promise.all(started.map((s) => s.exited)), [code, code, code], end);
    } finally {
      await Promise.all(started.map((s) => s.worker.terminate()));
    }
  }
  assert.equal(hostKeyOf(main.token()), KEY);
});
