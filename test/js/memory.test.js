'use strict';
// Every Buffer the module returns owns its bytes: no two results share memory,
// no result aliases the text it was made from, and writing into one result
// changes no other result, no input and no later call.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const { modulePath, processLike } = require('./support');

const { QXHelper } = require(modulePath);

const digest = (bytes) => crypto.createHash('sha256').update(bytes).digest('hex');

function bytesOf(n, salt) {
  const b = Buffer.alloc(n);
  let x = 0x9e3779b9 ^ salt;
  for (let i = 0; i < n; i++) {
    x ^= x << 13; x ^= x >>> 17; x ^= x << 5;
    b[i] = x & 0xff;
  }
  return b;
}

test('no returned Buffer shares memory with another result or with its input', () => {
  const h = new QXHelper(processLike());
  // Texts above a megabyte come back from toString as external strings, whose
  // characters live outside the V8 heap: the likeliest place for an alias.
  const inputs = {
    small: bytesOf(40, 1).toString('base64'),
    large: bytesOf(3 << 19, 2).toString('base64'), // 2 MiB of text
    latin1: bytesOf(1 << 21, 3).toString('latin1'),
  };
  const frameOf = (text) => h.marshal(text, 77, false).toString('base64');
  inputs.frame = frameOf(inputs.small);
  inputs.largeFrame = frameOf(inputs.large);
  const inputDigests = Object.fromEntries(Object.entries(inputs).map(([k, v]) => [k, digest(Buffer.from(v, 'latin1'))]));

  // [label, make]: each is called twice, so a result is also checked against
  // the same call's next result.
  const calls = [
    ['serialize', () => h.serialize('a', inputs.small, 'c')],
    ['serialize of large strings', () => h.serialize(inputs.latin1, inputs.large, inputs.small)],
    ['serialize of empty strings', () => h.serialize('', '', '')],
    ['token', () => h.token()],
    ['marshal', () => h.marshal(inputs.small, 1, true)],
    ['marshal of a large body', () => h.marshal(inputs.large, -1, false)],
    ['marshal of nothing', () => h.marshal('', 0, true)],
    ...['crc', 'key', 'compressed', 'body'].flatMap((field) => [
      [`parse ${field}`, () => h.parse(inputs.frame)[field]],
      [`parse ${field} of a large frame`, () => h.parse(inputs.largeFrame)[field]],
      [`parse ${field} of a short frame`, () => h.parse('AQI=')[field]],
    ]),
  ];
  // The four fields of one parse result, too, not only of separate calls.
  const oneParse = h.parse(inputs.largeFrame);
  const results = [
    ...calls.flatMap(([label, make]) => [[label, make()], [`${label} again`, make()]]),
    ...Object.entries(oneParse).map(([field, b]) => [`field ${field} of one parse`, b]),
  ];
  for (const [label, b] of results) assert.ok(Buffer.isBuffer(b), label);
  assert.ok(results.length < 255);
  const before = results.map(([, b]) => digest(b));

  // No two results overlap where they share a backing store.
  for (let i = 0; i < results.length; i++) {
    for (let j = i + 1; j < results.length; j++) {
      const [[la, a], [lb, b]] = [results[i], results[j]];
      const overlap = a.length > 0 && b.length > 0 && a.buffer === b.buffer
        && a.byteOffset < b.byteOffset + b.length && b.byteOffset < a.byteOffset + a.length;
      assert.ok(!overlap, `${la} and ${lb} share memory`);
    }
  }

  // Fill each result with its own byte: a result that shared memory with a
  // later one would hold that one's byte somewhere.
  results.forEach(([, b], i) => b.fill(i + 1));
  results.forEach(([label, b], i) => {
    assert.equal(b.findIndex((v) => v !== i + 1), -1, `${label} was written through another result`);
  });
  for (const [k, v] of Object.entries(inputs)) {
    assert.equal(digest(Buffer.from(v, 'latin1')), inputDigests[k], `input ${k} changed`);
  }

  // Fresh calls give the original bytes again: nothing was reused or cached.
  const again = calls.flatMap(([, make]) => [make(), make()]);
  again.forEach((b, i) => {
    if (results[i][0].startsWith('token')) return; // the clock may have turned
    assert.equal(digest(b), before[i], `${results[i][0]} after the writes`);
  });
});
