'use strict';
// The README against the module: its examples run and print what they say,
// the tool transcript prints what it shows, the format tables hold the bytes
// the module writes, the host-key table follows from the rule as written,
// and every link between the pages leads somewhere.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { writeReadmeExamples, readmeBlocks } = require('./readme-examples');
const { modulePath } = require('../../tools/testing');

const root = path.resolve(__dirname, '..', '..');
const readme = fs.readFileSync(path.join(root, 'README.md'), 'utf8');
const { QXHelper } = require(modulePath);
const { readToken } = require('../../lib/receivers');
const { firstDraw } = require('../../lib/internal');

test('every JavaScript example of the README runs and prints what its comments say', () => {
  const runs = writeReadmeExamples().filter((e) => e.runs);
  assert.ok(runs.length >= 2, 'the README has fewer runnable examples than expected');
  for (const e of runs) {
    const logs = e.source.split('\n').filter((l) => /console\.log\(/.test(l)).length;
    assert.equal(e.expected.length, logs, `${e.name}: every console.log line needs its // → output`);
    const r = spawnSync(process.execPath, [e.file], { cwd: root, encoding: 'utf8' });
    assert.equal(r.status, 0, `${e.name}:\n${r.stderr}`);
    assert.deepEqual(r.stdout.trimEnd().split('\n'), e.expected, e.name);
  }
});

test('the tool transcript prints what the README shows', () => {
  const blocks = readmeBlocks().filter((b) => b.lang === 'console');
  assert.ok(blocks.length > 0);
  const tool = path.join(root, 'bin', 'qxwire.js');
  let commands = 0;
  for (const block of blocks) {
    // "$ command" lines, each followed by what it prints.
    const steps = [];
    for (const line of block.source.trimEnd().split('\n')) {
      if (line.startsWith('$ ')) steps.push({ command: line.slice(2), output: [] });
      else steps[steps.length - 1].output.push(line);
    }
    for (const { command, output } of steps) {
      const script = `qxwire() { "${process.execPath}" "${tool}" "$@"; }\n${command} 2>&1`;
      const r = spawnSync('sh', ['-c', script], { cwd: root, encoding: 'utf8', env: { ...process.env, TZ: 'UTC' } });
      assert.equal(r.stdout.trimEnd(), output.join('\n'), command);
      commands++;
    }
  }
  assert.ok(commands >= 3);
});

// The section of the README under a heading, up to the next heading.
function section(heading) {
  const start = readme.indexOf(`\n${heading}\n`);
  assert.notEqual(start, -1, `no section ${heading}`);
  const rest = readme.slice(start + heading.length + 2);
  const end = rest.search(/\n#{1,3} /);
  return end === -1 ? rest : rest.slice(0, end);
}

// The rows of the first table in a piece of Markdown, as arrays of cells.
function tableRows(text) {
  const lines = text.split('\n').filter((l) => l.startsWith('|'));
  assert.ok(lines.length > 2, 'no table');
  return lines.slice(2).map((l) => l.slice(1, -1).split('|').map((c) => c.trim()));
}

const unquote = (cell) => cell.replace(/`/g, '');
const exampleHex = (cell) => (cell === '(none)' ? '' : unquote(cell).replace(/ /g, ''));

// Checks a byte table: the examples joined give `bytes`, and each offset
// (a number or a sum of widths such as `8 + L1 + L0`) is where its field
// starts, the named widths taken from the example.
function checkByteTable(rows, bytes, label) {
  const widths = {};
  let offset = 0;
  for (const [offsetCell, widthCell, field, example] of rows) {
    const hex = exampleHex(example);
    if (!/^\d+$/.test(widthCell)) widths[widthCell] = hex.length / 2;
    else assert.equal(hex.length / 2, Number(widthCell), `${label}: width of ${field}`);
    const at = offsetCell.split('+').map((t) => t.trim()).reduce((sum, t) => sum + (/^\d+$/.test(t) ? Number(t) : widths[t]), 0);
    assert.equal(at, offset, `${label}: offset of ${field}`);
    offset += hex.length / 2;
  }
  assert.equal(rows.map((r) => exampleHex(r[3])).join(''), bytes.toString('hex'), label);
}

const helper = new QXHelper({ versions: { node: '20.20.2', chrome: '120.0.6099.56', napi: '9' } });

for (const heading of ['### Frame', '### Triple']) {
  test(`the ${heading.slice(4)} table holds the bytes of the call above it`, () => {
    const text = section(heading);
    const call = text.match(/`((?:marshal|serialize)\(.*?\))`/)[1];
    // eslint-disable-next-line no-new-func
    const bytes = new Function('h', `return h.${call}`)(helper);
    checkByteTable(tableRows(text), bytes, call);
  });
}

test('the Token table holds the token the module makes at the second it names', (t) => {
  const text = section('### Token');
  const seconds = Number(text.match(/made at (\d+) s/)[1]);
  const [, node, chrome, napi] = text.match(/versions ([\d.]+), ([\d.]+), (\d+)/);
  const hostKey = Number(text.match(/host key is (-?\d+)/)[1]);
  const keyHex = text.match(/host key is -?\d+ \(`([0-9a-f ]+)`/)[1].replace(/ /g, '');
  assert.equal((hostKey >>> 0).toString(16).padStart(8, '0'), keyHex);
  assert.equal(readToken(new QXHelper({ versions: { node, chrome, napi } }).token()).hostKey, hostKey);

  // The generator as the text gives it, from the seed to r, against the
  // module's generator model (which the token tests hold to the module) over
  // many seeds, and against the example.
  const [, mul, add] = text.match(/\(s × (\d+) \+ (\d+)\) mod 2\^32/);
  const stated = (s) => ((Math.imul(s, Number(mul)) + Number(add)) >>> 16) & 0x7fff;
  for (let i = 0; i < 1 << 20; i++) {
    const s = Math.imul(i, 40961) >>> 0;
    if (stated(s) !== firstDraw(s)) assert.fail(`seed ${s}: ${stated(s)} by the text, ${firstDraw(s)} by the module`);
  }
  const rows = tableRows(text);
  assert.equal(stated(seconds >>> 0), parseInt(exampleHex(rows[0][3]), 16), 'r from the stated generator');

  const faketime = ['/usr/bin/faketime', '/usr/local/bin/faketime'].find((f) => fs.existsSync(f));
  if (!faketime || process.platform !== 'linux') return t.skip('faketime (libfaketime) is not installed');
  const at = new Date(seconds * 1000).toISOString().replace('T', ' ').replace('.000Z', '');
  const source = `const { QXHelper } = require(${JSON.stringify(modulePath)});
    process.stdout.write(new QXHelper({ versions: { node: '${node}', chrome: '${chrome}', napi: '${napi}' } }).token().toString('hex'));`;
  const r = spawnSync(faketime, ['-f', `@${at}`, process.execPath, '-e', source],
    { encoding: 'utf8', env: { ...process.env, TZ: 'UTC', FAKETIME_DONT_FAKE_MONOTONIC: '1' } });
  assert.equal(r.status, 0, r.stderr);
  checkByteTable(rows, Buffer.from(r.stdout, 'hex'), 'token');
});

// The host key as the README's rule states it, written from the text alone,
// as a peer in another language would; each row's middle columns too.
function peerHostKey(node, chrome, napi) {
  const digits = (s) => s.replace(/\./g, '');
  const integer = (s) => {
    const m = digits(s).match(/^[ \t\n\v\f\r]*([+-]?\d+)/);
    if (!m) throw new Error('invalid stoi argument');
    const n = Number(m[1]);
    if (n < -2147483648 || n > 2147483647) throw new Error('stoi argument out of range');
    return n;
  };
  const chromeNumber = Number(digits(chrome).match(/^[ \t\n\v\f\r]*([+-]?\d+(?:[eE][+-]?\d+)?)/)[1]);
  const truncated = Math.trunc(chromeNumber);
  const chromeTerm = truncated >= -2147483648 && truncated <= 2147483647 ? truncated : -2147483648;
  const sum = (integer(napi) + integer(node) + chromeTerm) | 0;
  return { nodeNumber: integer(node), chromeTerm, napiNumber: integer(napi), hostKey: -(sum % 2147483647) || 0 };
}

test('every row of the host-key table follows from the rule and is the key the module makes', () => {
  const rows = tableRows(section('### Host key'));
  assert.ok(rows.length >= 4);
  for (const [node, chrome, napi, nodeNumber, chromeTerm, napiNumber, hostKey] of rows) {
    const label = `${node} ${chrome} ${napi}`;
    assert.deepEqual(peerHostKey(node, chrome, napi), {
      nodeNumber: Number(nodeNumber), chromeTerm: Number(chromeTerm), napiNumber: Number(napiNumber), hostKey: Number(hostKey),
    }, label);
    assert.equal(readToken(new QXHelper({ versions: { node, chrome, napi } }).token()).hostKey, Number(hostKey), label);
  }
});

// GitHub's anchor of a heading: lower case, punctuation dropped, spaces to -.
const slug = (heading) => heading.toLowerCase().replace(/[^\p{L}\p{N} _-]/gu, '').replace(/ /g, '-');

function anchors(file) {
  const text = fs.readFileSync(file, 'utf8').replace(/^```[\s\S]*?^```/gm, '');
  return new Set([...text.matchAll(/^#{1,6} (.+)$/gm)].map((m) => slug(m[1].trim())));
}

test('every link of the README and docs/ leads to a file and heading that exist', () => {
  const pages = ['README.md', 'CHANGELOG.md', 'examples/README.md', ...fs.readdirSync(path.join(root, 'docs'))
    .filter((f) => f.endsWith('.md')).map((f) => `docs/${f}`)];
  let links = 0;
  const broken = [];
  for (const page of pages) {
    const file = path.join(root, page);
    const text = fs.readFileSync(file, 'utf8').replace(/^```[\s\S]*?^```/gm, '');
    for (const [, target] of text.matchAll(/\]\(([^)\s]+)\)/g)) {
      if (/^[a-z]+:/.test(target)) continue;
      links++;
      const [where, anchor] = target.split('#');
      const dest = where ? path.resolve(path.dirname(file), where) : file;
      if (!fs.existsSync(dest)) broken.push(`${page}: ${target} (no such file)`);
      else if (anchor && !anchors(dest).has(anchor)) broken.push(`${page}: ${target} (no such heading)`);
    }
  }
  assert.ok(links > 10, `only ${links} links found`);
  assert.deepEqual(broken, []);
});
