'use strict';
// The WebAssembly build in the place of the native binary: requiring this
// file gives what requiring qxwire.node gives, { QXHelper }. Each load of
// the file (in a new worker, or after it was dropped from require's cache)
// makes its own instance and so its own class.
module.exports = require('./instance').instantiate();
