'use strict';
// The receivers of the module's three byte formats, as the package exports them.
const { readToken, readTriple, verifyFrame } = require('./receivers');

module.exports = { readToken, readTriple, verifyFrame };
