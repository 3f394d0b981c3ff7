'use strict';
// The browser example (examples/browser/) in Debian's headless Chromium, as
// its README says to run it: the repository root served as it is, the page's
// import map resolving the browser entry and its runtime. The page must show
// what the native add-on gives for the same calls.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { openBrowser } = require('./chromium');

const root = path.resolve(__dirname, '..', '..');
const SERVED = /^\/(examples\/browser\/[\w.]+|wasm\/[\w.-]+|out\/wasm\/qxwire\.wasm|node_modules\/@(emnapi|tybys)\/[\w/.-]+)$/;
const TYPES = { '.mjs': 'text/javascript', '.js': 'text/javascript', '.html': 'text/html', '.wasm': 'application/wasm' };

let browser;
let origin;

let close;

before(async () => {
  ({ browser, origin, close } = await openBrowser((req, res) => {
    const { pathname } = new URL(req.url, 'http://127.0.0.1');
    if (!SERVED.test(pathname) || pathname.includes('..')) return res.writeHead(404).end();
    fs.readFile(path.join(root, pathname), (err, body) => {
      if (err) return res.writeHead(404).end();
      res.writeHead(200, { 'Content-Type': TYPES[path.extname(pathname)] || 'application/octet-stream' }).end(body);
    });
  }));
});

after(async () => {
  if (close) await close();
});

test('the browser example shows the frame and checksum that the native add-on makes', async () => {
  const { QXHelper } = require(path.join(root, 'build', 'Release', 'qxwire.node'));
  const native = new QXHelper({ versions: { node: '20.20.2', chrome: '120.0.6099.56', napi: '9' } });
  const body = Buffer.from('hello').toString('base64');
  const page = await browser.newPage();
  const problems = [];
  page.on('pageerror', (e) => problems.push(String(e)));
  page.on('console', (m) => { if (m.type() === 'error') problems.push(m.text()); });
  try {
    await page.goto(`${origin}/examples/browser/index.html`);
    await page.waitForFunction(() => document.getElementById('out').textContent !== '', undefined, { timeout: 60000 });
    const shown = await page.evaluate(() => document.getElementById('out').textContent);
    assert.deepEqual(problems, []);
    assert.equal(shown, `wasm build\nframe ${native.marshal(body, 7, false).toString('hex')}\ncode ${native.code(body)}`);
  } finally {
    await page.close();
  }
});
