'use strict';
// The binding calls Node-API only through its host layer (hostcall.h and
// hostcall.cc), so that every host call raises its failures one way and the
// fault table reaches each one. The registration in addon.cc is the one
// exception: the host's register call and the WebAssembly entry.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');

const root = path.join(__dirname, '..', '..');
const mainDir = path.join(root, 'cppsrc', 'main');
const headers = path.join(path.dirname(require.resolve('emnapi/package.json', { paths: [root] })), 'include', 'node');
const HOST_LAYER = new Set(['hostcall.h', 'hostcall.cc']);
const ALLOWED = { 'addon.cc': new Set(['napi_module_register']) };

// Every function the Node-API headers declare.
function nodeApiFunctions() {
  const names = new Set();
  for (const file of ['js_native_api.h', 'node_api.h']) {
    const text = fs.readFileSync(path.join(headers, file), 'utf8');
    for (const m of text.matchAll(/NAPI_EXTERN[\s\S]*?\b((?:napi|node_api)_\w+)\s*\(/g)) names.add(m[1]);
  }
  return names;
}

// The source without its comments and string literals.
const codeOf = (text) => text.replace(/\/\/.*$/gm, '').replace(/\/\*[\s\S]*?\*\//g, '').replace(/"(?:\\.|[^"\\])*"/g, '""');

// The Node-API functions a source calls.
function calls(text, functions) {
  return [...codeOf(text).matchAll(/\b((?:napi|node_api)_\w+)\s*\(/g)].map((m) => m[1]).filter((n) => functions.has(n));
}

test('no file of the binding but the host layer calls a Node-API function', () => {
  const functions = nodeApiFunctions();
  assert.ok(functions.size > 100, `the headers declare only ${functions.size} functions`);
  const outside = {};
  for (const file of fs.readdirSync(mainDir).filter((f) => /\.(cc|h)$/.test(f))) {
    if (HOST_LAYER.has(file)) continue;
    const found = calls(fs.readFileSync(path.join(mainDir, file), 'utf8'), functions)
      .filter((name) => !(ALLOWED[file] && ALLOWED[file].has(name)));
    if (found.length) outside[file] = [...new Set(found)];
  }
  assert.deepEqual(outside, {});
  // The check sees a call where there is one.
  assert.deepEqual(calls('int f() { napi_typeof(env, v, &t); } // napi_throw(env, e)', functions), ['napi_typeof']);
  assert.ok(calls(fs.readFileSync(path.join(mainDir, 'hostcall.cc'), 'utf8'), functions).length > 30);
});
