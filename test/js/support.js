'use strict';
// Shared fixtures of the JavaScript tests: where the built module lives and a
// process-like object shaped like an Electron process.
const path = require('node:path');

const modulePath = path.join(__dirname, '..', '..', 'build', 'Release', 'qxwire.node');

function processLike(versions = {}) {
  return { versions: { node: '20.20.2', chrome: '120.0.6099.56', napi: '9', ...versions } };
}

// The host key carried by a token: bytes 4-7 XOR bytes 0-3, read as signed.
function hostKeyOf(token) {
  return token.readUInt32BE(4) ^ token.readUInt32BE(0);
}

module.exports = { modulePath, processLike, hostKeyOf };
