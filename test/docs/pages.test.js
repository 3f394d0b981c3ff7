'use strict';
// The README and docs/ against the module: their examples run and print what
// they say, the tool transcripts print what they show, the format tables of
// docs/formats.md hold the bytes the module writes, the host-key table
// follows from the rule as written, the README's set-up commands are the
// ones CI runs, and every link between the pages leads somewhere.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { pages, docBlocks, writeDocExamples } = require('./doc-examples');
const { modulePath } = require('../../tools/testing');

const root = path.resolve(__dirname, '..', '..');
const formats = fs.readFileSync(path.join(root, 'docs', 'formats.md'), 'utf8');
const { QXHelper } = require(modulePath);
const { readToken } = require('../../lib/receivers');
const { firstDraw } = require('../../lib/internal');

test('every JavaScript example of the README and docs/ runs and prints what its comments say', () => {
  const runs = writeDocExamples().filter((e) => e.runs);
  assert.ok(runs.filter((e) => e.page === 'README.md').length >= 1, 'the README has no runnable example');
  assert.ok(runs.length >= 4, 'the pages have fewer runnable examples than expected');
  for (const e of runs) {
    const logs = e.source.split('\n').filter((l) => /console\.log\(/.test(l)).length;
    assert.equal(e.expected.length, logs, `${e.name}: every console.log line needs its // → output`);
    const r = spawnSync(process.execPath, [e.file], { cwd: root, encoding: 'utf8' });
    assert.equal(r.status, 0, `${e.name}:\n${r.stderr}`);
    assert.deepEqual(r.stdout.trimEnd().split('\n'), e.expected, e.name);
  }
});

test('every tool transcript prints what its page shows', () => {
  const blocks = pages().flatMap(docBlocks).filter((b) => b.lang === 'console');
  assert.ok(blocks.some((b) => b.page === 'docs/cli.md'), 'docs/cli.md shows no transcript');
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
      assert.equal(r.stdout.trimEnd(), output.join('\n'), `${block.page}: ${command}`);
      commands++;
    }
  }
  assert.ok(commands >= 4);
});

test('the README\'s Develop commands are the ones .ci/run starts with, in order', () => {
  const readme = fs.readFileSync(path.join(root, 'README.md'), 'utf8');
  const develop = readme.slice(readme.indexOf('\n## Develop\n'));
  assert.notEqual(readme.indexOf('\n## Develop\n'), -1, 'no Develop section');
  const block = develop.match(/^```sh\n([\s\S]*?)^```/m);
  assert.ok(block, 'no sh block in Develop');
  const commands = (text) => text.split('\n').map((l) => l.replace(/#.*/, '').trim()).filter(Boolean);
  const listed = commands(block[1]);
  assert.deepEqual(listed, ['npm install', 'npm test']);
  const ci = commands(fs.readFileSync(path.join(root, '.ci', 'run'), 'utf8'))
    .filter((l) => !/^(set|cd|export) /.test(l) && !l.startsWith('#!'));
  assert.deepEqual(ci.slice(0, listed.length), listed);
});

// The section of docs/formats.md under a heading, up to the next heading.
function section(heading) {
  const start = formats.indexOf(`\n${heading}\n`);
  assert.notEqual(start, -1, `no section ${heading}`);
  const rest = formats.slice(start + heading.length + 2);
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

for (const heading of ['## Frame', '## Triple']) {
  test(`the ${heading.slice(3)} table holds the bytes of the call above it`, () => {
    const text = section(heading);
    const call = text.match(/`((?:marshal|serialize)\(.*?\))`/)[1];
    // eslint-disable-next-line no-new-func
    const bytes = new Function('h', `return h.${call}`)(helper);
    checkByteTable(tableRows(text), bytes, call);
  });
}

test('the Token table holds the token the module makes at the second it names', (t) => {
  const text = section('## Token');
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

// The host key as docs/formats.md states its rule, written from the text alone,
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
  const rows = tableRows(section('## Host key'));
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

test('every link of the README, docs/, CHANGELOG and examples/ leads to a file and heading that exist', () => {
  let links = 0;
  const broken = [];
  for (const page of [...pages(), 'CHANGELOG.md', 'examples/README.md']) {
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

// The side-by-side figures of docs/performance.md are those of the run that
// bench/results.json holds: every cell of both ratio tables, and the range
// of the WebAssembly build stated beside them.
test('the performance tables hold the ratios of bench/results.json', () => {
  const page = fs.readFileSync(path.join(root, 'docs', 'performance.md'), 'utf8');
  const { cases } = JSON.parse(fs.readFileSync(path.join(root, 'bench', 'results.json'), 'utf8'));
  const fields = { 'mod/peer': 'ratioPeer', 'mod/floor': 'ratioFloor', 'wasm/native': 'ratioWasmModule', 'wasm/peer': 'ratioWasmPeer' };
  const sizes = { B: 1, KiB: 1 << 10, MiB: 1 << 20 };
  const tables = page.split(/\n(?=\| method \|)/).slice(1).map((t) => t.slice(0, t.search(/\n(?!\|)/)));
  assert.equal(tables.length, 2);
  let cells = 0;
  for (const table of tables) {
    const head = table.split('\n')[0].slice(1, -1).split('|').map((c) => c.trim());
    for (const row of tableRows(table)) {
      const method = unquote(row[0]);
      head.forEach((column, i) => {
        if (i === 0 || row[i] === '') return;
        const [count, unit, ratio] = column.split(' ');
        const size = Number(count) * sizes[unit];
        const c = cases.find((x) => x.method === method && (x.size === size || (x.size === null && size === 16)));
        assert.ok(c, `${method} ${column}: not in results.json`);
        assert.equal(row[i], c[fields[ratio]].toFixed(2), `${method} ${column}`);
        cells++;
      });
    }
  }
  assert.ok(cells >= 40);
  const wasm = cases.map((c) => c.ratioWasmModule);
  const [, low, high] = page.match(/takes ([\d.]+) to ([\d.]+) times\s+the\s+native time/);
  assert.deepEqual([low, high], [Math.min(...wasm).toFixed(2), Math.max(...wasm).toFixed(2)]);
});
