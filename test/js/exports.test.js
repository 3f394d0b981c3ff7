'use strict';
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { modulePath } = require('./support');

// exports.QXHelper is set by an ordinary assignment, so it is a plain data
// property that the application may overwrite, redefine or delete.
test('exports.QXHelper is a writable, enumerable, configurable data property', () => {
  const addon = require(modulePath);
  const d = Object.getOwnPropertyDescriptor(addon, 'QXHelper');
  assert.deepEqual(d, { value: addon.QXHelper, writable: true, enumerable: true, configurable: true });
  assert.equal(Object.isExtensible(addon), true);
});

test('exports.QXHelper can be replaced and deleted', () => {
  const addon = require(modulePath);
  const original = addon.QXHelper;
  try {
    addon.QXHelper = null; // throws in strict mode if read-only
    assert.equal(addon.QXHelper, null);
    assert.equal(delete addon.QXHelper, true);
    assert.equal('QXHelper' in addon, false);
  } finally {
    addon.QXHelper = original;
  }
  assert.equal(addon.QXHelper, original);
});
