'use strict';
// Headless Chromium for the browser tests, through playwright-core, with a
// loopback server for the pages: the
// executable named by QXWIRE_CHROMIUM, else `chromium` on the PATH (Debian's;
// npm run test:browser installs it). Playwright turns Chromium's sandbox off
// itself, so nothing here asks for that.
const http = require('node:http');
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

module.exports = { openBrowser };
