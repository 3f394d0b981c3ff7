'use strict';
// The qxwire command-line tool, run as a child process like a user runs it.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const zlib = require('node:zlib');
const { spawnSync } = require('node:child_process');
const { childNode, modulePath, processLike, quirks } = require('./support');
const { readToken } = require('../../lib/receivers');

const BIN = path.join(__dirname, '..', '..', 'bin', 'qxwire.js');
const FIXTURES = path.join(__dirname, 'fixtures');
const { QXHelper } = require(modulePath);
const h = new QXHelper(processLike());

function run(args, { input, preload } = {}) {
  const [command, lead] = childNode();
  const pre = preload ? ['-r', path.join(FIXTURES, preload)] : [];
  const child = spawnSync(command, [...lead, ...pre, BIN, ...args], {
    input, encoding: 'utf8', maxBuffer: 1 << 30, timeout: 120000,
  });
  assert.equal(child.error, undefined, String(child.error));
  return { status: child.status, stdout: child.stdout, stderr: child.stderr };
}

function ok(args, options) {
  const r = run(args, options);
  assert.equal(r.status, 0, `qxwire ${args.join(' ')}: ${r.stderr}`);
  assert.equal(r.stderr, '');
  return r.stdout;
}

test('every command prints what the module computes', () => {
  const frame = h.marshal('YWJj', -7, true);
  const cases = [
    [['code', 'YWJj'], '891568578\n'],
    [['code', 'MTIzNDU2Nzg5'], '3421780262\n'],
    [['marshal', 'YWJj', '--key', '-7', '--compressed'], frame.toString('base64') + '\n'],
    [['marshal', 'YWJj', '--key=-7', '--compressed', '--hex'], frame.toString('hex') + '\n'],
    [['marshal', 'YWJj', '--key', '2147483647'], h.marshal('YWJj', 2147483647, false).toString('base64') + '\n'],
    [['parse', frame.toString('base64')],
      'crc         352441c2\nkey         00000000fffffff9\ncompressed  67\nbody        616263\n' +
      'crc check   ok (body CRC-32 352441c2)\n'],
    [['parse', Buffer.from('01000000000000000000000000676263', 'hex').toString('base64')],
      'crc         00000000\nkey         0000000000000000\ncompressed  67\nbody        6263\n' +
      `crc check   MISMATCH (body CRC-32 ${zlib.crc32(Buffer.from('bc')).toString(16)})\n`],
    [['parse', 'AQID'],
      'crc         0203\nkey         (empty)\ncompressed  (empty)\nbody        (empty)\n' +
      'crc check   frame shorter than its 14-byte header\n'],
    [['serialize', 'a', 'bc', ''], '000000026263000000016100000000\n'],
    [['serialize', 'x', 'é', 'yz'], h.serialize('x', 'é', 'yz').toString('hex') + '\n'],
    [['read-token', '00004631 ffffb9cf 5c81e231'],
      'random      17969\nhostKey     -2\ntime        1552000000 (2019-03-07T23:06:40Z)\nconsistent  true\n'],
    [['read-triple', '000000026263000000016100000000'],
      'argument 0  "a"\nargument 1  "bc"\nargument 2  ""\n'],
  ];
  for (const [args, want] of cases) assert.equal(ok(args), want, args.join(' '));
});

test('token uses the given versions, or the documented defaults', () => {
  const versions = { node: '10.11.0', chrome: '66.0.3359.181', napi: '3' };
  const fields = JSON.parse(ok(['token', '--node', versions.node, '--chrome', versions.chrome,
    '--napi', versions.napi, '--json']));
  const want = readToken(new QXHelper({ versions }).token());
  assert.equal(fields.hostKey, want.hostKey);
  assert.equal(fields.consistent, true);
  assert.ok(Math.abs(fields.time - Math.floor(Date.now() / 1000)) <= 2);
  assert.deepEqual(readToken(Buffer.from(fields.token, 'hex')), {
    random: fields.random, hostKey: fields.hostKey, time: fields.time, consistent: true,
  });
  // Without flags: this node's node and napi versions, chrome 0.
  const plain = JSON.parse(ok(['token', '--json']));
  const defaults = { node: process.versions.node, chrome: '0', napi: process.versions.napi };
  assert.equal(plain.hostKey, readToken(new QXHelper({ versions: defaults }).token()).hostKey);
  assert.match(ok(['token']), /^token {7}[0-9a-f]{24}\nrandom {6}\d+\nhostKey {5}-?\d+\ntime {8}\d+ \(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ\)\nconsistent {2}true\n$/);
});

test('--json prints one JSON object per command', () => {
  const frame = h.marshal('YWJj', 7, false);
  const cases = [
    [['code', 'YWJj'], { crc: 891568578 }],
    [['marshal', 'YWJj', '--key', '7'], { frame: frame.toString('base64'), encoding: 'base64' }],
    [['marshal', 'YWJj', '--key', '7', '--hex'], { frame: frame.toString('hex'), encoding: 'hex' }],
    [['parse', frame.toString('base64')],
      { crc: '352441c2', key: '0000000000000007', compressed: '6e', body: '616263', crcMatches: true, computed: 891568578 }],
    [['parse', ''], { crc: '', key: '', compressed: '', body: '', crcMatches: null, computed: null }],
    [['serialize', 'a', 'bc', ''], { triple: '000000026263000000016100000000' }],
    [['read-token', '00004631ffffb9cf5c81e231'], { random: 17969, hostKey: -2, time: 1552000000, consistent: true }],
    [['read-triple', '00000000 00000001 61 00000000'], { arguments: ['a', '', ''] }],
  ];
  for (const [args, want] of cases) {
    const out = ok([...args, '--json']);
    assert.equal(out.split('\n').length, 2, 'one line');
    assert.deepEqual(JSON.parse(out), want, args.join(' '));
  }
});

test('an argument given as - comes from standard input, large bodies included', () => {
  assert.equal(ok(['code', '-'], { input: 'YWJj\n' }), '891568578\n');
  assert.equal(ok(['serialize', 'a', '-', 'c'], { input: 'b b' }), h.serialize('a', 'b b', 'c').toString('hex') + '\n');
  assert.equal(ok(['read-token', '-'], { input: '00004631ffffb9cf5c81e231\n' }).split('\n')[0], 'random      17969');

  // 100 MB of Base64 through code and parse.
  const body = Buffer.alloc(75_000_000);
  for (let i = 0; i < body.length; i += 4096) body[i] = i & 0xff;
  body.writeUInt32BE(zlib.crc32(body.subarray(14)), 1);
  const text = body.toString('base64');
  assert.equal(text.length, 100_000_000);
  assert.equal(ok(['code', '-'], { input: text }), `${zlib.crc32(body)}\n`);
  const parsed = JSON.parse(ok(['parse', '-', '--json'], { input: text }));
  assert.equal(parsed.crcMatches, true);
  assert.equal(parsed.body.length, 2 * (body.length - 14));
  assert.equal(parsed.crc, body.subarray(1, 5).toString('hex'));
});

test('--help and --version', () => {
  const help = ok(['--help']);
  for (const name of ['code', 'marshal', 'parse', 'serialize', 'token', 'read-token', 'read-triple']) {
    assert.match(help, new RegExp(`^  ${name} `, 'm'));
    assert.match(ok([name, '--help']), new RegExp(`^usage: qxwire ${name}`));
  }
  assert.equal(ok([]), help);
  assert.equal(ok(['--version']), require('../../package.json').version + '\n');
});

test('bad input is one line on standard error and exit status 2', () => {
  const cases = [
    [['bogus'], "unknown command 'bogus' (qxwire --help lists them)"],
    [['--bogus'], "unknown command '--bogus' (qxwire --help lists them)"],
    [['code'], 'code needs <base64> (usage: qxwire code <base64>)'],
    [['code', 'a', 'b'], 'code takes 1 argument(s), got 2 (usage: qxwire code <base64>)'],
    [['code', '--wat', 'YWJj'], "unknown option '--wat' for code (usage: qxwire code <base64>)"],
    [['serialize', 'a', 'b'], 'serialize needs <c> (usage: qxwire serialize <a> <b> <c>)'],
    [['serialize', '-', '-', 'c'], 'only one argument can be read from standard input'],
    [['marshal', 'YWJj'], 'marshal needs --key N'],
    ...['2147483648', '-2147483649', '1.5', 'abc', '0x10', '', '1e3'].map((key) => [
      ['marshal', 'YWJj', `--key=${key}`],
      `--key must be a 32-bit integer (-2147483648 to 2147483647), got '${key}'`]),
    [['read-token', '0000463'], 'token: hex has an odd number of digits (7)'],
    [['read-token', '00004631zz'], "token: 'z' at position 8 is not a hex digit"],
    [['read-token', '00004631'], 'token must be exactly 12 bytes, got 4'],
    [['read-token', '00'.repeat(13)], 'token must be exactly 12 bytes, got 13'],
    [['read-triple', '00000005 6263'], 'triple: argument 1 at offset 4 claims 5 bytes, but only 2 remain'],
    [['read-triple', '000000026263000000016100000000ff'], 'triple: 1 byte left over at offset 15, after argument 2'],
    [['read-triple', 'g0'], "triple: 'g' at position 0 is not a hex digit"],
  ];
  for (const [args, message] of cases) {
    const r = run(args);
    assert.equal(r.status, 2, args.join(' '));
    assert.equal(r.stderr, `qxwire: ${message}\n`, args.join(' '));
    assert.equal(r.stdout, '');
  }
});

test('an internal failure exits with 1, without a stack trace', { skip: quirks.noPreload && 'the host does not preload with -r' }, () => {
  const r = run(['code', 'YWJj'], { preload: 'broken-parseargs.js' });
  assert.equal(r.status, 1);
  assert.equal(r.stderr, 'qxwire: internal error: parseArgs broke\n');
  assert.equal(r.stdout, '');
});
