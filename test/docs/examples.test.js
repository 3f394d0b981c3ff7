'use strict';
// The examples run: the CommonJS and ESM programs print what they should,
// the TypeScript program compiles and runs, and the Electron example's
// handlers (the part that needs no Electron) work from a process-like
// object and refuse what a renderer should not send. The Electron main
// process, preload script and page are type-checked by the types suite.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { processLike } = require('../../tools/testing');
const { QXHelper } = require('../..');

const root = path.resolve(__dirname, '..', '..');
const examples = path.join(root, 'examples');

function run(file) {
  const r = spawnSync(process.execPath, [file], { cwd: root, encoding: 'utf8' });
  assert.equal(r.status, 0, `${file}:\n${r.stderr}`);
  return r.stdout.trimEnd().split('\n');
}

test('the CommonJS example frames a body and checks it on the other side', () => {
  assert.deepEqual(run(path.join(examples, 'commonjs.js')), [
    'ATYQpoYAAAAAAAAAB25oZWxsbw==',
    'hello true 7 false',
    'true',
  ]);
});

test('the ESM example writes a triple and a token and reads both back', () => {
  assert.deepEqual(run(path.join(examples, 'esm.mjs')), [
    '00000004686f7374000000047573657200000002c3a9',
    'user host é',
    '-1200630167 true',
  ]);
});

test('the TypeScript example compiles and runs', () => {
  const out = path.join(root, 'out', 'examples-ts');
  fs.rmSync(out, { recursive: true, force: true });
  const tsc = path.join(root, 'node_modules', 'typescript', 'bin', 'tsc');
  const r = spawnSync(process.execPath, [tsc, '--strict', '--module', 'node16', '--target', 'es2022',
    '--rootDir', root, '--outDir', out, path.join(examples, 'typescript.ts')], { cwd: root, encoding: 'utf8' });
  assert.equal(r.status, 0, r.stdout + r.stderr);
  assert.deepEqual(run(path.join(out, 'examples', 'typescript.js')), ['true -7 false']);
});

test('the Electron example\'s handlers serve a renderer from a process-like object', async () => {
  const { createHandlers } = require(path.join(examples, 'electron', 'handlers.js'));
  const host = processLike();
  const handlers = createHandlers(host);
  const frame = await handlers.marshal(Buffer.from('hello').toString('base64'), -7, true);
  assert.deepEqual(Buffer.from(frame, 'base64').toString('hex'), '013610a68600000000fffffff96768656c6c6f');
  assert.deepEqual(await handlers.verify(frame),
    { ok: true, crc: 0x3610a686, computed: 0x3610a686, key: -7, keyHigh: 0, compressed: true, version: null });
  const token = handlers.token();
  const hostKey = new QXHelper(host).token();
  assert.equal(token.hostKey, (hostKey.readUInt32BE(4) ^ hostKey.readUInt32BE(0)) | 0);
  assert.equal(token.consistent, true);
  // What a renderer might send instead.
  await assert.rejects(handlers.marshal(42, 1, false), { name: 'TypeError', message: 'body must be a Base64 string' });
  await assert.rejects(handlers.marshal('YWJj', '1', false), { name: 'TypeError', message: 'key must be a 32-bit integer' });
  await assert.rejects(handlers.marshal('YWJj', 1.5, false), { name: 'TypeError', message: 'key must be a 32-bit integer' });
  await assert.rejects(handlers.verify({ crc: 1 }), { name: 'TypeError', message: 'frame must be a Base64 string' });
  assert.equal(Buffer.from(await handlers.marshal('YWJj', 1, 'yes'), 'base64')[13], 0x6e, 'only true sets the flag');
});
