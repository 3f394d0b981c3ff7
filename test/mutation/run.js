'use strict';
// Mutation pass: plants each fault of test/mutation/mutations.js in turn,
// rebuilds (for a fault in the C++), runs the suite, and tells whether the suite caught it (killed) or not
// (survived). The source file is restored after each fault, and both builds
// are rebuilt from the restored sources at the end. Not part of CI: a full
// pass takes a few minutes per ten faults.
//
//   npm run test:mutation                  every fault
//   npm run test:mutation -- ID...         the named faults only
//   npm run test:mutation -- --check       only check that every fault still applies
//
// Run it through npm, which puts its node-gyp on the PATH.
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');

const root = path.join(__dirname, '..', '..');
const all = require('./mutations');
const args = process.argv.slice(2);
const checkOnly = args.includes('--check');
const ids = args.filter((a) => !a.startsWith('--'));
const chosen = ids.length ? all.filter((m) => ids.includes(m.id)) : all;
for (const id of ids) if (!all.some((m) => m.id === id)) throw new Error(`no planted fault named ${id}`);

const occurrences = (text, piece) => text.split(piece).length - 1;

// Every fault must apply to the sources as they stand.
const stale = chosen.filter((m) => occurrences(fs.readFileSync(path.join(root, m.file), 'utf8'), m.from) !== 1);
for (const m of stale) console.error(`stale: ${m.id}: its text does not occur exactly once in ${m.file}`);
if (checkOnly || stale.length) process.exit(stale.length ? 1 : 0);

const core = (file) => /^cppsrc\/(codec|format|token)\//.test(file);
const jobs = require('../../tools/testing').jobs();

function run(label, command, commandArgs) {
  const r = spawnSync(command, commandArgs, { cwd: root, stdio: ['ignore', 'pipe', 'pipe'], encoding: 'utf8' });
  return { label, ok: r.status === 0, output: `${r.stdout || ''}${r.stderr || ''}` };
}

// The steps for one fault, in order; the first that fails kills it. A fault
// in the JavaScript (the receivers, the tool) needs no build.
function steps(m) {
  const list = m.file.endsWith('.js') ? [] : [
    ['build', 'node-gyp', ['build', `--jobs=${jobs}`]],
    ['fault build', 'node-gyp', ['build', '--directory=test/faults', `--jobs=${jobs}`]],
  ];
  if (core(m.file)) list.push(['native tests', 'npm', ['run', '--silent', 'test:native']]);
  list.push(['JavaScript tests', process.execPath, ['--test', 'test/js/', 'test/faults/']]);
  return list;
}

// The JavaScript suite needs the test-only second add-on.
if (!fs.existsSync(path.join(root, 'test/js/fixtures/foreign/build/Release/foreign.node'))) {
  const r = run('test add-on', 'node-gyp', ['rebuild', '--directory=test/js/fixtures/foreign', `--jobs=${jobs}`]);
  if (!r.ok) throw new Error(`building the test add-on failed:\n${r.output}`);
}

let current = null;
function restore() {
  if (current) fs.writeFileSync(current.file, current.text);
  current = null;
}
process.on('SIGINT', () => { restore(); process.exit(130); });

const results = [];
for (const m of chosen) {
  const file = path.join(root, m.file);
  const text = fs.readFileSync(file, 'utf8');
  current = { file, text };
  fs.writeFileSync(file, text.replace(m.from, () => m.to));
  let verdict = 'survived';
  let by = '';
  try {
    for (const [label, command, commandArgs] of steps(m)) {
      const r = run(label, command, commandArgs);
      if (!r.ok) {
        verdict = label.includes('build') ? 'does not compile' : 'killed';
        by = label;
        break;
      }
    }
  } finally {
    restore();
  }
  results.push({ id: m.id, verdict, by });
  console.log(`${verdict.padEnd(16)} ${m.id}${by ? ` (${by})` : ''}`);
}

// Leave both builds matching the restored sources.
for (const [label, command, commandArgs] of [
  ['build', 'node-gyp', ['build', `--jobs=${jobs}`]],
  ['fault build', 'node-gyp', ['build', '--directory=test/faults', `--jobs=${jobs}`]],
]) {
  const r = run(label, command, commandArgs);
  if (!r.ok) console.error(`rebuild after the pass failed (${label}):\n${r.output}`);
}

const count = (v) => results.filter((r) => r.verdict === v).length;
console.log(`\n${results.length} planted faults: ${count('killed')} killed, ${count('survived')} survived` +
  `${count('does not compile') ? `, ${count('does not compile')} do not compile` : ''}`);
for (const r of results.filter((x) => x.verdict === 'survived')) console.log(`  survived: ${r.id}`);
process.exit(count('survived') ? 1 : 0);
