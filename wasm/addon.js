'use strict';
// The WebAssembly build in the place of the native binary: requiring this
// file gives what requiring qxwire.node gives, { QXHelper } with the Promise
// forms beside it (not enumerable, as the binary's). Each load of the file
// (in a new worker, or after it was dropped from require's cache) makes its
// own instance and so its own class. The Promise forms run long texts on a
// worker of their own (lib/offthread.js), as the binary's run on the pool.
const binding = require('./instance').instantiate();
const forms = require('../lib/offthread').offThreadForms(binding);

for (const [name, value] of Object.entries(forms)) {
  Object.defineProperty(binding, name, { value, writable: false, enumerable: false, configurable: true });
}
module.exports = binding;
