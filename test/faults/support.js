'use strict';
// Where the fault-injection build lives, and how to run one case of the
// fault table in a child process.
const path = require('node:path');
const { spawn } = require('node:child_process');
const { childNode } = require('../js/support');
const { moduleUnderTest } = require('../../tools/testing');

// The fault-injection build (test/faults/build.sh), unless
// QXWIRE_TEST_MODULE names another one.
const faultModulePath = moduleUnderTest(path.join(__dirname, 'build', 'Release', 'qxwire.node'));

// Runs child.js with the given arguments and fault setting (null for none).
// Resolves with { status, signal, stdout, stderr }.
function runChild(args, fault, { trace = false } = {}) {
  const env = { ...process.env };
  delete env.QXWIRE_FAULT;
  delete env.QXWIRE_FAULT_TRACE;
  if (fault) env.QXWIRE_FAULT = fault;
  if (trace) env.QXWIRE_FAULT_TRACE = '1';
  const [command, lead] = childNode();
  return new Promise((resolve, reject) => {
    const child = spawn(command, [...lead, path.join(__dirname, 'child.js'), ...args], {
      env, stdio: ['ignore', 'pipe', 'pipe'],
    });
    let stdout = '';
    let stderr = '';
    child.stdout.on('data', (d) => { stdout += d; });
    child.stderr.on('data', (d) => { stderr += d; });
    child.on('error', reject);
    child.on('close', (status, signal) => resolve({ status, signal, stdout, stderr }));
  });
}

// Host calls made before the scenario's mark, by function: how many calls of
// each the setup made, read from the layer's trace.
async function callsBeforeMark(scenario) {
  const run = await runChild([scenario, '--setup-only'], null, { trace: true });
  if (run.status !== 0) throw new Error(`setup of ${scenario} failed: ${run.stderr}`);
  const counts = {};
  for (const line of run.stderr.split('\n')) {
    if (line === 'qxwire-fault-mark') break;
    const m = /^qxwire-fault: (\w+) (\d+)$/.exec(line);
    if (m) counts[m[1]] = Number(m[2]);
  }
  return counts;
}

module.exports = { faultModulePath, runChild, callsBeforeMark };
