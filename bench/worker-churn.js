'use strict';
// Starts workers that load the module and construct objects in a loop, stops
// each a few milliseconds in, and prints the main process's resident memory
// before and after. Not a test: a measurement of what stopped workers leave
// behind (run it under LeakSanitizer to count the objects).
//
//   node --expose-gc bench/worker-churn.js [MODULE] [WORKERS] [AT_ONCE] [fail]
//
// MODULE defaults to build/Release/qxwire.node; WORKERS to 600, AT_ONCE to
// 16; with "fail" every construction fails (an argument without versions).
const path = require('node:path');
const { Worker } = require('node:worker_threads');

const [moduleArg, workersArg, atOnceArg, mode] = process.argv.slice(2);
const modulePath = path.resolve(moduleArg || path.join(__dirname, '..', 'build', 'Release', 'qxwire.node'));
const workers = Number(workersArg || 600);
const atOnce = Number(atOnceArg || 16);
const failing = mode === 'fail';

const LOOP = `
  const { workerData, parentPort } = require('node:worker_threads');
  const { QXHelper } = require(workerData.modulePath);
  const P = { versions: { node: '1', chrome: '2', napi: '3' } };
  parentPort.postMessage('up');
  for (;;) {
    if (workerData.failing) { try { new QXHelper({}); } catch {} }
    else new QXHelper(P);
  }`;

async function one() {
  const worker = new Worker(LOOP, { eval: true, workerData: { modulePath, failing } });
  await new Promise((resolve, reject) => {
    worker.once('message', resolve);
    worker.once('error', reject);
  });
  await new Promise((resolve) => setTimeout(resolve, 5));
  await worker.terminate();
}

(async () => {
  const mb = (n) => (n / 1048576).toFixed(1);
  const before = process.memoryUsage().rss;
  for (let i = 0; i < workers; i += atOnce) {
    await Promise.all(Array.from({ length: Math.min(atOnce, workers - i) }, one));
  }
  if (global.gc) global.gc();
  const after = process.memoryUsage().rss;
  console.log(`${workers} workers (${failing ? 'failing' : 'succeeding'} constructions): ` +
    `rss ${mb(before)} MB before, ${mb(after)} MB after, growth ${mb(after - before)} MB`);
})();
