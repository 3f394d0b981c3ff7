'use strict';
// The browser entry (wasm/browser.mjs) in Debian's headless Chromium, driven
// by playwright-core with the system browser: a page served from 127.0.0.1
// under `Content-Security-Policy: script-src 'self' 'wasm-unsafe-eval'` runs
// the table of cases.mjs on the main thread and in a Web Worker, and every
// outcome must equal the native binary's for the same inputs.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { openBrowser } = require('./chromium');

const root = path.resolve(__dirname, '..', '..');
const CSP = "script-src 'self' 'wasm-unsafe-eval'";
const TIMEOUT_MS = 60000;

// What a bundler would do: bare package names in the served modules become
// paths of their ES module builds.
const PACKAGES = {
  '@emnapi/core': '/node_modules/@emnapi/core/dist/emnapi-core.mjs',
  '@emnapi/runtime': '/node_modules/@emnapi/runtime/dist/emnapi.mjs',
  '@emnapi/wasi-threads': '/node_modules/@emnapi/wasi-threads/dist/wasi-threads.mjs',
  '@tybys/wasm-util': '/node_modules/@tybys/wasm-util/dist/wasm-util.esm.js',
};
const SERVED = /^\/(wasm\/[\w.]+|out\/wasm\/qxwire\.wasm|test\/browser\/[\w.]+|node_modules\/@(emnapi|tybys)\/[\w/.-]+)$/;
const TYPES = { '.mjs': 'text/javascript', '.js': 'text/javascript', '.html': 'text/html', '.wasm': 'application/wasm' };

// Under /no-wasm/ the same files come with a policy without
// 'wasm-unsafe-eval', under which the module must not compile.
const NO_WASM = '/no-wasm';

function serve(req, res) {
  const url = new URL(req.url, 'http://127.0.0.1');
  const noWasm = url.pathname.startsWith(`${NO_WASM}/`);
  if (noWasm) url.pathname = url.pathname.slice(NO_WASM.length);
  if (!SERVED.test(url.pathname) || url.pathname.includes('..')) {
    res.writeHead(404).end();
    return;
  }
  const file = path.join(root, url.pathname);
  let body;
  try {
    body = fs.readFileSync(file);
  } catch {
    res.writeHead(404).end();
    return;
  }
  const type = TYPES[path.extname(file)] || 'application/octet-stream';
  if (type === 'text/javascript') {
    body = body.toString('utf8').replace(/(from\s*|import\s*)(['"])(@emnapi\/[\w-]+|@tybys\/wasm-util)\2/g,
      (all, lead, quote, name) => `${lead}${quote}${PACKAGES[name]}${quote}`);
  }
  res.writeHead(200, { 'Content-Type': type, 'Content-Security-Policy': noWasm ? "script-src 'self'" : CSP,
    'Cache-Control': 'no-store' });
  res.end(body);
}

let browser;
let origin;
let close;

before(async () => {
  ({ browser, origin, close } = await openBrowser(serve));
});

after(async () => {
  if (close) await close();
});

async function pageResults(prefix = '') {
  const page = await browser.newPage();
  const problems = [];
  page.on('console', (m) => { if (m.type() === 'error') problems.push(m.text()); });
  page.on('pageerror', (e) => problems.push(String(e)));
  try {
    await page.goto(`${origin}${prefix}/test/browser/page.html`);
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
