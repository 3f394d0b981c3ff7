'use strict';
// Package entry: the native class and the JavaScript receivers of its formats.
const binding = require('./build/Release/qxwire.node');
const receivers = require('./lib');

exports.QXHelper = binding.QXHelper;
exports.readToken = receivers.readToken;
exports.readTriple = receivers.readTriple;
exports.verifyFrame = receivers.verifyFrame;
