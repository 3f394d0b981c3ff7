'use strict';
// Memory soak: a million calls of each method and a hundred thousand
// constructions, with forced garbage collection between batches, printing the
// resident set size before, during and after. Run: npm run soak
// (node --expose-gc bench/soak.js [--calls N] [--constructions N] [--max-growth-mib M]).
// Exits 1 when resident memory grew by more than --max-growth-mib (default 16)
// from the warmed-up start to the end.
const { parseArgs } = require('node:util');
const { setImmediate: turn } = require('node:timers/promises');
const { modulePath } = require('../tools/testing');

if (typeof globalThis.gc !== 'function') {
  console.error('soak: run with node --expose-gc');
  process.exit(2);
}

let options;
try {
  ({ values: options } = parseArgs({
    options: {
      calls: { type: 'string', default: '1000000' },
      constructions: { type: 'string', default: '100000' },
      'max-growth-mib': { type: 'string', default: '16' },
    },
  }));
} catch (e) {
  console.error(`soak: ${e.message}`);
  process.exit(2);
}
const CALLS = Number(options.calls);
const CONSTRUCTIONS = Number(options.constructions);
const MAX_GROWTH = Number(options['max-growth-mib']) * 2 ** 20;

const { QXHelper } = require(modulePath);
const P = { versions: { node: '20.20.2', chrome: '120.0.6099.56', napi: '9' } };
const h = new QXHelper(P);

const body = Buffer.from(Array.from({ length: 200 }, (_, i) => (i * 131 + 7) & 0xff));
const text = body.toString('base64');
const frameText = h.marshal(text, 12345, true).toString('base64');

// Each method with working arguments and with arguments it refuses, so that
// the failure paths (errors made, thrown and collected) are soaked as well.
const WORKLOADS = [
  ['serialize', (i) => (i & 7 ? h.serialize('abc', text, '\u00e9') : h.serialize('a', i, 'b'))],
  ['token', () => h.token()],
  ['baseKey', (i) => (i & 7 ? h.baseKey(i) : h.baseKey())],
  ['code', (i) => (i & 7 ? h.code(text) : h.code(i))],
  ['parse', (i) => (i & 7 ? h.parse(frameText) : h.parse(null))],
  ['marshal', (i) => (i & 7 ? h.marshal(text, i, (i & 1) === 0) : h.marshal(text, 'x', 1))],
];

const BATCHES = 10;
const mib = (n) => `${(n / 2 ** 20).toFixed(1)} MiB`;

// Node runs the finalisers of collected native objects from its event loop,
// not inside gc(): without the turns in between, every instance made in a
// synchronous loop would still be held when memory is measured.
async function settle() {
  gc();
  await turn();
  gc();
  await turn();
}

async function rss() {
  await settle();
  return process.memoryUsage().rss;
}

async function run(fn, count) {
  const batch = Math.ceil(count / BATCHES);
  for (let done = 0; done < count; done += batch) {
    for (let i = done; i < Math.min(done + batch, count); i++) {
      try { fn(i); } catch { /* the refused calls */ }
    }
    await settle();
  }
}

function construct(i) {
  if (i % 10 === 9) return new QXHelper({ versions: { ...P.versions, node: 'x' } }); // throws
  return new QXHelper(P);
}

async function main() {
  // Warm up: let V8 compile, size its heap and pools before the baseline is taken.
  for (const [, fn] of WORKLOADS) await run(fn, Math.min(CALLS, 50000));
  await run(construct, Math.min(CONSTRUCTIONS, 10000));

  const start = await rss();
  console.log(`soak: ${CALLS} calls of each method, ${CONSTRUCTIONS} constructions (module ${modulePath})`);
  console.log(`  resident at start        ${mib(start)}`);
  const began = process.hrtime.bigint();
  for (const [name, fn] of WORKLOADS) {
    const t0 = process.hrtime.bigint();
    await run(fn, CALLS);
    const ms = Number(process.hrtime.bigint() - t0) / 1e6;
    console.log(`  after ${name.padEnd(18)} ${mib(await rss())}  (${(ms / 1000).toFixed(1)} s)`);
  }
  await run(construct, CONSTRUCTIONS);
  const end = await rss();
  console.log(`  after ${'constructions'.padEnd(18)} ${mib(end)}`);
  const seconds = Number(process.hrtime.bigint() - began) / 1e9;
  console.log(`  growth ${mib(end - start)} in ${seconds.toFixed(1)} s; peak resident ${mib(process.resourceUsage().maxRSS * 1024)}`);
  if (end - start > MAX_GROWTH) {
    console.error(`soak: resident memory grew by ${mib(end - start)}, more than ${mib(MAX_GROWTH)}`);
    process.exit(1);
  }
}

main();
