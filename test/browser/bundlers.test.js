'use strict';
// The browser entry bundled as the README's recipes say, one page per
// bundler (esbuild as ES module and in its default IIFE format, Vite,
// webpack, Rollup), each served from 127.0.0.1 under
// `script-src 'self' 'wasm-unsafe-eval'` and run in Debian's headless
// Chromium; every page must give the native binary's outcomes for the table
// of cases.mjs. A project that depends on qxwire is made in a temporary
// folder, with node_modules/qxwire pointing at this checkout. The bare
// 'qxwire' bundled for the browser must say where the browser entry is.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { openBrowser } = require('./chromium');

const root = path.resolve(__dirname, '..', '..');
const CSP = "script-src 'self' 'wasm-unsafe-eval'";
const TIMEOUT_MS = 60000;
const TYPES = { '.js': 'text/javascript', '.mjs': 'text/javascript', '.html': 'text/html', '.wasm': 'application/wasm' };

let work;
let browser;
let origin;
let close;

// The page's script: the table on the main thread, then the Promise forms
// with the Web Workers counted, its outcomes in window.results. No
// top-level await, which an IIFE bundle cannot hold.
const RUN = `import { runCases } from './cases.mjs';
import { countWorkers, runForms } from './forms.mjs';
export function run(init, options) {
  const counts = countWorkers();
  window.results = init(options)
    .then(async (forms) => ({ build: forms.build, cases: runCases(forms.QXHelper), forms: await runForms(forms, forms.QXHelper, counts) }))
    .catch((e) => ({ error: String(e && e.stack || e) }));
}
`;

// Each bundler's recipe: the entry it bundles and how it is run, into
// work/<name>/dist, whose index.html is the page. Where the bundler does
// not follow the browser entry's worker, the recipe bundles the worker's
// script (qxwire/browser-worker) as an entry of its own and passes its URL.
const ENTRY_ASSET = `import { init } from 'qxwire/browser';
import wasm from 'qxwire/qxwire.wasm';
import { run } from './run.mjs';
run(init, { wasm, worker: './browser-worker.js' });
`;
const ENTRY_DEFAULT = `import { init } from 'qxwire/browser';
import { run } from './run.mjs';
run(init);
`;
const ENTRY_COPIED = `import { init } from 'qxwire/browser';
import { run } from './run.mjs';
run(init, { wasm: new URL('./qxwire.wasm', import.meta.url), worker: new URL('./browser-worker.js', import.meta.url) });
`;
const page = (script, type) => `<!doctype html><html><head><meta charset="utf-8"><link rel="icon" href="data:,">
<script ${type === 'module' ? 'type="module" ' : ''}src="./${script}"></script></head><body></body></html>`;

const esbuildEntries = (dir) => [path.join(dir, 'entry.mjs'), { in: 'qxwire/browser-worker', out: 'browser-worker' }];

const RECIPES = {
  // esbuild --bundle --format=esm --loader:.wasm=file, the .wasm imported as
  // a file, qxwire/browser-worker a second entry point.
  'esbuild esm': {
    entry: ENTRY_ASSET,
    async build(dir, dist) {
      await require('esbuild').build({ entryPoints: esbuildEntries(dir), bundle: true, format: 'esm',
        loader: { '.wasm': 'file' }, outdir: dist, logLevel: 'silent' });
      fs.writeFileSync(path.join(dist, 'index.html'), page('entry.js', 'module'));
    },
  },
  // esbuild --bundle --loader:.wasm=file in its default format (an IIFE,
  // where import.meta is empty), the worker's script too.
  'esbuild iife': {
    entry: ENTRY_ASSET,
    async build(dir, dist) {
      await require('esbuild').build({ entryPoints: esbuildEntries(dir), bundle: true,
        loader: { '.wasm': 'file' }, outdir: dist, logLevel: 'silent' });
      fs.writeFileSync(path.join(dist, 'index.html'), page('entry.js', 'classic'));
    },
  },
  // vite build: the browser entry's own new URL(…, import.meta.url). The
  // page is served from a folder, hence base './'.
  vite: {
    entry: ENTRY_DEFAULT,
    async build(dir, dist) {
      fs.writeFileSync(path.join(dir, 'index.html'), page('entry.mjs', 'module'));
      const { build } = await import('vite');
      await build({ root: dir, base: './', logLevel: 'silent', configFile: false, build: { outDir: dist, emptyOutDir: true } });
    },
  },
  // webpack (production, defaults): the browser entry's own new URL(…,
  // import.meta.url). Minifying is left out: it changes nothing here and
  // would take most of the test's time.
  webpack: {
    entry: ENTRY_DEFAULT,
    async build(dir, dist) {
      const webpack = require('webpack');
      const stats = await new Promise((resolve, reject) => {
        webpack({ mode: 'production', context: dir, entry: './entry.mjs', output: { path: dist, filename: 'main.js' },
          optimization: { minimize: false } },
          (err, s) => (err ? reject(err) : resolve(s)));
      });
      assert.ok(!stats.hasErrors(), stats.toString('errors-only'));
      fs.writeFileSync(path.join(dist, 'index.html'), page('main.js', 'classic'));
    },
  },
  // rollup with @rollup/plugin-node-resolve (browser field), the .wasm
  // copied next to the bundle and its URL passed to init(), the worker's
  // script a second input.
  rollup: {
    entry: ENTRY_COPIED,
    async build(dir, dist) {
      const { rollup } = await import('rollup');
      const { nodeResolve } = await import('@rollup/plugin-node-resolve');
      const input = { entry: path.join(dir, 'entry.mjs'), 'browser-worker': 'qxwire/browser-worker' };
      // The plugin resolves a bare input from the folder rollup runs in, the
      // project's own; rootDir names it here.
      const bundle = await rollup({ input, plugins: [nodeResolve({ browser: true, rootDir: dir })], onwarn() {} });
      await bundle.write({ dir: dist, format: 'es' });
      await bundle.close();
      fs.copyFileSync(require.resolve('qxwire/qxwire.wasm', { paths: [dir] }), path.join(dist, 'qxwire.wasm'));
      fs.writeFileSync(path.join(dist, 'index.html'), page('entry.js', 'module'));
    },
  },
};

// A project folder that depends on this checkout.
function project(name, entry) {
  const dir = path.join(work, name.replace(/ /g, '-'));
  fs.mkdirSync(path.join(dir, 'node_modules'), { recursive: true });
  fs.symlinkSync(root, path.join(dir, 'node_modules', 'qxwire'), 'dir');
  fs.writeFileSync(path.join(dir, 'package.json'), JSON.stringify({ name: `page-${name.replace(/ /g, '-')}`, private: true, type: 'module' }));
  for (const file of ['cases.mjs', 'fidelity.mjs', 'forms.mjs']) fs.copyFileSync(path.join(__dirname, file), path.join(dir, file));
  fs.writeFileSync(path.join(dir, 'run.mjs'), RUN);
  fs.writeFileSync(path.join(dir, 'entry.mjs'), entry);
  return dir;
}

function serve(req, res) {
  const { pathname } = new URL(req.url, 'http://127.0.0.1');
  const file = path.join(work, pathname);
  if (pathname.includes('..') || !file.startsWith(work)) return res.writeHead(404).end();
  fs.readFile(file, (err, body) => {
    if (err) return res.writeHead(404).end();
    res.writeHead(200, { 'Content-Type': TYPES[path.extname(file)] || 'application/octet-stream',
      'Content-Security-Policy': CSP, 'Cache-Control': 'no-store' }).end(body);
  });
}

before(async () => {
  work = fs.realpathSync(fs.mkdtempSync(path.join(os.tmpdir(), 'qxwire-bundlers-')));
  ({ browser, origin, close } = await openBrowser(serve));
});

after(async () => {
  if (close) await close();
  if (work) fs.rmSync(work, { recursive: true, force: true });
});

async function resultsOf(url) {
  const tab = await browser.newPage();
  const problems = [];
  tab.on('pageerror', (e) => problems.push(String(e)));
  tab.on('console', (m) => { if (m.type() === 'error') problems.push(m.text()); });
  try {
    await tab.goto(url);
    await tab.waitForFunction(() => window.results !== undefined, undefined, { timeout: TIMEOUT_MS });
    return { results: await tab.evaluate(() => window.results), problems };
  } finally {
    await tab.close();
  }
}

for (const [name, recipe] of Object.entries(RECIPES)) {
  test(`${name}: the bundled page gives native results`, async () => {
    const { runCases } = await import(path.join(__dirname, 'cases.mjs'));
    const native = runCases(require(path.join(root, 'build', 'Release', 'qxwire.node')).QXHelper);
    const { runForms, LONG_CASES } = await import(path.join(__dirname, 'forms.mjs'));
    const nativeEntry = require(root);
    const nativeForms = await runForms(nativeEntry, nativeEntry.QXHelper);
    const dir = project(name, recipe.entry);
    const dist = path.join(dir, 'dist');
    await recipe.build(dir, dist);
    const { results, problems } = await resultsOf(`${origin}/${path.relative(work, dist)}/index.html`);
    assert.equal(results.error, undefined, results.error);
    assert.deepEqual(problems, []);
    assert.equal(results.build, 'wasm');
    assert.deepEqual(results.cases, native);
    // The Promise forms as the native ones, the long texts answered by the
    // one worker the page made.
    assert.deepEqual(results.forms.cases, nativeForms.cases);
    assert.deepEqual(results.forms.fidelity, nativeForms.fidelity);
    assert.deepEqual(results.forms.marks, [{ made: 0, results: 0, failed: 0 }, { made: 1, results: LONG_CASES, failed: 0 }]);
  });
}

test("the bare 'qxwire' bundled for a page says to use qxwire/browser", async () => {
  const dir = project('bare', `import { QXHelper, codeAsync } from 'qxwire';
window.results = codeAsync('YWJj').then(() => ({ error: 'resolved' }), (e) => {
  try { new QXHelper({}); return { error: 'constructed' }; } catch (c) { return { async: e.message, construct: c.message }; }
});
`);
  const dist = path.join(dir, 'dist');
  await require('esbuild').build({ entryPoints: [path.join(dir, 'entry.mjs')], bundle: true, format: 'esm', outdir: dist,
    platform: 'browser', logLevel: 'silent' });
  fs.writeFileSync(path.join(dist, 'index.html'), page('entry.js', 'module'));
  const { results } = await resultsOf(`${origin}/${path.relative(work, dist)}/index.html`);
  const message = "qxwire: the package entry 'qxwire' runs in Node; in a page or a Web Worker use " +
    "import { init } from 'qxwire/browser' and const { QXHelper } = await init()";
  assert.deepEqual(results, { async: message, construct: message });
});
