'use strict';
// token and baseKey under a set clock: a child node process runs under
// libfaketime, which shifts what time() and clock_gettime() return.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { modulePath, processLike, underSanitizer } = require('./support');

function onPath(name) {
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    if (!dir) continue;
    const file = path.join(dir, name);
    try {
      fs.accessSync(file, fs.constants.X_OK);
      return file;
    } catch { /* not in this directory */ }
  }
  return null;
}

const FAKETIME = onPath('faketime');

// The child makes its instances first, then reads the clock on both sides of
// the calls, so the parent can tell whether they all fell in one second.
const CHILD = `
  const { QXHelper } = require(${JSON.stringify(modulePath)});
  const { hostKeyOf } = require(${JSON.stringify(require.resolve('./support'))});
  const entries = JSON.parse(process.argv[1]);
  const pairs = entries.map((versions) => [new QXHelper({ versions }), new QXHelper({ versions: { ...versions } })]);
  const before = Math.floor(Date.now() / 1000);
  const baseKey = pairs[0][0].baseKey(0);
  const tokens = pairs.map(([a, b]) => [a.token(), b.token()]);
  const after = Math.floor(Date.now() / 1000);
  console.log(JSON.stringify({
    before, after, baseKey,
    tokens: tokens.map(([a, b]) => ({ a: a.toString('hex'), b: b.toString('hex'), hostKey: hostKeyOf(a) })),
  }));
`;

// '@' starts the fake clock at the given time and lets it run; a run counts
// only when the child saw the expected second on both sides of its calls.
function runAt(setting, second, entries, attempts = 3) {
  const env = { ...process.env, TZ: 'UTC', FAKETIME_DONT_FAKE_MONOTONIC: '1' };
  delete env.NODE_TEST_CONTEXT;
  const seen = [];
  for (let i = 0; i < attempts; i++) {
    const child = spawnSync(FAKETIME, ['-f', setting, process.execPath, '-e', CHILD, JSON.stringify(entries)],
      { env, encoding: 'utf8', timeout: 30000 });
    assert.equal(child.status, 0, `child under '${setting}' failed: ${child.error || child.stderr}`);
    const out = JSON.parse(child.stdout);
    if (out.before === second && out.after === second) return out;
    seen.push(`${out.before}..${out.after}`);
  }
  assert.fail(`under '${setting}' the child never held second ${second}: saw ${seen.join(', ')}`);
}

const DEFAULT = processLike().versions;
const DEFAULT_KEY = -1200630167; // 20202 + 1200609956 + 9, negated

const CLOCKS = [
  // faketime setting, seconds, r, bytes 0-3, bytes 8-11
  ['@1970-01-01 00:00:00', 0, 38, '00000026', '00000026'],
  ['@1970-01-01 00:00:01', 1, 41, '00000029', '00000028'],
  ['@1970-01-01 00:00:02', 2, 45, '0000002d', '0000002f'],
  ['@2019-03-07 23:06:40', 1552000000, 17969, '00004631', '5c81e231'],
  ['@1969-12-31 23:59:59', -1, 35, '00000023', 'ffffffdc'],
  ['@2038-01-19 03:14:08', 2 ** 31, 38, '00000026', '80000026'], // bit 31 of the seed is not drawn
  ['@2106-02-07 06:28:16', 2 ** 32, 38, '00000026', '00000026'], // low 32 bits as at 0 s
];

// Host keys worked out by hand, as in the live-clock tests.
const KEYS = [
  // node, chrome, napi, host key
  ['20.20.2', '120.0.6099.56', '9', DEFAULT_KEY],
  ['16.0.0', '91.0.4472.69', '8', -910448877], // 1600 + 910447269 + 8
  ['0', '-0.5', '0', 5], // chrome -05
  ['2147483647', '2147483647', '2147483647', -2147483645], // 3 * INT32_MAX wraps
  [' 7', 'NaN(0)', '1', 2147483640], // 7 + INT32_MIN + 1
  ['1.0', '66.0.3359.181', '3', 2147483635], // 10 + INT32_MIN + 3
];

const hex32 = (n) => (n >>> 0).toString(16).padStart(8, '0');

test('under a set clock', async (t) => {
  if (underSanitizer) return t.skip('libfaketime cannot be preloaded beside the sanitizer runtime, which must come first in a process');
  if (!FAKETIME) {
    t.skip('faketime (libfaketime) is not installed');
    return;
  }

  await t.test('baseKey and token at fixed seconds', () => {
    for (const [setting, second, r, head, tail] of CLOCKS) {
      const out = runAt(setting, second, [DEFAULT]);
      const { a, b, hostKey } = out.tokens[0];
      assert.equal(out.baseKey, r, setting);
      assert.equal(a.slice(0, 8), head, setting);
      assert.equal(a.slice(16), tail, setting);
      assert.equal(hostKey, DEFAULT_KEY, setting);
      assert.equal(a, head + hex32(DEFAULT_KEY ^ r) + tail, setting);
      assert.equal(b, a, setting);
    }
  });

  await t.test('host keys of many version strings, and equal strings give equal tokens', () => {
    const r = 17969;
    const entries = KEYS.map(([node, chrome, napi]) => ({ node, chrome, napi }));
    const out = runAt('@2019-03-07 23:06:40', 1552000000, entries);
    assert.equal(out.baseKey, r);
    for (const [i, [node, chrome, napi, key]] of KEYS.entries()) {
      const label = `${node} / ${chrome} / ${napi}`;
      const { a, b, hostKey } = out.tokens[i];
      assert.equal(hostKey, key, label);
      assert.equal(a, `00004631${hex32(key ^ r)}5c81e231`, label);
      assert.equal(b, a, label);
    }
  });
});
