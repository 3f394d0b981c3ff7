'use strict';
// Prints one linker flag -Wl,--wrap=<name> per Node-API function that the
// fault layer wraps, taken from the WRAP(...) entries of layer.cc, so that
// the list of wrapped functions is kept in one place.
const fs = require('node:fs');
const path = require('node:path');

const source = fs.readFileSync(path.join(__dirname, 'layer.cc'), 'utf8');
const names = [...source.matchAll(/^WRAP\w*\((napi_\w+)/gm)].map((m) => m[1]);
if (names.length === 0) throw new Error('layer.cc wraps no function');
process.stdout.write(names.map((n) => `-Wl,--wrap=${n}`).join(' ') + '\n');
