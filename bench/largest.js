'use strict';
// The largest inputs: the longest string V8 allows through code, marshal and
// parse, each call in a child process of its own so that its peak resident
// memory can be read on its own. Each result is checked against Node's own
// zlib.crc32 and Base64 decoder. Run: npm run largest (needs about 4 GiB free).
//
//   node bench/largest.js            every case, one child each
//   node bench/largest.js <case>     one case in this process
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const path = require('node:path');
const zlib = require('node:zlib');
const { constants } = require('node:buffer');
const { spawnSync } = require('node:child_process');
const { modulePath, childNode } = require('../tools/testing');

const MAX = constants.MAX_STRING_LENGTH;
const mib = (n) => `${(n / 2 ** 20).toFixed(0)} MiB`;

// Clean Base64 text of exactly MAX characters (MAX is a multiple of 4 on
// 64-bit V8, 2^29 - 24) and the bytes it stands for.
function longestBase64() {
  const body = crypto.randomFillSync(Buffer.allocUnsafe((Math.floor(MAX / 4) * 3)));
  const text = body.toString('base64');
  assert.equal(text.length, MAX - (MAX % 4));
  return { body, text };
}

const CASES = {
  // The longest text, all of it decoded and checksummed.
  code: () => {
    const { body, text } = longestBase64();
    return {
      text,
      call: (h) => h.code(text),
      check: (crc) => {
        assert.equal(crc, zlib.crc32(body));
        assert.ok(Buffer.from(text, 'base64').equals(body));
      },
    };
  },
  marshal: () => {
    const { body, text } = longestBase64();
    return {
      text,
      call: (h) => h.marshal(text, -5, true),
      check: (frame) => {
        assert.equal(frame.length, 14 + body.length);
        const head = Buffer.alloc(14);
        head[0] = 1;
        head.writeUInt32BE(zlib.crc32(body), 1);
        head.writeInt32BE(-5, 9);
        head[13] = 0x67;
        assert.ok(frame.subarray(0, 14).equals(head), `header ${frame.subarray(0, 14).toString('hex')}`);
        assert.ok(frame.subarray(14).equals(Buffer.from(text, 'base64')));
      },
    };
  },
  parse: () => {
    const { text } = longestBase64();
    return {
      text,
      call: (h) => h.parse(text),
      check: (fields) => {
        const bytes = Buffer.from(text, 'base64');
        assert.ok(fields.crc.equals(bytes.subarray(1, 5)));
        assert.ok(fields.key.equals(bytes.subarray(5, 13)));
        assert.ok(fields.compressed.equals(bytes.subarray(13, 14)));
        assert.ok(fields.body.equals(bytes.subarray(14)));
      },
    };
  },
  // The most UTF-8 one string can hold: three bytes for each of MAX
  // characters. Nothing of it is Base64, so the CRC is that of no bytes.
  'code-utf8': () => {
    const text = '\u20ac'.repeat(MAX);
    return { text, call: (h) => h.code(text), check: (crc) => assert.equal(crc, 0) };
  },
};

function runCase(name) {
  const { QXHelper } = require(modulePath);
  const h = new QXHelper({ versions: { node: '20.20.2', chrome: '120.0.6099.56', napi: '9' } });
  const { text, call, check } = CASES[name]();
  const utf8 = Buffer.byteLength(text, 'utf8');
  const before = process.memoryUsage().rss;
  const t0 = process.hrtime.bigint();
  const result = call(h);
  const seconds = Number(process.hrtime.bigint() - t0) / 1e9;
  const peak = process.resourceUsage().maxRSS * 1024;
  check(result);
  console.log(JSON.stringify({ name, chars: text.length, utf8, seconds, before, peak }));
}

function runAll() {
  console.log(`largest string: ${MAX} characters (buffer.constants.MAX_STRING_LENGTH), module ${modulePath}`);
  const [command, leading] = childNode();
  let failed = false;
  for (const name of Object.keys(CASES)) {
    const child = spawnSync(command, [...leading, __filename, name], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'inherit'] });
    if (child.status !== 0) {
      console.log(`  ${name}: FAILED (${child.signal || `exit ${child.status}`})`);
      failed = true;
      continue;
    }
    const r = JSON.parse(child.stdout);
    console.log(`  ${name.padEnd(10)} ${r.chars} chars, ${mib(r.utf8)} of UTF-8: ok in ${r.seconds.toFixed(2)} s;`
      + ` resident ${mib(r.before)} before the call, peak ${mib(r.peak)}, so the call needed ${mib(r.peak - r.before)}`);
  }
  process.exitCode = failed ? 1 : 0;
}

const [name] = process.argv.slice(2);
if (name === undefined) {
  runAll();
} else if (Object.hasOwn(CASES, name)) {
  runCase(name);
} else {
  console.error(`largest: no case '${name}'; cases: ${Object.keys(CASES).join(', ')}`);
  process.exit(2);
}
