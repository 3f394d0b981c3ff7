'use strict';
// Threads under load: eight workers load the module and call every method in
// a loop while the main thread does the same; the workers are terminated in
// the middle of their loops, round after round.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { Worker } = require('node:worker_threads');
const { setImmediate: turn } = require('node:timers/promises');
const { modulePath, mulberry32 } = require('./support');
const { outcomes } = require('./stress-cases');

const ROUNDS = Number(process.env.QXWIRE_STRESS_ROUNDS || 100);
const WORKERS = 8;

// Each worker reports its first pass, then checks every later pass against the
// main thread's, loading the module afresh now and then, until it is stopped.
const WORKER = `
  const { parentPort, workerData } = require('node:worker_threads');
  const { outcomes } = require(workerData.cases);
  let { QXHelper } = require(workerData.modulePath);
  parentPort.postMessage({ first: outcomes(QXHelper) });
  for (let pass = 1; ; pass++) {
    if (pass % 16 === 0) {
      delete require.cache[workerData.modulePath];
      ({ QXHelper } = require(workerData.modulePath));
    }
    const got = outcomes(QXHelper);
    const i = got.findIndex((line, j) => line !== workerData.expected[j]);
    if (i >= 0) {
      parentPort.postMessage({ mismatch: got[i], expected: workerData.expected[i], pass });
      break;
    }
  }
`;

test('workers and the main thread agree under load and survive termination', { timeout: 300000 }, async (t) => {
  const { QXHelper } = require(modulePath);
  const expected = outcomes(QXHelper);
  // The fixed calls themselves: failing ones must fail, the rest must not.
  assert.ok(expected.every((line) => !line.includes('undefined')), expected.join('\n'));
  const running = new Set();
  t.after(() => Promise.all([...running].map((w) => w.terminate())));

  const seed = Number(process.env.QXWIRE_SEED || 20261222);
  const random = mulberry32(seed);
  let mainPasses = 0;
  const mainPass = () => {
    assert.deepEqual(outcomes(QXHelper), expected, `main thread, pass ${mainPasses}`);
    mainPasses++;
  };

  for (let round = 0; round < ROUNDS; round++) {
    const workers = Array.from({ length: WORKERS }, () => {
      const worker = new Worker(WORKER, {
        eval: true,
        workerData: { modulePath, cases: require.resolve('./stress-cases'), expected },
      });
      running.add(worker);
      const messages = [];
      worker.on('message', (m) => messages.push(m));
      const first = new Promise((resolve, reject) => {
        worker.once('message', resolve);
        worker.once('error', reject);
        worker.once('exit', (code) => reject(new Error(`worker exited with code ${code} before reporting`)));
      });
      return { worker, messages, first };
    });
    // The last worker is stopped at a random moment, reported or not: during
    // its start, its load of the module or its first passes.
    const [early] = workers.splice(WORKERS - 1, 1);
    early.first.catch(() => {});
    setTimeout(() => early.worker.terminate(), Math.floor(random() * 40));

    let reported = false;
    const firsts = Promise.all(workers.map((w) => w.first)).finally(() => { reported = true; });
    while (!reported) {
      mainPass();
      await turn();
    }
    const reports = await firsts;
    for (const [i, r] of reports.entries()) assert.deepEqual(r.first, expected, `round ${round}, worker ${i}`);

    // Let the workers run on for a random number of the main thread's passes,
    // then stop them all wherever they are.
    for (let n = Math.floor(random() * 8); n > 0; n--) {
      mainPass();
      await turn();
    }
    await Promise.all([...workers, early].map((w) => w.worker.terminate()));
    for (const w of [...workers, early]) running.delete(w.worker);
    for (const [i, w] of workers.entries()) {
      const bad = w.messages.find((m) => m.mismatch);
      assert.equal(bad, undefined, `round ${round}, worker ${i}: ${JSON.stringify(bad)}`);
    }
  }

  // A fresh load in the main thread gives a new class with the same results,
  // and the first class still works.
  delete require.cache[modulePath];
  const Again = require(modulePath).QXHelper;
  assert.notEqual(Again, QXHelper);
  assert.deepEqual(outcomes(Again), expected);
  mainPass();
  t.diagnostic(`${ROUNDS} rounds of ${WORKERS} workers, ${mainPasses} main-thread passes, seed ${seed}`);
});
