'use strict';
// Bad input at the JavaScript surface: a child process calls every method and
// the constructor with generated arguments of every type (arguments-child.js).
// It runs apart so that a crash fails this test with the seed to replay it.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const zlib = require('node:zlib');
const { spawnSync } = require('node:child_process');
const { childNode, quirks } = require('./support');

// The expected outcomes are worked out from the types as Node's value reads
// see them; a host whose reads convert or report untyped gives others.
const READS_LIKE_NODE = !(quirks.int32Converts || quirks.untypedArgumentReads || quirks.losesNullishThrow);

test('every method and the constructor survive generated arguments of every type',
  { skip: !READS_LIKE_NODE && "the host's value reads differ from Node's (see quirks in support.js)" }, (t) => {
  if (typeof zlib.crc32 !== 'function') {
    t.skip('this Node has no zlib.crc32 to check code and marshal against');
    return;
  }
  const seed = process.env.QXWIRE_SEED ? Number(process.env.QXWIRE_SEED) >>> 0 : Math.floor(Math.random() * 2 ** 32);
  const replay = `replay: QXWIRE_SEED=${seed} node test/js/arguments-child.js`;
  const env = { ...process.env, QXWIRE_SEED: String(seed) };
  delete env.NODE_TEST_CONTEXT;
  const [command, leading] = childNode();
  const child = spawnSync(command, [...leading, path.join(__dirname, 'arguments-child.js')],
    { env, encoding: 'utf8', timeout: 120000 });
  assert.equal(child.error, undefined, `${replay}\n${child.error}`);
  assert.equal(child.signal, null, `the child was killed by ${child.signal}; ${replay}\n${child.stderr}`);
  assert.equal(child.status, 0, `${replay}\n${child.stderr}`);

  // The generator reached both ends of every method: results and refusals,
  // and for the constructor the values its getters and traps threw.
  const { calls, summary } = JSON.parse(child.stdout);
  for (const [name, { result, error, planted }] of Object.entries(summary)) {
    if (name !== 'receiver') assert.ok(result > calls / 50, `${name}: only ${result} results`);
    if (name !== 'token') assert.ok(error > calls / 50, `${name}: only ${error} errors`);
    if (name === 'constructor') assert.ok(planted > calls / 50, `constructor: only ${planted} thrown values passed on`);
  }
  t.diagnostic(`seed ${seed}, ${calls} rounds: ${JSON.stringify(summary)}`);
});
