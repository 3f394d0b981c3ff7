'use strict';
// How long a call holds up a page's thread for a large body, in headless
// Chromium (test/browser/chromium.js): the browser entry's synchronous
// method against its Promise form, with the forms' Web Worker and without
// it (init({ worker: false }), where the forms run on the page's thread as
// the runtime runs them). The browser and this script are pinned to one
// core, as side-by-side.js is (bench/pinned.js). The page
// (bench/browser-blocked.mjs) does the timing; medians of interleaved
// rounds in each of --pages fresh pages (each in a browser context, and so
// a renderer process, of its own), and of the pages' medians.
//
//   node bench/browser-blocked.js [--mb 100] [--rounds 7] [--pages 2] [--methods code,marshal,parse]
const { parseArgs } = require('node:util');
const { pinToOneCore, median } = require('./pinned.js');

const ms = (v) => `${v.toFixed(1)} ms`;

async function main() {
  const core = pinToOneCore(__filename);
  const { values } = parseArgs({
    options: { mb: { type: 'string', default: '100' }, rounds: { type: 'string', default: '7' },
      pages: { type: 'string', default: '2' }, methods: { type: 'string', default: 'code,marshal,parse' } },
  });
  const { openBrowser, repositoryServer } = require('../test/browser/chromium');
  const served = /^\/(wasm\/[\w.-]+|out\/wasm\/qxwire\.wasm|bench\/browser-blocked\.(html|mjs)|node_modules\/@(emnapi|tybys)\/[\w/.-]+)$/;
  const { browser, origin, close } = await openBrowser(repositoryServer({ served, csp: "script-src 'self' 'wasm-unsafe-eval'" }));
  const perPage = [];
  try {
    for (let p = 0; p < Number(values.pages); p++) {
      // A context of its own: a fresh renderer process, which pays its own
      // garbage collection.
      const context = await browser.newContext();
      const page = await context.newPage();
      try {
        await page.goto(`${origin}/bench/browser-blocked.html?mb=${values.mb}&rounds=${values.rounds}&methods=${values.methods}`);
        const r = await page.evaluate(() => window.results, undefined, { timeout: 0 });
        if (r.error) throw new Error(r.error);
        perPage.push(r);
      } finally {
        await context.close();
      }
    }
  } finally {
    await close();
  }
  const { mb, textLength } = perPage[0];
  console.log(`qxwire blocked time in the page: ${mb} MB body (${(textLength / 1e6).toFixed(0)} MB of text), Chromium ${browser.version()}, ${core === null ? 'not pinned' : `pinned to core ${core}`}`);
  console.log(`a 1 ms timer's longest gap in an idle page: ${ms(median(perPage.flatMap((r) => r.idle)))}`);
  console.log('method    page  sync call  form          call returns  longest stall  settled  longest stall/sync');
  for (const method of values.methods.split(',')) {
    const pooled = { sync: [], worker: { returned: [], longest: [], settled: [] }, calling: { returned: [], longest: [], settled: [] } };
    const line = (page, sync, form, rows) => {
      const m = (k) => median(rows[k]);
      console.log(`${method.padEnd(8)}  ${page.padEnd(4)}  ${ms(sync).padStart(9)}  ${form.padEnd(12)}  ${ms(m('returned')).padStart(12)}  ${ms(m('longest')).padStart(13)}  ${ms(m('settled')).padStart(7)}  ${(m('longest') / sync).toFixed(2).padStart(18)}`);
    };
    perPage.forEach((r, p) => {
      const rows = r.methods[method];
      const sync = median(rows.sync);
      pooled.sync.push(sync);
      for (const form of ['worker', 'calling']) {
        const cols = { returned: rows[form].map((x) => x.returned), longest: rows[form].map((x) => x.longest), settled: rows[form].map((x) => x.settled) };
        line(String(p + 1), sync, form === 'worker' ? 'worker' : 'this thread', cols);
        for (const k of Object.keys(cols)) pooled[form][k].push(median(cols[k]));
      }
    });
    if (perPage.length > 1) {
      for (const form of ['worker', 'calling']) line('all', median(pooled.sync), form === 'worker' ? 'worker' : 'this thread', pooled[form]);
    }
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
