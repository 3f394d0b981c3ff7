'use strict';
// What the pack tests share: the npm client run by this node, the
// environment of a child npm without what a surrounding `npm test` adds, and
// a clean clone of the working tree.
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { npmCommand } = require('../../tools/run');

const root = path.resolve(__dirname, '..', '..');

// npm's own entry script, so that a child npm runs on this node and its
// PATH may hold nothing but node itself.
function npmCli() {
  const [cmd, [cli]] = npmCommand();
  if (cmd !== process.execPath) throw new Error('npm-cli.js not found beside this node');
  return cli;
}

// This process's environment without npm's variables and the test runner's,
// with the given PATH.
function bareEnv(PATH) {
  const env = {};
  for (const [k, v] of Object.entries(process.env)) {
    if (!/^npm_/i.test(k) && k !== 'INIT_CWD' && !k.startsWith('NODE_TEST')) env[k] = v;
  }
  env.PATH = PATH;
  return env;
}

// A git repository at `dest` of the working tree as it stands (tracked files
// and new ones git does not ignore, with one commit), so that what is tested
// is this checkout rather than its last commit, and no build output comes
// along.
function cleanClone(dest) {
  const listed = spawnSync('git', ['ls-files', '-co', '--exclude-standard', '-z'], { cwd: root, encoding: 'utf8' });
  if (listed.status !== 0) throw new Error(`git ls-files failed: ${listed.stderr}`);
  for (const file of listed.stdout.split('\0').filter(Boolean)) {
    const from = path.join(root, file);
    if (!fs.existsSync(from)) continue;
    fs.mkdirSync(path.dirname(path.join(dest, file)), { recursive: true });
    fs.copyFileSync(from, path.join(dest, file));
  }
  for (const args of [['init', '-q'], ['add', '-A'], ['commit', '-qm', 'snapshot']]) {
    const r = spawnSync('git', ['-c', 'user.name=test', '-c', 'user.email=test@localhost', ...args], { cwd: dest, encoding: 'utf8' });
    if (r.status !== 0) throw new Error(`git ${args[0]} failed: ${r.stderr}`);
  }
  return dest;
}

module.exports = { root, npmCli, bareEnv, cleanClone };
