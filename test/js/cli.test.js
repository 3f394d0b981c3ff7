'use strict';
// The qxwire command-line tool, run as a child process like a user runs it.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const zlib = require('node:zlib');
const { spawn, spawnSync } = require('node:child_process');
const { childNode, modulePath, processLike, quirks, platformSkip, underSanitizer } = require('./support');
const { readToken } = require('../../lib/receivers');

const BIN = path.join(__dirname, '..', '..', 'bin', 'qxwire.js');
const FIXTURES = path.join(__dirname, 'fixtures');
const { QXHelper } = require(modulePath);
const h = new QXHelper(processLike());

function run(args, { input, preload } = {}) {
  const [command, lead] = childNode();
  const pre = preload ? ['-r', path.join(FIXTURES, preload)] : [];
  // Under Wine a process now and then fails to start (spawn error UNKNOWN,
  // before the tool runs at all): such a start is the emulator's failure,
  // not the tool's, and is tried again.
  let child;
  for (let attempt = 0; attempt < 3; attempt++) {
    child = spawnSync(command, [...lead, ...pre, BIN, ...args], {
      input, encoding: 'utf8', maxBuffer: 1 << 30, timeout: 120000,
    });
    if (!(process.platform === 'win32' && child.error && child.error.code === 'UNKNOWN')) break;
  }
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
      'random      17969\nhostKey     -2\ntime        1552000000 (mod 2^32; nearest to now: 2019-03-07T23:06:40Z)\nconsistent  true\n'],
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
  assert.match(ok(['token']), /^token {7}[0-9a-f]{24}\nrandom {6}\d+\nhostKey {5}-?\d+\ntime {8}\d+ \(mod 2\^32; nearest to now: \d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ\)\nconsistent {2}true\n$/);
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
  for (const name of ['code', 'marshal', 'parse', 'serialize', 'token', 'info', 'read-token', 'read-triple']) {
    assert.match(help, new RegExp(`^  ${name} `, 'm'));
    assert.match(ok([name, '--help']), new RegExp(`^usage: qxwire ${name}`));
  }
  assert.equal(ok([]), help);
  assert.equal(ok(['--version']), require('../../package.json').version + '\n');
});

// What a user sees when the install's output was hidden: the version, the
// build that serves and what became of each build, for each choice.
test('info says which build serves and why the other does not', () => {
  const { version } = require('../../package.json');
  const [command, lead] = childNode();
  const info = (choice, json) => {
    const r = spawnSync(command, [...lead, BIN, 'info', ...(json ? ['--json'] : [])],
      { encoding: 'utf8', env: { ...process.env, QXWIRE_BUILD: choice } });
    assert.equal(r.status, 0, r.stderr);
    assert.equal(r.stderr, '');
    return json ? JSON.parse(r.stdout) : r.stdout;
  };
  const wasm = info('wasm', true);
  assert.deepEqual([wasm.version, wasm.build, wasm.native], [version, 'wasm', { loaded: false, reason: 'not tried (QXWIRE_BUILD=wasm)' }]);
  assert.equal(wasm.wasm.loaded, true);
  assert.match(wasm.wasm.path, /qxwire\.wasm$/);
  const native = info('native', true);
  assert.deepEqual([native.build, native.wasm], ['native', { loaded: false, reason: 'not tried (QXWIRE_BUILD=native)' }]);
  assert.match(native.native.path, /\.node$/);
  assert.match(info('wasm', false), new RegExp(`^version  ${version.replace(/\./g, '\\.')}\nbuild    wasm\n` +
    'native   not loaded: not tried \\(QXWIRE_BUILD=wasm\\)\nwasm     loaded \\(.*qxwire\\.wasm\\)\nruntime  .+\n$'));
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

// Starts the tool with the given standard input and output (a file
// descriptor, or 'pipe'); resolves with its status and standard error once
// it has ended. onStdout gets the output pipe when there is one, and may
// close it early.
function start(args, { stdin = 'ignore', stdout = 'pipe', onStdout, feed } = {}) {
  const [command, lead] = childNode();
  const child = spawn(command, [...lead, BIN, ...args], { stdio: [feed ? 'pipe' : stdin, stdout, 'pipe'] });
  let stderr = '';
  child.stderr.setEncoding('utf8');
  child.stderr.on('data', (d) => { stderr += d; });
  if (child.stdout) (onStdout || ((out) => out.resume()))(child.stdout);
  if (feed) feed(child.stdin);
  return new Promise((resolve, reject) => {
    child.on('error', reject);
    child.on('close', (status, signal) => resolve({ status, signal, stderr }));
  });
}

test('output cut short ends quietly; output that cannot be written is one line and status 1', async () => {
  const frame = h.marshal(Buffer.alloc(3_000_000, 7).toString('base64'), 1, false).toString('base64');
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'qxwire-cli-'));
  try {
    const big = path.join(work, 'big.b64');
    fs.writeFileSync(big, frame);
    for (const args of [['parse', '-'], ['marshal', '-', '--key', '1', '--hex'], ['parse', '-', '--json']]) {
      // The reader takes the first chunk and closes the pipe, as head does.
      const fd = fs.openSync(big, 'r');
      const r = await start(args, { stdin: fd, onStdout: (out) => out.once('data', () => out.destroy()) });
      fs.closeSync(fd);
      assert.deepEqual([r.status, r.signal, r.stderr], [0, null, ''], args.join(' '));
    }
  } finally {
    fs.rmSync(work, { recursive: true, force: true });
  }
  if (fs.existsSync('/dev/full')) {
    for (const args of [['code', 'YWJj'], ['read-token', '00004631ffffb9cf5c81e231'], ['code', '--help']]) {
      const fd = fs.openSync('/dev/full', 'w');
      const r = await start(args, { stdout: fd });
      fs.closeSync(fd);
      assert.equal(r.status, 1, args.join(' '));
      assert.match(r.stderr, /^qxwire: cannot write the output: [^\n]*(ENOSPC|No space left on device)[^\n]*\n$/, args.join(' '));
    }
  }
});

test('a version that does not convert is bad input, naming the option and the reason', () => {
  const cases = [
    [['--node', 'abc'], "--node 'abc' is not a version the module converts: invalid stoi argument"],
    [['--node='], "--node '' is not a version the module converts: invalid stoi argument"],
    [['--napi', '99999999999'], "--napi '99999999999' is not a version the module converts: stoi argument out of range"],
    [['--chrome', '1e999'], "--chrome '1e999' is not a version the module converts: stod argument out of range"],
    [['--chrome', 'x'], "--chrome 'x' is not a version the module converts: invalid stod argument"],
    // The first option that fails is the one named.
    [['--napi', 'x', '--node', 'y'], "--node 'y' is not a version the module converts: invalid stoi argument"],
  ];
  for (const [options, message] of cases) {
    const r = run(['token', ...options]);
    assert.deepEqual([r.status, r.stderr, r.stdout], [2, `qxwire: ${message}\n`, ''], options.join(' '));
  }
});

test('--check makes a CRC mismatch, a short frame or an inconsistent token a status of 3', () => {
  const good = h.marshal('YWJj', 7, true).toString('base64');
  const bad = Buffer.from('01000000000000000000000000676263', 'hex').toString('base64');
  const cases = [
    [['parse', good], 0, 0],
    [['parse', bad], 0, 3],
    [['parse', 'AQID'], 0, 3],
    [['read-token', '00004631ffffb9cf5c81e231'], 0, 0],
    [['read-token', '00004632ffffb9cc5c81e232'], 0, 3],
  ];
  for (const [args, plain, checked] of cases) {
    for (const json of [[], ['--json']]) {
      const without = run([...args, ...json]);
      const withCheck = run([...args, ...json, '--check']);
      assert.equal(without.status, plain, args.join(' '));
      assert.equal(withCheck.status, checked, `${args.join(' ')} --check`);
      // The same report either way, on standard output; nothing on standard error.
      assert.equal(withCheck.stdout, without.stdout);
      assert.equal(withCheck.stderr, '');
    }
  }
  for (const name of ['parse', 'read-token']) assert.match(ok([name, '--help']), /--check the status is 3/);
  assert.match(ok(['--help']), /3 a --check found a CRC mismatch/);
});

test('standard input: a leading byte-order mark is dropped and bytes that are not UTF-8 are refused', () => {
  assert.equal(ok(['code', '-'], { input: Buffer.from('\ufeffYWJj') }), '891568578\n');
  assert.equal(ok(['serialize', 'a', '-', 'c'], { input: Buffer.from('\ufeffb\n') }), h.serialize('a', 'b\n', 'c').toString('hex') + '\n');
  // Only a leading mark goes; one inside the text is the text's.
  assert.equal(ok(['serialize', 'a', '-', 'c'], { input: Buffer.from('b\ufeff') }), h.serialize('a', 'b\ufeff', 'c').toString('hex') + '\n');
  for (const input of [Buffer.from([0x59, 0x57, 0xff, 0x4a, 0x6a]), Buffer.from([0xc3]), Buffer.from([0xed, 0xa0, 0x80])]) {
    const r = run(['code', '-'], { input });
    assert.deepEqual([r.status, r.stderr, r.stdout], [2, 'qxwire: standard input is not UTF-8 text\n', ''], input.toString('hex'));
  }
  assert.match(ok(['--help']), /leading byte-order\s+mark is dropped/);
});

test('standard input that is a directory is refused', { skip: platformSkip({ win32: 'a directory cannot be opened as a file' }) }, async () => {
  const fd = fs.openSync(os.tmpdir(), 'r');
  const r = await start(['code', '-'], { stdin: fd });
  fs.closeSync(fd);
  assert.deepEqual([r.status, r.stderr], [2, 'qxwire: standard input is a directory, not text\n']);
});

const { constants: { MAX_STRING_LENGTH } } = require('node:buffer');
test('standard input larger than a string can hold is refused', {
  skip: MAX_STRING_LENGTH > 2 ** 30 && `this host's strings hold ${MAX_STRING_LENGTH} characters`,
}, async () => {
  // MAX_STRING_LENGTH + 4 zero bytes, written in 1 MiB pieces; the tool may
  // stop reading before the end.
  const piece = Buffer.alloc(1 << 20);
  const feed = async (stdin) => {
    stdin.on('error', () => {});
    let left = MAX_STRING_LENGTH + 4;
    while (left > 0 && !stdin.destroyed) {
      const chunk = left < piece.length ? piece.subarray(0, left) : piece;
      left -= chunk.length;
      if (!stdin.write(chunk)) {
        await new Promise((resolve) => {
          const done = () => { stdin.off('drain', done); stdin.off('close', done); resolve(); };
          stdin.on('drain', done);
          stdin.on('close', done);
        });
      }
    }
    stdin.end();
  };
  let out = '';
  const r = await start(['code', '-'], { feed, onStdout: (o) => o.on('data', (d) => { out += d; }) });
  assert.deepEqual([r.status, r.stderr, out],
    [2, `qxwire: standard input is larger than ${MAX_STRING_LENGTH} bytes, the most this host's strings hold\n`, '']);
});

test('without a build that loads, read-token and read-triple work and the rest say why in one line', () => {
  // A copy of the package's JavaScript with no build, no prebuilt binary and
  // no WebAssembly build.
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'qxwire-nobinary-'));
  const root = path.join(__dirname, '..', '..');
  try {
    for (const file of ['package.json', 'index.js', 'bin/qxwire.js', 'lib/receivers.js', 'lib/internal.js', 'lib/promises.js', 'lib/load.js']) {
      fs.mkdirSync(path.dirname(path.join(work, file)), { recursive: true });
      fs.copyFileSync(path.join(root, file), path.join(work, file));
    }
    fs.mkdirSync(path.join(work, 'node_modules'));
    // A copy, not a link: Windows (and Wine) may refuse to make one.
    fs.cpSync(path.dirname(require.resolve('node-gyp-build/package.json')), path.join(work, 'node_modules', 'node-gyp-build'), { recursive: true });
    const [command, lead] = childNode();
    // QXWIRE_PREBUILD (set by the cross-built runs) would point the loader
    // back at a binary.
    const env = { ...process.env };
    delete env.QXWIRE_PREBUILD;
    const tool = (...args) => spawnSync(command, [...lead, path.join(work, 'bin', 'qxwire.js'), ...args], { encoding: 'utf8', env });
    let r = tool('read-token', '00004631ffffb9cf5c81e231', '--json');
    assert.equal(r.status, 0, r.stderr);
    assert.deepEqual(JSON.parse(r.stdout), { random: 17969, hostKey: -2, time: 1552000000, consistent: true });
    r = tool('read-triple', '000000026263000000016100000000');
    assert.deepEqual([r.status, r.stdout], [0, 'argument 0  "a"\nargument 1  "bc"\nargument 2  ""\n'], r.stderr);
    for (const args of [['code', 'YWJj'], ['token'], ['parse', 'AQID'], ['marshal', 'YWJj', '--key', '1'], ['serialize', 'a', 'b', 'c']]) {
      r = tool(...args);
      assert.equal(r.status, 1, args.join(' '));
      assert.match(r.stderr, /^qxwire: the module could not be loaded: No build of qxwire loads here\. Native: No native build was found[^\n]* WebAssembly [^\n]*\n$/, args.join(' '));
      assert.equal(r.stdout, '');
    }
    // info reports both failures and ends with status 1.
    r = tool('info', '--json');
    assert.equal(r.status, 1, r.stderr);
    const info = JSON.parse(r.stdout);
    assert.equal(info.build, 'none');
    assert.match(info.native.reason, /^No native build was found/);
    assert.match(info.wasm.reason, /Cannot find module/);
  } finally {
    fs.rmSync(work, { recursive: true, force: true });
  }
});

const FAKETIME = (process.env.PATH || '').split(path.delimiter).map((d) => path.join(d, 'faketime')).find((f) => fs.existsSync(f));

test('token dates are the second nearest to now with the token\'s low 32 bits, past 2^32 too', {
  skip: (!FAKETIME && 'faketime is not installed') ||
    (underSanitizer && 'libfaketime cannot be preloaded beside the sanitizer runtime, which must come first in a process'),
}, () => {
  const [command, lead] = childNode();
  const at = (when, ...args) => {
    // Without '@' the fake clock stands still at that second.
    const child = spawnSync(FAKETIME, ['-f', when, command, ...lead, BIN, ...args], {
      encoding: 'utf8', env: { ...process.env, TZ: 'UTC', FAKETIME_DONT_FAKE_MONOTONIC: '1' },
    });
    assert.equal(child.status, 0, child.stderr);
    return child.stdout;
  };
  const timeLine = (out) => out.split('\n').find((l) => l.startsWith('time'));
  const token = (time) => `00000000 00000000 ${(time >>> 0).toString(16).padStart(8, '0')}`;
  const cases = [
    // Now, the field and the date shown.
    ['2026-12-24 00:00:00', 1552000000, '2019-03-07T23:06:40Z'],
    ['2026-12-24 00:00:00', 0xfffffff0, '1969-12-31T23:59:44Z'],
    // 2200-01-01 is 7258118400 = 2^32 + 2963151104: the field wrapped.
    ['2200-01-01 00:00:00', 2963151104, '2200-01-01T00:00:00Z'],
    ['2200-01-01 00:00:00', 0, '2242-03-16T12:56:32Z'],
    ['2200-01-01 00:00:00', 1552000000, '2155-04-14T05:34:56Z'],
  ];
  for (const [now, time, date] of cases) {
    assert.equal(timeLine(at(now, 'read-token', token(time))), `time        ${time} (mod 2^32; nearest to now: ${date})`, `${now} ${time}`);
  }
  assert.equal(timeLine(at('2200-01-01 00:00:00', 'token')), 'time        2963151104 (mod 2^32; nearest to now: 2200-01-01T00:00:00Z)');
});
