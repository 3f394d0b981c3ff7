'use strict';
// wasm/core.mjs for CommonJS: the same file, evaluated once as a function
// body with its `export` keywords taken off, so that the Node loader can
// load it synchronously on every Node it supports (require of an ES module
// came later). core.mjs imports nothing and exports only declarations
// written `export function NAME` or `export const NAME`, which this relies on.
const fs = require('node:fs');
const path = require('node:path');
const { pathToFileURL } = require('node:url');

const file = path.join(__dirname, 'core.mjs');
const names = [];
const body = fs.readFileSync(file, 'utf8').replace(/^export (function|const) ([A-Za-z_$][\w$]*)/gm, (all, kind, name) => {
  names.push(name);
  return `${kind} ${name}`;
});
// eslint-disable-next-line no-new-func
module.exports = new Function(`'use strict';\n${body}\nreturn { ${names.join(', ')} };\n//# sourceURL=${pathToFileURL(file)}`)();
