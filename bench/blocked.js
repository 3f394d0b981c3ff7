'use strict';
// How long a call holds up the calling thread for a large body: the
// synchronous method against its Promise form, side by side in one process,
// pinned to one core as side-by-side.js is (bench/pinned.js). For the
// Promise form, how long the call takes to return, and the longest stretch
// the thread is held up while the Promise is pending: the longest gap
// between turns of a 1 ms timer that runs meanwhile (which includes the
// call, each later turn that copies a slice of a long text into its
// storage, and the making of the result). The time to settle is shown
// beside them. Medians of interleaved rounds.
//
//   node bench/blocked.js [--mb 100] [--rounds 7] [--methods code,marshal,parse]
const { parseArgs } = require('node:util');

const { pinToOneCore, median } = require('./pinned.js');

const ms = (ns) => `${(ns / 1e6).toFixed(1)} ms`;

async function main() {
  const core = pinToOneCore(__filename);
  const { values } = parseArgs({
    options: { mb: { type: 'string', default: '100' }, rounds: { type: 'string', default: '7' },
      methods: { type: 'string', default: 'code,marshal,parse' } },
  });
  const { modulePath, processLike } = require('../tools/testing');
  const binding = require(modulePath);
  const { promiseForms } = require('../lib/promises');
  const forms = promiseForms(binding);
  const h = new binding.QXHelper(processLike());

  const size = Math.round(Number(values.mb) * 1e6);
  const body = Buffer.allocUnsafe(size);
  for (let i = 0; i < size; i++) body[i] = (i * 2654435761) >>> 24;
  const text = body.toString('base64');
  const frameText = Buffer.concat([Buffer.alloc(14, 1), body]).toString('base64');
  const cases = {
    code: { args: [text], sync: (a) => h.code(...a), later: (a) => forms.codeAsync(...a) },
    marshal: { args: [text, 7, true], sync: (a) => h.marshal(...a), later: (a) => forms.marshalAsync(...a) },
    parse: { args: [frameText], sync: (a) => h.parse(...a), later: (a) => forms.parseAsync(...a) },
  };
  console.log(`qxwire blocked time: ${values.mb} MB body (${(text.length / 1e6).toFixed(0)} MB of text), Node ${process.version}, ${core === null ? 'not pinned' : `pinned to core ${core}`}`);
  console.log('method    sync call  async: call returns  longest stall  settled  longest stall/sync');
  for (const method of values.methods.split(',')) {
    const c = cases[method];
    const sync = [];
    const blocked = [];
    const stalls = [];
    const settled = [];
    for (let r = 0; r < Number(values.rounds); r++) {
      let t = process.hrtime.bigint();
      const expected = c.sync(c.args);
      sync.push(Number(process.hrtime.bigint() - t));
      // The timer's gaps, from just before the call until the Promise settles.
      let last = process.hrtime.bigint();
      let longest = 0;
      let pending = true;
      const tick = () => {
        const now = process.hrtime.bigint();
        longest = Math.max(longest, Number(now - last));
        last = now;
        if (pending) setTimeout(tick, 1);
      };
      t = process.hrtime.bigint();
      last = t;
      const promise = c.later(c.args);
      blocked.push(Number(process.hrtime.bigint() - t));
      setTimeout(tick, 1);
      const got = await promise;
      settled.push(Number(process.hrtime.bigint() - t));
      pending = false;
      tick();
      stalls.push(longest);
      if (method === 'code' ? got !== expected : got.length !== expected.length && Object.keys(got).length !== 4) {
        throw new Error(`${method}: the Promise form's result differs`);
      }
    }
    console.log(`${method.padEnd(8)}  ${ms(median(sync)).padStart(9)}  ${ms(median(blocked)).padStart(19)}  ${ms(median(stalls)).padStart(13)}  ${ms(median(settled)).padStart(7)}  ${(median(stalls) / median(sync)).toFixed(2).padStart(18)}`);
  }
}

main();
