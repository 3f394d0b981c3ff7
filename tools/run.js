'use strict';
// Starting other programs, for the build tools, the test runners and the
// benchmarks: the npm client, one command run to completion with its output
// collected, and a pool that runs many commands a few at a time.
const fs = require('node:fs');
const path = require('node:path');
const { spawn, spawnSync } = require('node:child_process');

// A file of the npm installed beside this node (Node's own layout puts it in
// ../lib/node_modules/npm next to bin/node).
const besideNode = (...parts) => path.join(path.dirname(process.execPath), '..', 'lib', 'node_modules', 'npm', ...parts);

// The npm client as [command, leadingArgs]: the one running this script when
// npm started it (npm_execpath), else the npm-cli.js installed beside this
// node, else `npm` from the PATH. The first two run on this node, so they
// work with a PATH that holds nothing else.
function npmCommand() {
  const candidates = [process.env.npm_execpath, besideNode('bin', 'npm-cli.js')];
  const cli = candidates.find((file) => file && /npm-cli\.js$/.test(file) && fs.existsSync(file));
  return cli ? [process.execPath, [cli]] : ['npm', []];
}

// node-gyp as [command, leadingArgs]: the one npm runs scripts with
// (npm_config_node_gyp), else the one npm carries, else `node-gyp` from the PATH.
function nodeGypCommand() {
  const candidates = [process.env.npm_config_node_gyp, besideNode('node_modules', 'node-gyp', 'bin', 'node-gyp.js')];
  const cli = candidates.find((file) => file && fs.existsSync(file));
  return cli ? [process.execPath, [cli]] : ['node-gyp', []];
}

// Runs a command to completion and returns its standard output; throws with
// both outputs when it cannot start or exits with anything but 0. Options go
// to spawnSync (encoding utf8 and a 64 MiB buffer unless given).
function run(cmd, args, opts = {}) {
  const r = spawnSync(cmd, args, { encoding: 'utf8', maxBuffer: 64 << 20, ...opts });
  if (r.error) throw new Error(`${cmd}: ${r.error.message}`);
  if (r.status !== 0) {
    throw new Error(`${cmd} ${args.join(' ')} exited with ${r.status ?? r.signal}\n${r.stdout || ''}${r.stderr || ''}`);
  }
  return r.stdout;
}

// Runs one command with its two outputs collected into one text, in the
// order they came. Resolves to { code, signal, out, error }, never rejects.
function collect(cmd, args, opts = {}) {
  return new Promise((resolve) => {
    const child = spawn(cmd, args, { ...opts, stdio: ['ignore', 'pipe', 'pipe'] });
    let out = '';
    child.stdout.on('data', (d) => { out += d; });
    child.stderr.on('data', (d) => { out += d; });
    child.on('error', (error) => resolve({ code: null, signal: null, out, error }));
    child.on('close', (code, signal) => resolve({ code, signal, out, error: null }));
  });
}

// Runs commands ([cmd, args, opts] triples) with at most `jobs` at once,
// each with its output collected. What a successful command printed is
// passed on to standard error; the failures are thrown together once all
// have ended.
async function runAll(commands, jobs) {
  let next = 0;
  const failures = [];
  async function worker() {
    while (next < commands.length) {
      const [cmd, args, opts] = commands[next++];
      const r = await collect(cmd, args, opts);
      if (r.error) failures.push(`${cmd}: ${r.error.message}`);
      else if (r.code !== 0) failures.push(`${cmd} ${args.join(' ')} exited with ${r.code ?? r.signal}\n${r.out}`);
      else if (r.out.trim()) process.stderr.write(r.out);
    }
  }
  await Promise.all(Array.from({ length: Math.min(jobs, commands.length) }, worker));
  if (failures.length) throw new Error(failures.join('\n'));
}

module.exports = { npmCommand, nodeGypCommand, run, collect, runAll };
