'use strict';
// Package entry. node-gyp-build picks the binary: a local build in build/
// when there is one, else the prebuilt binary for this platform and
// architecture from prebuilds/<platform>-<arch>/. The exports are assigned one
// by one so that Node can also offer them as named ESM imports.
const binding = require('node-gyp-build')(__dirname);

exports.QXHelper = binding.QXHelper;
// The receivers of lib/ (readToken, readTriple, verifyFrame) are exported here.
