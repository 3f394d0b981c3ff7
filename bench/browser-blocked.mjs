// The page of bench/browser-blocked.js: for each method, interleaved
// rounds of the synchronous call and of its Promise form (with the forms'
// worker, and with init({ worker: false }), where the forms run on this
// thread), timed with performance.now(). For a form: how long the call
// takes to return, the longest gap between turns of a 1 ms timer that runs
// until the Promise settles (the timer's floor in an idle page is
// measured too), and the time to settle. The query gives mb, rounds and
// methods; the figures land in window.results.
import { init } from '../wasm/browser.mjs';

const query = new URLSearchParams(location.search);
const mb = Number(query.get('mb') || 100);
const rounds = Number(query.get('rounds') || 7);
const methods = (query.get('methods') || 'code,marshal,parse').split(',');
const P = { versions: { node: '20.20.2', chrome: '120.0.6099.56', napi: '9' } };

function base64(bytes) {
  const parts = [];
  for (let at = 0; at < bytes.length; at += 3 << 15) {
    parts.push(btoa(String.fromCharCode.apply(null, bytes.subarray(at, at + (3 << 15)))));
  }
  return parts.join('');
}

// The longest gap between a 1 ms timer's turns while `run` goes on.
async function stalled(run) {
  let last = performance.now();
  let longest = 0;
  let pending = true;
  const tick = () => {
    const now = performance.now();
    longest = Math.max(longest, now - last);
    last = now;
    if (pending) setTimeout(tick, 1);
  };
  const t = performance.now();
  last = t;
  const promise = run();
  const returned = performance.now() - t;
  setTimeout(tick, 1);
  const value = await promise;
  const settled = performance.now() - t;
  pending = false;
  tick();
  return { value, returned, longest, settled };
}

const idle = (ms) => stalled(() => new Promise((resolve) => setTimeout(resolve, ms)));

window.results = (async () => {
  const size = Math.round(mb * 1e6);
  const body = new Uint8Array(size);
  for (let i = 0; i < size; i++) body[i] = Math.imul(i, 2654435761) >>> 24;
  const frame = new Uint8Array(size + 14).fill(1);
  frame.set(body, 14);
  const text = base64(body);
  const frameText = base64(frame);
  const withWorker = await init();
  const withoutWorker = await init({ worker: false });
  const h = new withWorker.QXHelper(P);
  const args = { code: [text], marshal: [text, 7, true], parse: [frameText] };
  const same = (method, a, b) => (method === 'code' ? a === b
    : method === 'marshal' ? a.length === b.length && a[a.length - 1] === b[b.length - 1]
      : a.body.length === b.body.length);
  // The worker starts at its first long text: one call before the rounds.
  await withWorker.codeAsync(text);
  const out = { mb, textLength: text.length, idle: [], methods: {} };
  for (const method of methods) {
    const rows = { sync: [], worker: [], calling: [] };
    for (let r = 0; r < rounds; r++) {
      const t = performance.now();
      const expected = h[method](...args[method]);
      rows.sync.push(performance.now() - t);
      for (const [name, forms] of [['worker', withWorker], ['calling', withoutWorker]]) {
        const got = await stalled(() => forms[`${method}Async`](...args[method]));
        if (!same(method, got.value, expected)) throw new Error(`${method}: the Promise form's result differs`);
        delete got.value;
        rows[name].push(got);
      }
      out.idle.push((await idle(50)).longest);
    }
    out.methods[method] = rows;
  }
  return out;
})().catch((e) => ({ error: String(e && e.stack || e) }));
