'use strict';
// Package entry: the class and the JavaScript receivers of its formats.
//
// The class comes from the native binary where one fits this platform and
// loads, and everywhere else from the WebAssembly build of the same sources,
// loaded synchronously; lib/load.js chooses and QXWIRE_BUILD=native or
// QXWIRE_BUILD=wasm forces one. `build` says which one is in use. The
// exports are assigned one by one so that Node can also offer them as named
// ESM imports.
const receivers = require('./lib/receivers');
const { promiseForms } = require('./lib/promises');
const { binding, build } = require('./lib/load').current();
const promises = promiseForms(binding);

exports.QXHelper = binding.QXHelper;
exports.build = build;

// The Promise forms of code, marshal and parse, beside the class: each reads
// its arguments at the call, as the method does, and decodes and checksums
// on the thread pool, so that a large body does not hold up the calling
// thread. What the method would throw rejects the Promise instead. They use
// no instance, so they take none.
exports.codeAsync = promises.codeAsync;
exports.marshalAsync = promises.marshalAsync;
exports.parseAsync = promises.parseAsync;
exports.readToken = receivers.readToken;
exports.readTriple = receivers.readTriple;
exports.verifyFrame = receivers.verifyFrame;
