'use strict';
// The fault table: each case runs one scenario of child.js in a process of
// its own with one host call (or a few) made to fail by the fault layer, and
// checks what reaches JavaScript and that the module goes on working.
//
// A fault is written relative to the scenario's action: ['napi_typeof', 2]
// is the action's second napi_typeof. The calls its setup made before are
// read from the layer's trace and added, since the layer counts per process.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const { faultModulePath, runChild, callsBeforeMark } = require('./support');

const skip = process.platform !== 'linux'
  ? 'the fault-injection build needs GNU ld on Linux'
  : !fs.existsSync(faultModulePath) && `no fault-injection build at ${faultModulePath} (npm run build:faults)`;

// What the action ends with. LAYER stands for the layer's own message for
// the (last) injected call: the host's message passed on unchanged.
const LAYER = Symbol('the fault layer message');
// What child.js's long Promise-form scenarios give without a fault.
const LONG_CRC = 1543500561;
const LONG_FRAME_SHAPE = 'frame of 6291470 bytes, 0x01, key 7, flag g';
// layerOf(name) stands for the layer's message for the case's fault of that
// function, where a later fault is not the one that reaches JavaScript.
const layerSymbols = new Map();
const layerOf = (name) => {
  if (!layerSymbols.has(name)) layerSymbols.set(name, Symbol(name));
  return layerSymbols.get(name);
};
const error = (message) => ({ threw: { cls: 'Error', message } });
const typeError = (message) => ({ threw: { cls: 'TypeError', message } });
const returned = (value) => ({ returned: value });
const fatal = (location, fn) => ({ fatal: { location, fn } });
// A handle scope whose close failed stays open, and the host checks on
// return from the module that every scope opened was closed: it stops the
// process with that check, which the module cannot prevent.
const scopeLeftOpen = { hostCheck: 'Assertion failed: (open_handle_scopes) == (open_handle_scopes_before)' };

// [label, scenario, faults ([name, nth in the action, status?, 'nomessage'?]...), outcome, extra]
// 'nomessage': the failure's error record carries the status but no message.
// extra.noneAfter: host functions the action must not call after the fault.
// extra.someAfter: host functions the action must call after the fault.
const CASES = [
  // Registration (require of the module). Every later step refuses to run
  // with the exception pending, and require throws it.
  ['register: handle scope', 'require', [['napi_open_handle_scope', 1]], error(LAYER)],
  ['register: define class', 'require', [['napi_define_class', 1]], error(LAYER)],
  ['register: constructor reference', 'require', [['napi_create_reference', 1]], error(LAYER)],
  // With nowhere to keep it, the constructor reference is released at once.
  ['register: read instance data', 'require', [['napi_get_instance_data', 1]], error(LAYER),
    { someAfter: ['napi_delete_reference'] }],
  ['register: store instance data', 'require', [['napi_set_instance_data', 1]], error(LAYER),
    { someAfter: ['napi_delete_reference'] }],
  ['register: set exports.QXHelper', 'require', [['napi_set_named_property', 1]], error(LAYER)],
  ['register: define the Promise forms', 'require', [['napi_define_properties', 1]], error(LAYER)],
  // String.prototype.slice, kept for the Promise forms; the forms are
  // defined all the same.
  ['register: global object', 'require', [['napi_get_global', 1]], error(LAYER),
    { noneAfter: ['napi_get_named_property'], someAfter: ['napi_define_properties'] }],
  ['register: String', 'require', [['napi_get_named_property', 1]], error(LAYER), { noneAfter: ['napi_get_named_property'] }],
  ['register: String.prototype', 'require', [['napi_get_named_property', 2]], error(LAYER)],
  ['register: String.prototype.slice', 'require', [['napi_get_named_property', 3]], error(LAYER),
    { noneAfter: ['napi_create_reference'] }],
  ['register: reference to slice', 'require', [['napi_create_reference', 2]], error(LAYER),
    { someAfter: ['napi_define_properties'] }],
  ['register: close handle scope', 'require', [['napi_close_handle_scope', 1]], scopeLeftOpen],
  ['register: set exports.QXHelper, object expected', 'require',
    [['napi_set_named_property', 1, 'napi_object_expected']], typeError(LAYER)],

  // Constructor entry and construction.
  ['new: new.target unknown, nothing raised, object left unbound', 'new', [['napi_get_new_target', 1]],
    { returned: { instance: true }, methodOfResult: { cls: 'Error', message: 'Invalid argument' } }],
  ['new: callback info', 'new', [['napi_get_cb_info', 1]], error(LAYER)],
  ['new: bind instance', 'new', [['napi_wrap', 1]], error(LAYER), { noneAfter: ['napi_get_value_string_utf8'] }],
  ['new: bind fails, then a read fails with its own status and replaces it', 'new',
    [['napi_wrap', 1], ['napi_get_named_property', 1, 'napi_object_expected']], typeError(LAYER)],
  ['new: mark the instance as this class\'s', 'new', [['napi_type_tag_object', 1]], error(LAYER),
    { noneAfter: ['napi_get_value_string_utf8'] }],
  // The mark's failure cannot be thrown (refused as pending, with nothing
  // pending), so the object is made bound but unmarked: its methods refuse it.
  ['new: instance left unmarked: its methods refuse it as another\'s object', 'new',
    [['napi_type_tag_object', 1], ['napi_throw', 1, 'napi_pending_exception']],
    { returned: { instance: true }, methodOfResult: { cls: 'TypeError', message: 'Illegal invocation' } }],
  ['new: instance left unmarked, and the refusal cannot be thrown', 'new',
    [['napi_type_tag_object', 1], ['napi_throw', 1, 'napi_pending_exception'], ['napi_throw_type_error', 1]],
    { returned: { instance: true }, methodOfResult: { cls: 'Error', message: LAYER } }],
  ['new: handle scope', 'new', [['napi_open_handle_scope', 1]], error(LAYER)],
  ['new: read versions', 'new', [['napi_get_named_property', 1]], error(LAYER), { noneAfter: ['napi_get_value_string_utf8'] }],
  ['new: read node', 'new', [['napi_get_named_property', 2]], error(LAYER)],
  ['new: read chrome', 'new', [['napi_get_named_property', 3]], error(LAYER)],
  ['new: read napi', 'new', [['napi_get_named_property', 4]], error(LAYER)],
  ['new: node length', 'new', [['napi_get_value_string_utf8', 1, 'napi_string_expected']], typeError(LAYER),
    { noneAfter: ['napi_get_named_property'] }],
  ['new: node bytes', 'new', [['napi_get_value_string_utf8', 2]], error(LAYER), { noneAfter: ['napi_get_named_property'] }],
  ['new: chrome length', 'new', [['napi_get_value_string_utf8', 3]], error(LAYER)],
  ['new: chrome bytes', 'new', [['napi_get_value_string_utf8', 4]], error(LAYER)],
  ['new: napi length', 'new', [['napi_get_value_string_utf8', 5]], error(LAYER)],
  ['new: napi bytes', 'new', [['napi_get_value_string_utf8', 6]], error(LAYER)],
  ['new: close handle scope', 'new', [['napi_close_handle_scope', 1]], scopeLeftOpen],
  ['new: pending check of the class machinery fails, object kept', 'new', [['napi_is_exception_pending', 1]],
    { returned: { instance: true }, methodOfResult: { primitive: 891568578 } }],
  ['new: bind and its throw both refused as when stopping: object left unbound', 'new',
    [['napi_wrap', 1, 'napi_pending_exception'], ['napi_throw', 1, 'napi_pending_exception']],
    { returned: { instance: true }, methodOfResult: { cls: 'Error', message: 'Invalid argument' } }],
  ['new: binding refused as when stopping, then the record of the unbound instance cannot be read', 'new',
    [['napi_wrap', 1, 'napi_pending_exception'], ['napi_throw', 1, 'napi_pending_exception'], ['napi_get_instance_data', 1]],
    error(LAYER)],
  ['new: binding refused as when stopping, then the pending check before keeping the instance fails', 'new',
    [['napi_wrap', 1, 'napi_pending_exception'], ['napi_throw', 1, 'napi_pending_exception'], ['napi_is_exception_pending', 3]],
    { returned: { instance: true }, methodOfResult: { cls: 'Error', message: 'Invalid argument' } }],
  ['new: conversion failure cannot be thrown', 'newBadNode', [['napi_throw_error', 1]], error(LAYER)],
  ['new: conversion failure, no fault', 'newBadNode', [], error('invalid stoi argument')],
  // A construction that fails: the class machinery takes the exception,
  // unbinds and deletes the instance, and throws the exception again.
  ['new fails: its reference to the exception cannot be made, the exception goes through', 'newBadNode',
    [['napi_create_reference', 1]], error('invalid stoi argument')],
  ['new fails: release of the binding reference refused', 'newBadNode', [['napi_delete_reference', 1]], error('invalid stoi argument')],
  ['new fails: the rethrow refused as pending: nothing thrown, object left unbound', 'newBadNode',
    [['napi_throw', 1, 'napi_pending_exception']],
    { returned: { instance: true }, methodOfResult: { cls: 'Error', message: 'Invalid argument' } }],
  ['new fails: the rethrow refused with another status', 'newBadNode', [['napi_throw', 1]],
    fatal('Error::ThrowAsJavaScriptException', 'napi_throw')],
  ['new fails: handle scope of the rethrow', 'newBadNode', [['napi_open_handle_scope', 2]],
    fatal('Error::ThrowAsJavaScriptException', 'napi_throw')],
  ['new fails: the rethrow cannot read its reference to the exception', 'newBadNode',
    [['napi_get_reference_value', 2]], error(LAYER)],
  ['new fails: the rethrow cannot tell the type of the exception', 'newBadNode', [['napi_typeof', 1]], error(LAYER)],
  ['new fails: the rethrow cannot make the name it looks for', 'newBadNode', [['napi_create_string_utf8', 1]], error(LAYER)],
  ['new fails: the rethrow cannot look for a wrapped value, the exception goes through', 'newBadNode',
    [['napi_has_property', 1]], error('invalid stoi argument')],
  ['new fails: the pending check of the rethrow fails, the exception goes through', 'newBadNode',
    [['napi_is_exception_pending', 2]], error('invalid stoi argument')],
  // The class machinery then throws an empty Error that has no environment,
  // whose own error report cannot be read.
  ['new fails: the exception cannot be taken', 'newBadNode', [['napi_get_and_clear_last_exception', 1]],
    fatal('Error::New', 'napi_get_last_error_info')],
  ['new: string read of a number, no fault', 'newNodeNotString', [], typeError('A string was expected')],
  ['new: getter exception, no fault', 'newGetterThrows', [], { threw: { cls: 'RangeError', message: 'thrown by the test', mine: true } }],
  ['new: getter exception, its rethrow refused with another status', 'newGetterThrows', [['napi_throw', 1]], error(LAYER)],
  ['new: getter exception, its rethrow refused as pending: nothing left to throw', 'newGetterThrows',
    [['napi_throw', 1, 'napi_pending_exception']], { returned: { instance: true }, methodOfResult: { primitive: 891568578 } }],
  ['new: without new, no fault', 'newWithoutNew', [], typeError("Class constructors cannot be invoked without 'new'")],
  ['new: without new, the TypeError cannot be thrown', 'newWithoutNew', [['napi_throw_type_error', 1]], error(LAYER)],
  ['new: without new, callback info', 'newWithoutNew', [['napi_get_cb_info', 1]], error(LAYER)],

  // Method entry.
  ['entry: callback info', 'code', [['napi_get_cb_info', 1]], error(LAYER), { noneAfter: ['napi_create_double'] }],
  ['entry: unwrap', 'code', [['napi_unwrap', 1]], error(LAYER), { noneAfter: ['napi_get_value_string_utf8'] }],
  ['entry: check the mark of the receiver', 'code', [['napi_check_object_type_tag', 1]], error(LAYER),
    { noneAfter: ['napi_get_value_string_utf8'] }],

  // serialize
  ['serialize: type query of a', 'serialize', [['napi_typeof', 1]], error(LAYER), { noneAfter: ['napi_typeof', 'napi_create_buffer_copy'] }],
  ['serialize: type query of b', 'serialize', [['napi_typeof', 2]], error(LAYER)],
  ['serialize: type query of c', 'serialize', [['napi_typeof', 3, 'napi_invalid_arg']], error(LAYER)],
  ['serialize: type query fails where "Wrong arguments" was due', 'serializeWrongType', [['napi_typeof', 2]], error(LAYER)],
  ['serialize: "Wrong arguments", no fault', 'serializeWrongType', [], typeError('Wrong arguments')],
  // The three UTF-16 lengths come first, then each string's bytes.
  ['serialize: UTF-16 length of a: no bytes of a read', 'serialize', [['napi_get_value_string_latin1', 1]], error(LAYER),
    { someAfter: ['napi_get_value_string_utf8', 'napi_create_buffer_copy'] }],
  ['serialize: UTF-16 length of b', 'serialize', [['napi_get_value_string_latin1', 2]], error(LAYER)],
  ['serialize: UTF-16 length of c', 'serialize', [['napi_get_value_string_latin1', 3, 'napi_string_expected']], typeError(LAYER)],
  ['serialize: string bytes of a', 'serialize', [['napi_get_value_string_utf8', 1]], error(LAYER)],
  ['serialize: string bytes of b', 'serialize', [['napi_get_value_string_utf8', 2]], error(LAYER)],
  ['serialize: string bytes of c', 'serialize', [['napi_get_value_string_utf8', 3]], error(LAYER)],
  // A string outside ASCII: a first write at its UTF-16 length shows it.
  // When what it shows goes no further than U+00FF, the three strings'
  // UTF-16 units are read, in order, and encoded into the triple.
  ['serialize: first write of a wide a', 'serializeWide', [['napi_get_value_string_utf8', 1]], error(LAYER),
    { noneAfter: ['napi_get_value_string_latin1'] }],
  ['serialize: units of a wide a', 'serializeWide', [['napi_get_value_string_utf16', 1]], error(LAYER),
    { noneAfter: ['napi_get_value_string_utf8'], someAfter: ['napi_get_value_string_utf16', 'napi_create_buffer_copy'] }],
  ['serialize: units of b after a wide a', 'serializeWide', [['napi_get_value_string_utf16', 2]], error(LAYER)],
  ['serialize: units of c after a wide a', 'serializeWide', [['napi_get_value_string_utf16', 3, 'napi_string_expected']],
    typeError(LAYER), { someAfter: ['napi_create_buffer_copy'] }],
  // Beyond U+00FF each string is written again into room of three bytes a
  // unit, which gives its UTF-8 length, and the triple is assembled from them.
  // A first write that fails shows nothing: the units are read.
  ['serialize: first write of a wide a beyond U+00FF fails', 'serializeWideBeyond', [['napi_get_value_string_utf8', 1]],
    error(LAYER), { someAfter: ['napi_get_value_string_utf16'] }],
  ['serialize: wide a beyond U+00FF written again', 'serializeWideBeyond', [['napi_get_value_string_utf8', 2]], error(LAYER)],
  ['serialize: b after a wide a beyond U+00FF', 'serializeWideBeyond', [['napi_get_value_string_utf8', 3]], error(LAYER)],
  ['serialize: c after a wide a beyond U+00FF', 'serializeWideBeyond',
    [['napi_get_value_string_utf8', 4, 'napi_string_expected']], typeError(LAYER), { someAfter: ['napi_create_buffer_copy'] }],
  ['serialize: result Buffer of wide strings beyond U+00FF', 'serializeWideBeyond', [['napi_create_buffer_copy', 1]],
    error(LAYER)],
  // A long first string is first tried on its first bytes, before anything
  // is made: one outside ASCII goes to the reads of the units at once.
  ['serialize long wide a: first bytes of a', 'serializeLongWideA', [['napi_get_value_string_utf8', 1]], error(LAYER),
    { noneAfter: ['napi_create_buffer_copy'], someAfter: ['napi_create_buffer'] }],
  ['serialize long wide a: units of a', 'serializeLongWideA', [['napi_get_value_string_utf16', 1]], error(LAYER),
    { noneAfter: ['napi_get_value_string_utf8'] }],
  ['serialize long wide a: units of c', 'serializeLongWideA', [['napi_get_value_string_utf16', 3]], error(LAYER),
    { someAfter: ['napi_create_buffer'] }],
  ['serialize long wide a: the triple\'s Buffer', 'serializeLongWideA', [['napi_create_buffer', 1]], error(LAYER),
    { noneAfter: ['napi_get_value_string_utf8', 'napi_get_value_string_utf16', 'napi_create_buffer_copy'] }],
  // A long triple of ASCII strings is written straight into its Buffer; one
  // outside ASCII, or a failed read, makes it a Buffer of the exact triple.
  ['serialize long: result Buffer, made before the writes', 'serializeLong', [['napi_create_buffer', 1]], error(LAYER),
    { noneAfter: ['napi_get_value_string_utf8', 'napi_create_buffer_copy'] }],
  ['serialize long: UTF-16 length of c', 'serializeLong', [['napi_get_value_string_latin1', 3]], error(LAYER)],
  ['serialize long: first bytes of a', 'serializeLong', [['napi_get_value_string_utf8', 1]], error(LAYER),
    { someAfter: ['napi_get_value_string_utf16', 'napi_create_buffer'] }],
  ['serialize long: write of a', 'serializeLong', [['napi_get_value_string_utf8', 2]], error(LAYER),
    { someAfter: ['napi_get_value_string_utf16', 'napi_create_buffer'] }],
  ['serialize long: write of c', 'serializeLong', [['napi_get_value_string_utf8', 4, 'napi_string_expected']],
    typeError(LAYER)],
  ['serialize long: no copy when all are ASCII', 'serializeLong', [['napi_create_buffer_copy', 1]],
    { returned: { buffer: `00000002626300000258${'61'.repeat(600)}00000258${'64'.repeat(600)}` } }],
  ['serialize long, wide b: units of b', 'serializeLongWide', [['napi_get_value_string_utf16', 2]], error(LAYER)],
  ['serialize long, wide b: units of c after it', 'serializeLongWide', [['napi_get_value_string_utf16', 3]], error(LAYER)],
  ['serialize long, wide b: Buffer of the exact triple', 'serializeLongWide', [['napi_create_buffer', 2]], error(LAYER),
    { noneAfter: ['napi_get_value_string_utf16', 'napi_create_buffer_copy'] }],
  ['serialize: result Buffer of wide strings', 'serializeWide', [['napi_create_buffer_copy', 1]], error(LAYER)],
  ['serialize: result Buffer', 'serialize', [['napi_create_buffer_copy', 1]], error(LAYER)],
  ['serialize: too few arguments, no fault', 'serializeTooFew', [], typeError('Wrong number of arguments')],
  ['serialize: "Wrong number of arguments" cannot be thrown', 'serializeTooFew', [['napi_throw_type_error', 1]], error(LAYER)],
  ['serialize: null after the own TypeError, generic failure keeps the TypeError', 'serializeTooFew',
    [['napi_get_null', 1]], typeError('Wrong number of arguments')],
  ['serialize: null after the own TypeError, own status replaces it', 'serializeTooFew',
    [['napi_get_null', 1, 'napi_invalid_arg']], error(LAYER)],

  // token
  ['token: result Buffer', 'token', [['napi_create_buffer_copy', 1]], error(LAYER)],

  // baseKey
  ['baseKey: result number', 'baseKey', [['napi_create_double', 1]], error(LAYER)],
  ['baseKey: too few arguments, no fault', 'baseKeyTooFew', [], typeError('Wrong number of arguments')],
  ['baseKey: "Wrong number of arguments" cannot be thrown', 'baseKeyTooFew', [['napi_throw_type_error', 1]], error(LAYER)],
  ['baseKey: null after the own TypeError', 'baseKeyTooFew', [['napi_get_null', 1, 'napi_invalid_arg']], error(LAYER)],

  // code
  ['code: UTF-16 length', 'code', [['napi_get_value_string_latin1', 1]], error(LAYER)],
  ['code: string bytes', 'code', [['napi_get_value_string_utf8', 1, 'napi_string_expected']], typeError(LAYER)],
  ['code: result number', 'code', [['napi_create_double', 1]], error(LAYER)],
  ['code: string read of a number, no fault', 'codeNotString', [], typeError('A string was expected')],
  ['code: its TypeError refused as pending: nothing reaches JavaScript', 'codeNotString',
    [['napi_throw', 1, 'napi_pending_exception']], returned({ primitive: 0 })],
  ['code: its TypeError refused with another status: the refusal is raised', 'codeNotString',
    [['napi_throw', 1]], error(LAYER)],

  // parse
  ['parse: UTF-16 length', 'parse', [['napi_get_value_string_latin1', 1]], error(LAYER)],
  ['parse: string bytes', 'parse', [['napi_get_value_string_utf8', 1]], error(LAYER)],
  ['parse: result object: no Buffer made, nothing set', 'parse', [['napi_create_object', 1]], error(LAYER),
    { noneAfter: ['napi_create_buffer_copy', 'napi_set_named_property'] }],
  ['parse: crc Buffer', 'parse', [['napi_create_buffer_copy', 1]], error(LAYER)],
  ['parse: key Buffer', 'parse', [['napi_create_buffer_copy', 2]], error(LAYER)],
  ['parse: compressed Buffer', 'parse', [['napi_create_buffer_copy', 3]], error(LAYER)],
  ['parse: body Buffer', 'parse', [['napi_create_buffer_copy', 4]], error(LAYER)],
  ['parse: set crc', 'parse', [['napi_set_named_property', 1]], error(LAYER)],
  ['parse: set key', 'parse', [['napi_set_named_property', 2]], error(LAYER)],
  ['parse: set compressed', 'parse', [['napi_set_named_property', 3]], error(LAYER)],
  ['parse: set body', 'parse', [['napi_set_named_property', 4]], error(LAYER)],
  // A long frame: the body decoded into a Buffer of the size a clean text
  // gives, made first; the header fields copied; the body copied to its
  // true size when the text is not clean.
  ['parse long: UTF-16 length', 'parseLong', [['napi_get_value_string_latin1', 1, 'napi_string_expected']],
    typeError(LAYER)],
  ['parse long: string bytes', 'parseLong', [['napi_get_value_string_utf8', 1]], error(LAYER)],
  ['parse long: result object', 'parseLong', [['napi_create_object', 1]], error(LAYER),
    { noneAfter: ['napi_create_buffer_copy', 'napi_set_named_property'] }],
  ['parse long: compressed Buffer', 'parseLong', [['napi_create_buffer_copy', 3]], error(LAYER),
    { someAfter: ['napi_set_named_property'] }],
  ['parse long: body Buffer', 'parseLong', [['napi_create_buffer', 1]], error(LAYER),
    { noneAfter: ['napi_create_object', 'napi_create_buffer_copy'] }],
  ['parse long: set body', 'parseLong', [['napi_set_named_property', 4]], error(LAYER)],
  ['parse long, unclean: body Buffer', 'parseLongUnclean', [['napi_create_buffer', 1]], error(LAYER),
    { noneAfter: ['napi_create_buffer_copy'] }],
  ['parse long, unclean: exact copy of the body', 'parseLongUnclean', [['napi_create_buffer_copy', 4]], error(LAYER)],
  ['parse long, unclean: set body', 'parseLongUnclean', [['napi_set_named_property', 4]], error(LAYER)],
  ['parse: too few arguments, no fault', 'parseTooFew', [], typeError('Wrong number of arguments')],
  ['parse: "Wrong number of arguments" cannot be thrown', 'parseTooFew', [['napi_throw_type_error', 1]], error(LAYER)],

  // marshal
  ['marshal: UTF-16 length', 'marshal', [['napi_get_value_string_latin1', 1]], error(LAYER),
    { someAfter: ['napi_get_value_int32', 'napi_get_value_bool'] }],
  ['marshal: string bytes', 'marshal', [['napi_get_value_string_utf8', 1]], error(LAYER)],
  ['marshal: integer read', 'marshal', [['napi_get_value_int32', 1, 'napi_number_expected']], typeError(LAYER)],
  ['marshal: boolean read', 'marshal', [['napi_get_value_bool', 1]], error(LAYER)],
  ['marshal: result Buffer', 'marshal', [['napi_create_buffer_copy', 1]], error(LAYER)],
  ['marshal long: string bytes', 'marshalLong', [['napi_get_value_string_utf8', 1]], error(LAYER)],
  ['marshal long: result Buffer', 'marshalLong', [['napi_create_buffer', 1]], error(LAYER),
    { noneAfter: ['napi_create_buffer_copy'] }],
  ['marshal long, unclean: result Buffer', 'marshalLongUnclean', [['napi_create_buffer', 1]], error(LAYER),
    { noneAfter: ['napi_create_buffer_copy'] }],
  ['marshal long, unclean: exact copy', 'marshalLongUnclean', [['napi_create_buffer_copy', 1]], error(LAYER)],
  ['marshal: three wrong arguments, no fault: the last read wins', 'marshalAllWrong', [], typeError('A boolean was expected')],
  ['marshal: boolean read fails as a generic failure: the pending TypeError goes through', 'marshalAllWrong',
    [['napi_get_value_bool', 1]], typeError('A number was expected')],

  // The Promise forms: what fails at the call rejects the Promise, before
  // any work is queued; what fails when the work completes rejects it too,
  // or, once nothing can settle it, is thrown as an uncaught exception.
  ['codeAsync: no fault', 'codeAsync', [], returned({ primitive: 891568578 })],
  ['codeAsync: string read of a number, no fault', 'codeAsyncNotString', [], typeError('A string was expected')],
  ['codeAsync: UTF-16 length', 'codeAsync', [['napi_get_value_string_latin1', 1]], error(LAYER),
    { noneAfter: ['napi_create_async_work'] }],
  ['codeAsync: string bytes', 'codeAsync', [['napi_get_value_string_utf8', 1, 'napi_string_expected']], typeError(LAYER),
    { noneAfter: ['napi_create_async_work'] }],
  ['codeAsync: pending check after the reads', 'codeAsync', [['napi_is_exception_pending', 1]], error(LAYER),
    { noneAfter: ['napi_create_async_work'] }],
  ['codeAsync: name of the work', 'codeAsync', [['napi_create_string_utf8', 1]], error(LAYER),
    { noneAfter: ['napi_create_async_work'] }],
  ['codeAsync: Promise', 'codeAsync', [['napi_create_promise', 1]], error(LAYER), { noneAfter: ['napi_create_async_work'] }],
  ['codeAsync: work: the Promise is rejected', 'codeAsync', [['napi_create_async_work', 1]], error(LAYER),
    { someAfter: ['napi_reject_deferred'], noneAfter: ['napi_queue_async_work'] }],
  ['codeAsync: queue: the Promise is rejected and the work deleted', 'codeAsync', [['napi_queue_async_work', 1]], error(LAYER),
    { someAfter: ['napi_reject_deferred', 'napi_delete_async_work'] }],
  ['codeAsync: queue, then taking its exception: the queue failure is thrown at the call', 'codeAsync',
    [['napi_queue_async_work', 1], ['napi_get_and_clear_last_exception', 1]], error(layerOf('napi_queue_async_work')),
    { noneAfter: ['napi_reject_deferred'] }],
  ['codeAsync: queue, then rejecting', 'codeAsync', [['napi_queue_async_work', 1], ['napi_reject_deferred', 1]], error(LAYER)],
  ['codeAsync: result number', 'codeAsync', [['napi_create_double', 1]], error(LAYER), { someAfter: ['napi_reject_deferred'] }],
  ['codeAsync: pending check at completion', 'codeAsync', [['napi_is_exception_pending', 2]], error(LAYER),
    { noneAfter: ['napi_resolve_deferred'] }],
  ['codeAsync: resolve', 'codeAsync', [['napi_resolve_deferred', 1]], error(LAYER)],
  ['codeAsync: result number, then rejecting', 'codeAsync', [['napi_create_double', 1], ['napi_reject_deferred', 1]], error(LAYER)],
  ['codeAsync: result number, then taking its exception: thrown uncaught', 'codeAsync',
    [['napi_create_double', 1], ['napi_get_and_clear_last_exception', 1]], error(layerOf('napi_create_double')),
    { noneAfter: ['napi_reject_deferred', 'napi_resolve_deferred'] }],
  ['codeAsync: deleting the work once settled', 'codeAsync', [['napi_delete_async_work', 1]], error(LAYER)],
  // A text of 8 Mi UTF-16 units or more: measured and held at the call, then
  // read in slices of 4 Mi units, one a turn: each turn's work prepares the
  // slice's storage on the pool, and its completion cuts the slice with the
  // kept String.prototype.slice and writes it; the decoding is queued after
  // the last. child.js's text has 8 Mi units: two slices.
  ['codeAsync long: no fault', 'codeAsyncLong', [], returned({ primitive: LONG_CRC })],
  ['codeAsync long: holder object', 'codeAsyncLong', [['napi_create_object', 1]], error(LAYER),
    { noneAfter: ['napi_create_async_work'] }],
  ['codeAsync long: hold the string', 'codeAsyncLong', [['napi_define_properties', 1]], error(LAYER),
    { noneAfter: ['napi_create_async_work'] }],
  ['codeAsync long: reference to the holder', 'codeAsyncLong', [['napi_create_reference', 1]], error(LAYER),
    { noneAfter: ['napi_create_async_work', 'napi_delete_reference'] }],
  ['codeAsync long: Promise: the holder is released', 'codeAsyncLong', [['napi_create_promise', 1]], error(LAYER),
    { someAfter: ['napi_delete_reference'], noneAfter: ['napi_create_async_work'] }],
  ['codeAsync long: first work: rejected, holder released', 'codeAsyncLong', [['napi_create_async_work', 1]], error(LAYER),
    { someAfter: ['napi_delete_reference', 'napi_reject_deferred'] }],
  ['codeAsync long: first queue', 'codeAsyncLong', [['napi_queue_async_work', 1]], error(LAYER),
    { someAfter: ['napi_delete_async_work', 'napi_delete_reference', 'napi_reject_deferred'] }],
  ['codeAsync long: deleting the first work', 'codeAsyncLong', [['napi_delete_async_work', 1]], error(LAYER),
    { someAfter: ['napi_reject_deferred'], noneAfter: ['napi_get_value_string_utf8'] }],
  ['codeAsync long: the holder back', 'codeAsyncLong', [['napi_get_reference_value', 1]], error(LAYER),
    { noneAfter: ['napi_get_value_string_utf8', 'napi_create_async_work'] }],
  ['codeAsync long: the string from the holder', 'codeAsyncLong', [['napi_get_named_property', 1]], error(LAYER),
    { noneAfter: ['napi_get_value_string_utf8'] }],
  ['codeAsync long: the slice function back', 'codeAsyncLong', [['napi_get_reference_value', 2]], error(LAYER),
    { someAfter: ['napi_delete_reference', 'napi_reject_deferred'], noneAfter: ['napi_call_function', 'napi_create_async_work'] }],
  ['codeAsync long: first slice\'s start', 'codeAsyncLong', [['napi_create_double', 1]], error(LAYER),
    { noneAfter: ['napi_call_function', 'napi_create_async_work'] }],
  ['codeAsync long: first slice\'s end', 'codeAsyncLong', [['napi_create_double', 2]], error(LAYER),
    { noneAfter: ['napi_call_function'] }],
  ['codeAsync long: cutting the first slice', 'codeAsyncLong', [['napi_call_function', 1]], error(LAYER),
    { someAfter: ['napi_delete_reference', 'napi_reject_deferred'],
      noneAfter: ['napi_get_value_string_utf8', 'napi_create_async_work'] }],
  ['codeAsync long: cutting it, with the type status', 'codeAsyncLong', [['napi_call_function', 1, 'napi_function_expected']],
    error(LAYER)],
  ['codeAsync long: writing the first slice', 'codeAsyncLong', [['napi_get_value_string_utf8', 1, 'napi_string_expected']],
    typeError(LAYER), { someAfter: ['napi_delete_reference'], noneAfter: ['napi_create_async_work'] }],
  ['codeAsync long: pending check after the first slice', 'codeAsyncLong', [['napi_is_exception_pending', 2]], error(LAYER),
    { someAfter: ['napi_reject_deferred', 'napi_delete_reference'], noneAfter: ['napi_create_async_work'] }],
  ['codeAsync long: name of the second slice\'s work', 'codeAsyncLong', [['napi_create_string_utf8', 2]], error(LAYER),
    { someAfter: ['napi_reject_deferred', 'napi_delete_reference'], noneAfter: ['napi_create_async_work'] }],
  ['codeAsync long: second slice\'s work', 'codeAsyncLong', [['napi_create_async_work', 2]], error(LAYER),
    { someAfter: ['napi_reject_deferred', 'napi_delete_reference'] }],
  ['codeAsync long: second slice\'s queue', 'codeAsyncLong', [['napi_queue_async_work', 2]], error(LAYER),
    { someAfter: ['napi_delete_async_work', 'napi_reject_deferred', 'napi_delete_reference'] }],
  ['codeAsync long: deleting the second slice\'s work', 'codeAsyncLong', [['napi_delete_async_work', 2]], error(LAYER),
    { someAfter: ['napi_reject_deferred', 'napi_delete_reference'], noneAfter: ['napi_call_function'] }],
  ['codeAsync long: the holder back for the second slice', 'codeAsyncLong', [['napi_get_reference_value', 3]], error(LAYER),
    { noneAfter: ['napi_get_value_string_utf8', 'napi_create_async_work'] }],
  ['codeAsync long: cutting the second slice', 'codeAsyncLong', [['napi_call_function', 2]], error(LAYER),
    { someAfter: ['napi_delete_reference'], noneAfter: ['napi_get_value_string_utf8', 'napi_create_async_work'] }],
  ['codeAsync long: writing the second slice', 'codeAsyncLong', [['napi_get_value_string_utf8', 2]], error(LAYER),
    { someAfter: ['napi_delete_reference'], noneAfter: ['napi_create_async_work'] }],
  ['codeAsync long: releasing the holder', 'codeAsyncLong', [['napi_delete_reference', 1]], error(LAYER),
    { noneAfter: ['napi_create_async_work'] }],
  ['codeAsync long: decoding work', 'codeAsyncLong', [['napi_create_async_work', 3]], error(LAYER),
    { someAfter: ['napi_reject_deferred'] }],
  ['codeAsync long: decoding queue', 'codeAsyncLong', [['napi_queue_async_work', 3]], error(LAYER),
    { someAfter: ['napi_delete_async_work', 'napi_reject_deferred'] }],
  ['codeAsync long: result number', 'codeAsyncLong', [['napi_create_double', 5]], error(LAYER)],
  ['codeAsync long: resolve', 'codeAsyncLong', [['napi_resolve_deferred', 1]], error(LAYER)],
  ['marshalAsync long: no fault', 'marshalAsyncLong', [], returned({ primitive: LONG_FRAME_SHAPE })],
  ['marshalAsync long: key read after the string is held', 'marshalAsyncLong', [['napi_get_value_int32', 1, 'napi_number_expected']],
    typeError(LAYER), { someAfter: ['napi_delete_reference'], noneAfter: ['napi_create_async_work'] }],
  // A long result is made on the calling thread before the decoding, and
  // the pool decodes straight into it.
  ['marshalAsync long: result Buffer', 'marshalAsyncLong', [['napi_create_buffer', 1]], error(LAYER),
    { someAfter: ['napi_reject_deferred'], noneAfter: ['napi_create_double', 'napi_create_buffer_copy'] }],
  ['marshalAsync long: reference to the result', 'marshalAsyncLong', [['napi_create_reference', 2]], error(LAYER),
    { someAfter: ['napi_reject_deferred'] }],
  ['marshalAsync long: the result back', 'marshalAsyncLong', [['napi_get_reference_value', 5]], error(LAYER)],
  ['marshalAsync long: releasing the result', 'marshalAsyncLong', [['napi_delete_reference', 2]], error(LAYER)],
  ['parseAsync long: no fault', 'parseAsyncLong', [], returned({ object: { crc: '352441c2', key: '0000000000000007',
    compressed: '67', body: '5a'.repeat(3000) } })],
  ['parseAsync long: body Buffer', 'parseAsyncLong', [['napi_create_buffer', 1]], error(LAYER),
    { noneAfter: ['napi_create_async_work'] }],
  ['parseAsync long: the body back', 'parseAsyncLong', [['napi_get_reference_value', 1]], error(LAYER)],
  ['parseAsync long, unclean: exact copy of the body', 'parseAsyncLongUnclean', [['napi_create_buffer_copy', 4]], error(LAYER)],
  ['marshalAsync: no fault', 'marshalAsync', [], returned({ buffer: '01352441c2000000000000000767616263' })],
  ['marshalAsync: three wrong arguments, no fault: the last read wins', 'marshalAsyncAllWrong', [],
    typeError('A boolean was expected')],
  ['marshalAsync: boolean read', 'marshalAsync', [['napi_get_value_bool', 1]], error(LAYER),
    { noneAfter: ['napi_create_async_work'] }],
  ['marshalAsync: result Buffer', 'marshalAsync', [['napi_create_buffer_copy', 1]], error(LAYER),
    { someAfter: ['napi_reject_deferred'] }],
  ['parseAsync: too few arguments, no fault', 'parseAsyncTooFew', [], typeError('Wrong number of arguments')],
  ['parseAsync: string bytes', 'parseAsync', [['napi_get_value_string_utf8', 1]], error(LAYER)],
  ['parseAsync: result object', 'parseAsync', [['napi_create_object', 1]], error(LAYER),
    { noneAfter: ['napi_create_buffer_copy'] }],
  ['parseAsync: body Buffer', 'parseAsync', [['napi_create_buffer_copy', 4]], error(LAYER)],
  ['parseAsync: set key', 'parseAsync', [['napi_set_named_property', 2]], error(LAYER)],

  // A failure whose error record has no message is raised with the generic
  // text, as an Error or, for a type status, a TypeError.
  ['raise: no message for a generic failure', 'token',
    [['napi_create_buffer_copy', 1, 'napi_generic_failure', 'nomessage']], error('Error in native callback')],
  ['raise: no message for a type failure', 'code',
    [['napi_get_value_string_utf8', 1, 'napi_string_expected', 'nomessage']], typeError('Error in native callback')],

  // Teardown: a refused release is not reported, and the process ends
  // normally.
  ['teardown: constructor reference release refused', 'workers', [['napi_delete_reference', 1]],
    returned({ primitive: 'undefined' })],

  // The error machinery itself breaks down: the process is stopped.
  ['raise: last error record', 'codeNotString', [['napi_get_last_error_info', 1]], fatal('Error::New', 'napi_get_last_error_info')],
  ['raise: last error record after a refused throw', 'codeNotString',
    [['napi_throw', 1], ['napi_get_last_error_info', 2]], fatal('Error::New', 'napi_get_last_error_info')],
  ['raise: pending query', 'codeNotString', [['napi_is_exception_pending', 1]], fatal('Error::New', 'napi_is_exception_pending')],
  ['raise: message string', 'codeNotString', [['napi_create_string_utf8', 1]], fatal('Error::New', 'napi_create_string_utf8')],
  ['raise: TypeError object', 'codeNotString', [['napi_create_type_error', 1]], fatal('Error::New', 'napi_create_error')],
  ['raise: Error object', 'token', [['napi_create_buffer_copy', 1], ['napi_create_error', 1]], fatal('Error::New', 'napi_create_error')],
  ['raise: take the stray exception before a new error', 'serializeTooFew',
    [['napi_get_null', 1, 'napi_invalid_arg'], ['napi_get_and_clear_last_exception', 1]],
    fatal('Error::New', 'napi_get_and_clear_last_exception')],
  ['raise: take the pending exception', 'newGetterThrows', [['napi_get_and_clear_last_exception', 1]],
    fatal('Error::New', 'napi_get_and_clear_last_exception')],
];

// The layer's message for a call, as layer.cc writes it.
const layerMessage = (name, call) => `qxwire fault layer: ${name} call ${call} failed`;

const offsets = new Map();
function callsBefore(scenario) {
  if (!offsets.has(scenario)) offsets.set(scenario, callsBeforeMark(scenario));
  return offsets.get(scenario);
}

async function runCase([label, scenario, faults, outcome, extra = {}]) {
  const before = await callsBefore(scenario);
  const absolute = faults.map(([name, nth, ...status]) => [name, (before[name] || 0) + nth, ...status]);
  const setting = absolute.map((fault) => fault.filter(Boolean).join(':')).join(',');
  const run = await runChild([scenario], setting, { trace: Boolean(extra.noneAfter || extra.someAfter) });
  const where = `${label} (QXWIRE_FAULT=${setting})\n${run.stderr}`;

  if (outcome.hostCheck) {
    assert.equal(run.signal, 'SIGABRT', where);
    assert.ok(run.stderr.includes(outcome.hostCheck), where);
    return;
  }
  if (outcome.fatal) {
    assert.equal(run.signal, 'SIGABRT', where);
    assert.match(run.stderr, new RegExp(`FATAL ERROR: ${outcome.fatal.location} ${outcome.fatal.fn}\\b`), where);
    assert.equal(run.stdout, '', where);
    return;
  }
  assert.equal(run.status, 0, where);
  const report = JSON.parse(run.stdout);
  const [lastName, lastCall] = absolute.length ? absolute[absolute.length - 1] : [];
  const expected = JSON.parse(JSON.stringify({ ...outcome, alive: true }, (k, v) => {
    if (v === LAYER) return layerMessage(lastName, lastCall);
    for (const [name, symbol] of layerSymbols) {
      if (v === symbol) return layerMessage(name, absolute.find(([n]) => n === name)[1]);
    }
    return v;
  }));
  for (const key of ['threw', 'methodOfResult']) {
    if (expected[key] && expected[key].cls && expected[key].mine === undefined) expected[key].mine = false;
  }
  assert.deepEqual(report, expected, where);

  if (extra.noneAfter || extra.someAfter) {
    const action = actionTrace(run.stderr);
    const failedAt = action.indexOf(`${lastName} ${lastCall}`);
    assert.notEqual(failedAt, -1, where);
    const after = action.slice(failedAt + 1).map((call) => call.split(' ')[0]);
    for (const name of extra.noneAfter || []) {
      assert.equal(after.includes(name), false, `${where}\n${name} called after the fault`);
    }
    for (const name of extra.someAfter || []) {
      assert.equal(after.includes(name), true, `${where}\n${name} not called after the fault`);
    }
  }
}

// The host calls the action made, as "name n", from the layer's trace.
function actionTrace(stderr) {
  const lines = stderr.split('\n');
  return lines.slice(lines.indexOf('qxwire-fault-mark') + 1, lines.indexOf('qxwire-fault-done'))
    .filter((l) => l.startsWith('qxwire-fault: ')).map((l) => l.slice('qxwire-fault: '.length));
}

test('every injected host failure reaches JavaScript as the right exception', { skip, concurrency: 4 }, async (t) => {
  await Promise.all(CASES.map((c) => t.test(c[0], () => runCase(c))));
});

test('each environment releases its class constructor reference when it ends', { skip }, async () => {
  const run = await runChild(['workers'], null, { trace: true });
  assert.equal(run.status, 0, run.stderr);
  const action = actionTrace(run.stderr);
  const count = (name) => action.filter((call) => call.startsWith(`${name} `)).length;
  // Three workers, each loading the file (nothing else holds it, so each
  // load is a fresh one) and making no object: the only references are
  // each environment's class constructor and String.prototype.slice.
  assert.equal(count('napi_module_register'), 3);
  assert.equal(count('napi_define_class'), 3);
  assert.equal(count('napi_create_reference'), 6);
  assert.equal(count('napi_delete_reference'), 6);
});

// The calling thread writes one slice a turn: each slice is cut in the
// completion of a work of its own, and the decoding is queued after the
// last. child.js's long text has 8 Mi units, two slices of 4 Mi.
test('a long text is read one slice a turn of the event loop', { skip }, async () => {
  const run = await runChild(['codeAsyncLong'], null, { trace: true });
  assert.equal(run.status, 0, run.stderr);
  const steps = actionTrace(run.stderr).map((call) => call.split(' ')[0])
    .filter((name) => name === 'napi_queue_async_work' || name === 'napi_call_function');
  assert.deepEqual(steps, ['napi_queue_async_work', 'napi_call_function', 'napi_queue_async_work', 'napi_call_function',
    'napi_queue_async_work']);
});

test('the scenarios without a case of their own run clean without any fault', { skip }, async () => {
  const withCleanCase = new Set(CASES.filter((c) => c[2].length === 0).map((c) => c[1]));
  for (const scenario of new Set(CASES.map((c) => c[1]))) {
    if (withCleanCase.has(scenario)) continue;
    const run = await runChild([scenario], null);
    assert.equal(run.status, 0, run.stderr);
    const report = JSON.parse(run.stdout);
    assert.equal(report.threw, undefined, `${scenario}: ${run.stdout}`);
    assert.equal(report.alive, true);
  }
});

test('the layer wraps every Node-API function the add-on imports', { skip }, async () => {
  const { execFileSync } = require('node:child_process');
  const path = require('node:path');
  const { modulePath, plainChildEnv } = require('../js/support');
  const imported = execFileSync('nm', ['-D', '--undefined-only', modulePath], { encoding: 'utf8', env: plainChildEnv() })
    .split('\n').map((l) => l.trim().split(/\s+/).pop()).filter((s) => /^napi_/.test(s));
  const flags = execFileSync(process.execPath, [path.join(__dirname, 'wrap-flags.js')], { encoding: 'utf8' });
  const wrapped = new Set(flags.trim().split(/\s+/).map((f) => f.replace('-Wl,--wrap=', '')));
  assert.ok(imported.length > 30, `nm found only ${imported.length} Node-API imports`);
  assert.deepEqual(imported.filter((name) => !wrapped.has(name)), []);
});
