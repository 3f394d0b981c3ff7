'use strict';
// The browser entry (wasm/browser.mjs) in Debian's headless Chromium, driven
// by playwright-core with the system browser: a page served from 127.0.0.1
// under `Content-Security-Policy: script-src 'self' 'wasm-unsafe-eval'` runs
// the table of cases.mjs on the main thread and in a Web Worker, and the
// Promise forms' table of forms.mjs on the main thread; every outcome must
// equal the native binary's for the same inputs.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { openBrowser, repositoryServer } = require('./chromium');

const root = path.resolve(__dirname, '..', '..');
const CSP = "script-src 'self' 'wasm-unsafe-eval'";
const TIMEOUT_MS = 60000;

const SERVED = /^\/(wasm\/[\w.-]+|out\/wasm\/qxwire\.wasm|test\/browser\/[\w.-]+|node_modules\/@(emnapi|tybys)\/[\w/.-]+)$/;

// Under /no-wasm/ the same files come with a policy without
// 'wasm-unsafe-eval', under which the module must not compile; under
// /no-worker/ with one that refuses every worker.
const NO_WASM = '/no-wasm';
const serve = repositoryServer({ served: SERVED, csp: CSP,
  policies: { [NO_WASM]: "script-src 'self'", '/no-worker': `${CSP}; worker-src 'none'` } });

let browser;
let origin;
let close;

before(async () => {
  ({ browser, origin, close } = await openBrowser(serve));
});

after(async () => {
  if (close) await close();
});

async function pageResults(prefix = '', file = 'page.html') {
  const page = await browser.newPage();
  const problems = [];
  page.on('console', (m) => { if (m.type() === 'error') problems.push(m.text()); });
  page.on('pageerror', (e) => problems.push(String(e)));
  try {
    await page.goto(`${origin}${prefix}/test/browser/${file}`);
    const results = await page.evaluate(() => window.results, undefined, { timeout: TIMEOUT_MS });
    return { results, problems };
  } finally {
    await page.close();
  }
}

test('the CSP of the page refuses what it should: inline script, and wasm without wasm-unsafe-eval', async (t) => {
  // The policy the other test relies on is the one in force: an inline
  // script is refused, so the table can only have run from 'self'.
  const page = await browser.newPage();
  try {
    await page.goto(`${origin}/test/browser/page.html`);
    const inlineRan = await page.evaluate(() => {
      const s = document.createElement('script');
      s.textContent = 'window.inlineRan = true';
      document.head.appendChild(s);
      return window.inlineRan === true;
    });
    assert.equal(inlineRan, false);
  } finally {
    await page.close();
  }
  const { results } = await pageResults(NO_WASM);
  t.diagnostic(String(results.error).split("\n")[0]);
  assert.match(String(results.error), /CompileError|Content Security Policy|wasm-unsafe-eval/);
});

test('the browser entry gives native results on the main thread and in a Web Worker', async () => {
  const { runCases, runClock } = await import(path.join(__dirname, 'cases.mjs'));
  const { QXHelper } = require(path.join(root, 'build', 'Release', 'qxwire.node'));
  const native = runCases(QXHelper);
  for (let attempt = 0; attempt < 3; attempt++) {
    const { results, problems } = await pageResults();
    assert.equal(results.error, undefined, results.error);
    assert.deepEqual(problems, []);
    const nativeClock = runClock(QXHelper);
    let clockCompared = 0;
    for (const where of ['main', 'worker']) {
      const r = results[where];
      assert.equal(r.build, 'wasm', where);
      // No Buffer in the browser: byte results are Uint8Array.
      assert.equal(r.hasBuffer, 'undefined', where);
      assert.equal(r.bytesType, '[object Uint8Array]', where);
      assert.equal(Object.keys(r.cases).length, Object.keys(native).length, where);
      for (const key of Object.keys(native)) assert.deepEqual(r.cases[key], native[key], `${where}: ${key}`);
      const c = r.clock;
      if (c.before === c.after && c.after === nativeClock.before && nativeClock.before === nativeClock.after) {
        assert.equal(c.token, nativeClock.token, `${where}: token`);
        assert.equal(c.baseKey, nativeClock.baseKey, `${where}: baseKey`);
        clockCompared++;
      }
    }
    if (clockCompared === 2) return;
  }
  assert.fail('token and baseKey never ran within one second of the native ones');
});

// The Promise forms of init()'s result against the synchronous methods and
// against the native forms: with a worker, long texts are answered by it
// (the page counts the workers made and the results they post); where none
// starts, every call runs on the page's thread with the same outcomes. A
// worker that cannot start is reported by the browser as it is refused,
// which the page cannot keep out of its console.
const FORMS_PAGES = {
  'a worker': { path: '/test/browser/forms.html', worker: 'answers' },
  // The longest texts do not fit in 2 MiB: the worker's instance refuses
  // them with the method's Error.
  'a worker, memory capped at 2 MiB': { path: '/test/browser/forms.html?maximumPages=32', worker: 'answers', capped: true },
  'worker: false': { path: '/test/browser/forms.html?worker=false', worker: 'none' },
  "a CSP with worker-src 'none'": { path: '/no-worker/test/browser/forms.html', worker: 'refused', console: /worker|Content Security Policy/i },
  // The Worker constructor itself throws (SecurityError), as from a page
  // opened from file:.
  'a worker script of another origin': { path: '/test/browser/forms.html?worker=http://localhost:9/browser-worker.mjs', worker: 'refused' },
  'a worker script that is not found': { path: '/test/browser/forms.html?worker=/test/browser/missing.mjs', worker: 'refused', console: /404|Failed to load/i },
};
// What init() rejects with for worker: null, 5, {}, 'http://[' and true.
const TAKES_WORKER = "TypeError: qxwire: init({ worker }) takes the URL (string or URL) of the worker's script";
const WORKER_REFUSALS = [
  `${TAKES_WORKER}, or false, not null`,
  `${TAKES_WORKER}, or false, not number 5`,
  `${TAKES_WORKER}, or false, not [object Object]`,
  `${TAKES_WORKER}; "http://[" is not a URL`,
  `${TAKES_WORKER}, or false, not boolean true`,
];

function assertSameAsMethods(cases, where) {
  for (const [name, { sync, later }] of Object.entries(cases)) {
    const expected = sync.startsWith('threw ') ? `rejected ${sync.slice('threw '.length)}` : `resolved ${sync}`;
    assert.equal(later, expected, `${where}: ${name}`);
  }
}

test('the Promise forms give what the methods and the native forms give, long texts through a Web Worker', async (t) => {
  const { runForms, LONG_CASES } = await import(path.join(__dirname, 'forms.mjs'));
  const nativeEntry = require(root);
  assert.equal(nativeEntry.build, 'native');
  const native = await runForms(nativeEntry, nativeEntry.QXHelper);
  assertSameAsMethods(native.cases, 'native');
  for (const [name, variant] of Object.entries(FORMS_PAGES)) {
    const page = await browser.newPage();
    const problems = [];
    page.on('console', (m) => { if (m.type() === 'error' && !(variant.console && variant.console.test(m.text()))) problems.push(m.text()); });
    page.on('pageerror', (e) => problems.push(String(e)));
    try {
      await page.goto(`${origin}${variant.path}`);
      const r = await page.evaluate(() => window.results, undefined, { timeout: TIMEOUT_MS });
      assert.equal(r.error, undefined, `${name}: ${r.error}`);
      assert.deepEqual(problems, [], name);
      if (variant.capped) {
        const refused = Object.values(r.cases).filter((c) => /too large for the memory/.test(c.later));
        assert.ok(refused.length >= 2, `${name}: ${refused.length} calls refused`);
      } else {
        assert.deepEqual(r.cases, native.cases, name);
      }
      assertSameAsMethods(r.cases, name);
      assert.deepEqual(r.fidelity, native.fidelity, name);
      assert.deepEqual(r.refused, WORKER_REFUSALS, name);
      const [short, long] = r.marks;
      t.diagnostic(`${name}: after the short calls ${JSON.stringify(short)}, after the long ones ${JSON.stringify(long)}`);
      // No worker for short texts and refused arguments.
      assert.equal(short.made, 0, name);
      if (variant.worker === 'answers') assert.deepEqual(long, { made: 1, results: LONG_CASES, failed: 0 }, name);
      else if (variant.worker === 'none') assert.deepEqual(long, { made: 0, results: 0, failed: 0 }, name);
      else assert.equal(long.results, 0, name);
    } finally {
      await page.close();
    }
  }
});
