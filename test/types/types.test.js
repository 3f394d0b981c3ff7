'use strict';
// The package's declarations against the hosts' own: plain Node with
// @types/node, an Electron main process, preload script and page with
// Electron's declarations, and the browser entry in a page without Node's,
// under each compiler and each module-resolution mode. Right uses (these files, the examples and the examples of the README and docs/)
// must compile; each marked wrong use must fail with its error code.
const { describe, test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { root, COMPILERS, RESOLUTIONS, electronTypes, typeCheck, expectedErrors, mismatches } = require('./tsc');
const { writeDocExamples } = require('../docs/doc-examples');
const { jobs } = require('../../tools/testing');

const here = (f) => path.join(__dirname, f);
const at = (f) => path.join(root, f);

function hosts() {
  const docs = writeDocExamples();
  return [
    {
      name: 'node',
      lib: ['es2022'],
      right: [here('usage.mts'), here('usage.cts'), at('examples/commonjs.js'), at('examples/esm.mjs'),
        at('examples/typescript.ts'), at('examples/electron/handlers.js'),
        ...docs.filter((e) => e.host === 'node').map((e) => e.file)],
      wrong: [here('wrong-node.mts'), here('wrong-node.cts')],
    },
    {
      // Electron's declarations describe the page too, so they need the DOM.
      name: 'electron',
      lib: ['es2022', 'dom'],
      declarations: [electronTypes()],
      right: [here('usage-electron.ts'), at('examples/electron/main.js'), at('examples/electron/preload.js'),
        at('examples/electron/renderer.js'), at('examples/electron/bridge.d.ts'),
        ...docs.filter((e) => e.host === 'electron').map((e) => e.file)],
      wrong: [here('wrong-electron.ts')],
    },
    {
      // A page or Web Worker: the DOM and no Node.
      name: 'browser',
      lib: ['es2022', 'dom'],
      right: [here('usage-browser.mts'), at('examples/browser/main.mjs'),
        ...docs.filter((e) => e.host === 'browser').map((e) => e.file)],
      wrong: [here('wrong-browser.mts')],
    },
  ];
}

describe('the declarations under each compiler, resolution and host', { concurrency: jobs() }, () => {
  for (const host of hosts()) {
    for (const compiler of COMPILERS) {
      for (const resolution of Object.keys(RESOLUTIONS)) {
        test(`${compiler.name}, ${resolution}, ${host.name}: right uses compile, wrong uses fail with their codes`, async () => {
          const files = [...(host.declarations || []), ...host.right, ...host.wrong];
          const { diagnostics, other, output } = await typeCheck({ compiler, resolution, files, lib: host.lib, name: host.name });
          const expected = host.wrong.flatMap(expectedErrors);
          assert.ok(expected.length > 0, 'no wrong use is marked');
          assert.deepEqual(other, [], output);
          assert.deepEqual(mismatches(diagnostics, expected), [], output);
        });
      }
    }
  }
});

test('no dependency runs an install script, and Electron\'s declarations come without Electron', () => {
  const lock = JSON.parse(fs.readFileSync(path.join(root, 'package-lock.json'), 'utf8'));
  // esbuild (a bundler of test/browser, and Vite's) has one: it checks its
  // own binary, which comes in an optional package of its platform.
  const allowed = new Set(['node_modules/esbuild']);
  const scripted = Object.entries(lock.packages).filter(([name, p]) => name && p.hasInstallScript && !allowed.has(name))
    .map(([name]) => name);
  assert.deepEqual(scripted, []);
  assert.equal(lock.packages['node_modules/electron'], undefined, 'electron is installed as a dependency');
  assert.match(fs.readFileSync(electronTypes(), 'utf8'), /^declare module 'electron' \{$/m);
});
