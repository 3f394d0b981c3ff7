'use strict';
// token and baseKey under a set clock: a child node process runs under
// libfaketime, which shifts what time() and clock_gettime() return.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { modulePath, processLike, childNode, firstDraw, hostKeyOf, quirks, underSanitizer, platformSkip } = require('./support');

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
  const entries = JSON.parse(process.argv[process.argv.length - 1]);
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

// A date without '@' stops the fake clock at that time, so every reading in the
// child is that second however long the child takes. Node's timers run on the
// monotonic clock, which is left alone.
function runAt(setting, second, entries) {
  const out = runChild(setting, CHILD, entries);
  assert.deepEqual([out.before, out.after], [second, second], `the child under '${setting}' saw another second`);
  return out;
}

function runChild(setting, source, ...args) {
  const env = { ...process.env, TZ: 'UTC', FAKETIME_DONT_FAKE_MONOTONIC: '1' };
  delete env.NODE_TEST_CONTEXT;
  const [command, leading] = childNode();
  const child = spawnSync(FAKETIME, ['-f', setting, command, ...leading, '-e', source, ...args.map((a) => JSON.stringify(a))],
    { env, encoding: 'utf8', timeout: 30000 });
  assert.equal(child.status, 0, `child under '${setting}' failed: ${child.error || child.stderr}`);
  return JSON.parse(child.stdout);
}

const DEFAULT = processLike().versions;
const DEFAULT_KEY = -1200630167; // 20202 + 1200609956 + 9, negated

const CLOCKS = [
  // faketime setting, seconds, r, bytes 0-3, bytes 8-11
  ['1970-01-01 00:00:00', 0, 38, '00000026', '00000026'],
  ['1970-01-01 00:00:01', 1, 41, '00000029', '00000028'],
  ['1970-01-01 00:00:02', 2, 45, '0000002d', '0000002f'],
  ['2019-03-07 23:06:40', 1552000000, 17969, '00004631', '5c81e231'],
  ['1969-12-31 23:59:59', -1, 35, '00000023', 'ffffffdc'],
  ['2038-01-19 03:14:08', 2 ** 31, 38, '00000026', '80000026'], // bit 31 of the seed is not drawn
  ['2106-02-07 06:28:16', 2 ** 32, 38, '00000026', '00000026'], // low 32 bits as at 0 s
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

test('under a set clock', {
  skip: platformSkip({ win32: 'libfaketime shifts the clock of Linux and macOS processes only' }),
}, async (t) => {
  if (underSanitizer) return t.skip('libfaketime cannot be preloaded beside the sanitizer runtime, which must come first in a process');
  if (!FAKETIME) {
    t.skip('faketime (libfaketime) is not installed');
    return;
  }

  await t.test('baseKey and token at fixed seconds', () => {
    for (const [setting, second, r, head, tail] of CLOCKS) {
      if (second <= 0 && quirks.noClockAtEpoch) continue;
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
    const out = runAt('2019-03-07 23:06:40', 1552000000, entries);
    assert.equal(out.baseKey, r);
    for (const [i, [node, chrome, napi, key]] of KEYS.entries()) {
      const label = `${node} / ${chrome} / ${napi}`;
      const { a, b, hostKey } = out.tokens[i];
      assert.equal(hostKey, key, label);
      assert.equal(a, `00004631${hex32(key ^ r)}5c81e231`, label);
      assert.equal(b, a, label);
    }
  });

  await t.test('token draws before its second clock reading', {
    skip: quirks.clockReadBetween && 'the host reads the stepped clock between the module\'s readings',
  }, () => {
    // With 'i1' every clock reading steps the fake clock by one second, so the
    // draw and the time word always fall in different seconds: the draw must
    // belong to the earlier one. Date.now() on either side brackets the
    // readings the module makes.
    const CALLS = `
      const { QXHelper } = require(${JSON.stringify(modulePath)});
      const h = new QXHelper(JSON.parse(process.argv[process.argv.length - 1]));
      const runs = [];
      for (let i = 0; i < 4; i++) {
        const before = Date.now() / 1000;
        const token = h.token().toString('hex');
        const between = Date.now() / 1000;
        const baseKey = h.baseKey(0);
        const after = Date.now() / 1000;
        runs.push({ before, token, between, baseKey, after });
      }
      console.log(JSON.stringify(runs));
    `;
    const runs = runChild('@2019-03-07 23:06:40 i1', CALLS, { versions: DEFAULT });
    for (const [i, { before, token, between, baseKey, after }] of runs.entries()) {
      const t = Buffer.from(token, 'hex');
      const r = t.readUInt32BE(0);
      const time = (t.readUInt32BE(8) ^ r) >>> 0;
      assert.equal(hostKeyOf(t), DEFAULT_KEY);
      // The straddle is there: the time word is not the second r was drawn in.
      assert.notEqual(r, firstDraw(time), `token ${i} did not straddle a second`);
      assert.equal(r, firstDraw(before + 1), `token ${i}: r is not the draw of its first reading`);
      assert.equal(time, before + 2, `token ${i}: the time word is not its second reading`);
      assert.equal(between, before + 3, `token ${i} read the clock other than twice`);
      assert.equal(baseKey, firstDraw(between + 1), `baseKey ${i}`);
      assert.equal(after, between + 2, `baseKey ${i} read the clock other than once`);
    }
  });
});
