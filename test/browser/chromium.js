'use strict';
// Headless Chromium for the browser tests (and bench/browser-blocked.js),
// through playwright-core, with a loopback server for the pages: the
// executable named by QXWIRE_CHROMIUM, else `chromium` on the PATH (Debian's;
// npm run test:browser installs it). Playwright turns Chromium's sandbox off
// itself, so nothing here asks for that.
const fs = require('node:fs');
const http = require('node:http');
const path = require('node:path');
const { spawnSync } = require('node:child_process');

function chromiumPath() {
  if (process.env.QXWIRE_CHROMIUM) return process.env.QXWIRE_CHROMIUM;
  const r = spawnSync('sh', ['-c', 'command -v chromium'], { encoding: 'utf8' });
  if (r.status !== 0) throw new Error('chromium is not on the PATH (npm run test:browser installs it; QXWIRE_CHROMIUM names another)');
  return r.stdout.trim();
}

function launchChromium() {
  return require('playwright-core').chromium.launch({ executablePath: chromiumPath(), headless: true });
}

// A server for handler on a free loopback port and a browser beside it:
// { browser, origin, close }.
async function openBrowser(handler) {
  const server = http.createServer(handler);
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  let browser;
  try {
    browser = await launchChromium();
  } catch (e) {
    server.close();
    throw e;
  }
  return {
    browser,
    origin: `http://127.0.0.1:${server.address().port}`,
    close: async () => {
      await browser.close();
      server.close();
    },
  };
}

const root = path.resolve(__dirname, '..', '..');
const TYPES = { '.mjs': 'text/javascript', '.js': 'text/javascript', '.html': 'text/html', '.wasm': 'application/wasm' };

// What a bundler would do: bare package names in the served modules become
// paths of their ES module builds.
const PACKAGES = {
  '@emnapi/core': '/node_modules/@emnapi/core/dist/emnapi-core.mjs',
  '@emnapi/runtime': '/node_modules/@emnapi/runtime/dist/emnapi.mjs',
  '@emnapi/wasi-threads': '/node_modules/@emnapi/wasi-threads/dist/wasi-threads.mjs',
  '@tybys/wasm-util': '/node_modules/@tybys/wasm-util/dist/wasm-util.esm.js',
};

// A handler that serves the checkout's files whose paths match `served`,
// unbundled, with the bare package names of their imports rewritten, under
// the policy `csp`; under a path that starts with one of the prefixes of
// `policies` the same files come with that prefix's policy instead.
function repositoryServer({ served, csp, policies = {} }) {
  return (req, res) => {
    const url = new URL(req.url, 'http://127.0.0.1');
    const prefix = Object.keys(policies).find((p) => url.pathname.startsWith(`${p}/`));
    if (prefix) url.pathname = url.pathname.slice(prefix.length);
    if (!served.test(url.pathname) || url.pathname.includes('..')) {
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
    res.writeHead(200, { 'Content-Type': type, 'Content-Security-Policy': prefix ? policies[prefix] : csp,
      'Cache-Control': 'no-store' });
    res.end(body);
  };
}

module.exports = { openBrowser, repositoryServer };
