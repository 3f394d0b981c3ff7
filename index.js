'use strict';
// Package entry: the native class and the JavaScript receivers of its
// formats. node-gyp-build picks the binary: a local build in build/ when
// there is one, else the prebuilt binary for this platform and architecture
// from prebuilds/<platform>-<arch>/. The exports are assigned one by one so
// that Node can also offer them as named ESM imports.
const binding = require('node-gyp-build')(__dirname);
const receivers = require('./lib/receivers');

exports.QXHelper = binding.QXHelper;
exports.readToken = receivers.readToken;
exports.readTriple = receivers.readTriple;
exports.verifyFrame = receivers.verifyFrame;
