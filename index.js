'use strict';
// Package entry: the native class and the JavaScript receivers of its
// formats. node-gyp-build picks the binary: a local build in build/ when
// there is one, else the prebuilt binary for this platform and architecture
// from prebuilds/<platform>-<arch>/. The exports are assigned one by one so
// that Node can also offer them as named ESM imports.
const binding = require('node-gyp-build')(__dirname);
const receivers = require('./lib/receivers');
const promises = require('./lib/promises').promiseForms(binding);

exports.QXHelper = binding.QXHelper;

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
