// The loader core of the WebAssembly build, shared by the Node loader
// (wasm/instance.js, through wasm/core.js) and the browser entry
// (wasm/browser.mjs): the numbers, the checks of a module and of the
// options, the memory, the runtime context, the host functions that
// replace the runtime's where it differs from Node, and the class as the
// native binary shows it. It imports nothing: each entry passes in the
// runtime's functions and what its platform has (Buffer or a stand-in), so
// that this one file serves as an ES module and, in Node, as CommonJS.

// Memory: the module asks for 1 MiB at start (its data, a 64 KiB stack and
// a first heap) and grows as inputs need, up to wasm32's 4 GiB.
export const PAGE = 64 << 10;
export const INITIAL_PAGES = (1 << 20) / PAGE;
export const MAX_PAGES = 65536;

// Node-API statuses.
const NAPI_INVALID_ARG = 1;
const NAPI_OBJECT_EXPECTED = 2;
const NAPI_STRING_EXPECTED = 3;
const NAPI_NUMBER_EXPECTED = 6;
const NAPI_BOOLEAN_EXPECTED = 7;
const NAPI_PENDING_EXCEPTION = 10;
const NAPI_CANNOT_RUN_JS = 23;

// napi_valuetype of the values whose typeof tells it alone; objects (null
// and the runtime's externals among them) are left to the runtime.
const VALUE_TYPES = {
  undefined: 0, boolean: 2, number: 3, string: 4, symbol: 5, function: 7, bigint: 9,
};

// Strings up to this many UTF-16 units are tried as ASCII in JavaScript
// before the engine's encoder is called.
const SHORT_TEXT = 48;

// The WASI clock that the module reads for its time seed.
const CLOCK_REALTIME = 0;

// The first number of the references napi_wrap hands back (see
// hostFunctions): far above those the runtime numbers from 1.
const WRAP_REFS = 0x70000000;

// The built-ins the loader calls while the module runs, taken when this file
// is loaded: a script that replaces one of them later changes nothing.
const uncurry = Function.prototype.bind.bind(Function.prototype.call);
const encodeInto = uncurry(TextEncoder.prototype.encodeInto);
const charCodeAt = uncurry(String.prototype.charCodeAt);
const memoryBuffer = uncurry(Object.getOwnPropertyDescriptor(WebAssembly.Memory.prototype, 'buffer').get);
const setUint32 = uncurry(DataView.prototype.setUint32);
const getUint32 = uncurry(DataView.prototype.getUint32);
const setBigUint64 = uncurry(DataView.prototype.setBigUint64);
const BigIntOf = BigInt;
const subarray = uncurry(Uint8Array.prototype.subarray);
const setBytes = uncurry(Uint8Array.prototype.set);
const now = Date.now;
const { floor } = Math;
const { apply, construct, defineProperty } = Reflect;
const ProxyOf = Proxy;
const Bytes = Uint8Array;
const Words = Uint32Array;
const littleEndian = new Bytes(new Words([1]).buffer)[0] === 1;
const View = DataView;
const encoder = new TextEncoder();

// The UTF-8 length of a string as Node counts it: a lone surrogate is the
// three bytes of U+FFFD. (Node passes Buffer.byteLength instead.)
export function utf8Length(string) {
  let n = string.length;
  for (let i = 0; i < string.length; i++) {
    const c = charCodeAt(string, i);
    if (c < 0x80) continue;
    if (c < 0x800) n += 1;
    else if (c >= 0xd800 && c <= 0xdbff && i + 1 < string.length && (charCodeAt(string, i + 1) & 0xfc00) === 0xdc00) {
      n += 2;
      i++;
    } else n += 2;
  }
  return n;
}

// The module is ours: it imports its memory and exports the Node-API entry
// and the allocator. Anything else (another program's module) is refused
// before it is instantiated.
export function checkModule(module, where) {
  const imports = WebAssembly.Module.imports(module);
  const exports = WebAssembly.Module.exports(module).map((e) => e.name);
  const ours = imports.some((i) => i.module === 'env' && i.name === 'memory' && i.kind === 'memory')
    && ['napi_register_wasm_v1', 'malloc', 'free'].every((name) => exports.includes(name));
  if (!ours) {
    throw new Error(`qxwire: ${where} is not qxwire's WebAssembly build (it must import its memory and export ` +
      'napi_register_wasm_v1, malloc and free)');
  }
  return module;
}

// init({ maximumPages }): whole 64 KiB pages, at least the module's first
// 1 MiB and at most wasm32's 4 GiB.
export function checkMaximumPages(maximumPages) {
  if (maximumPages === undefined) return MAX_PAGES;
  if (!Number.isInteger(maximumPages) || maximumPages < INITIAL_PAGES || maximumPages > MAX_PAGES) {
    const shown = typeof maximumPages === 'string' ? JSON.stringify(maximumPages) : String(maximumPages);
    throw new RangeError(`qxwire: maximumPages must be a whole number of 64 KiB pages from ${INITIAL_PAGES} ` +
      `(the 1 MiB the module starts with) to ${MAX_PAGES} (4 GiB), not ${shown}`);
  }
  return maximumPages;
}

export function newMemory(maximumPages) {
  return new WebAssembly.Memory({ initial: INITIAL_PAGES, maximum: maximumPages });
}

// A runtime context of the instance's own: one instance's objects are never
// taken for another's, whose native instances live in another memory.
// Where there is a Node-like process, the runtime would tear the context
// down on 'beforeExit' (one listener per context), after which the class
// stops working, where the native binary works until the end, 'exit'
// handlers included; so the context is kept and its listener taken off.
export function keptContext(createContext) {
  const proc = typeof process === 'object' && process !== null && typeof process.listeners === 'function'
    ? process : null;
  const listeners = proc ? proc.listeners('beforeExit') : [];
  const context = createContext();
  context.suppressDestroy();
  for (const listener of proc ? proc.listeners('beforeExit') : []) {
    if (!listeners.includes(listener)) proc.removeListener('beforeExit', listener);
  }
  return context;
}

// The host functions that replace the runtime's, so that every call gives
// what it gives under Node:
// - the UTF-8 string read: the runtime's takes a lone surrogate and the
//   unit after it for a pair; this one writes whole characters only, a lone
//   surrogate as U+FFFD (EF BF BD), and the length query counts UTF-8 bytes;
// - a property read of undefined or null fails with napi_object_expected
//   ("An object was expected"), where the runtime throws its own TypeError;
// - the native instance of a receiver that has none (a plain object, one
//   made from the prototype, another load's instance): Node refuses the
//   call with TypeError "Illegal invocation" before the method runs, the
//   runtime reports napi_invalid_arg; here the TypeError is made pending,
//   and the module passes it on;
// - new.target: the runtime guesses it from `this instanceof` the class;
//   here it is the one the class was constructed with (see wrapClass).
// - the binding of a native instance to its object (napi_wrap and the
//   functions that read or drop it): the runtime holds every weak
//   reference in one registry of the whole process, whose entries hold the
//   runtime's environment, and through it the instance's memory, until a
//   later task has run the finalizer; so a loop that makes instances kept
//   them all, memory included, until it ended and two turns of the event
//   loop had passed. Here the binding is a WeakMap entry and the finalizer
//   is registered with a registry of the instance's own, whose entries hold
//   numbers only: an instance that nothing reaches is collected with its
//   memory by the next garbage collection. The reference napi_wrap hands
//   back is of this loader's own (numbered from WRAP_REFS); it serves only
//   to be deleted, which the wrapper does when its native instance goes,
//   and it reads as empty, as a weak reference to a collected object does.
// - the functions that every call of a method makes (its arguments, its
//   receiver's type tag, typeof, a string's length, a number or Buffer
//   made for the result, the clock): the runtime's build a DataView of the
//   whole memory on every call and check for cases that cannot arise here;
//   these give the same statuses and values from views made once, renewed
//   only when the memory has grown (which detaches the old buffer, so that
//   a view of it reads as empty). A small call spends most of its time in
//   them. They leave out the runtime's check for calls from a finalizer run
//   inside the collector, which it makes only for modules of the
//   experimental Node-API version, not ours.
// The others are the runtime's.
function hostFunctions(context, memory, imports, byteLength, newTarget, bytesType) {
  let heap = memoryBuffer(memory);
  let bytes = new Bytes(heap);
  let words = new Words(heap);
  let view = new View(heap);
  const views = () => {
    if (bytes.length === 0) {
      heap = memoryBuffer(memory);
      bytes = new Bytes(heap);
      words = new Words(heap);
      view = new View(heap);
    }
  };
  // The module's words are little-endian and, where C puts them, aligned:
  // on a little-endian host they are elements of a Uint32Array, read and
  // written with no call at all.
  const put = (at, value) => {
    if (littleEndian && (at & 3) === 0) words[at >>> 2] = value;
    else setUint32(view, at, value, true);
  };
  const get = (at) => (littleEndian && (at & 3) === 0 ? words[at >>> 2] : getUint32(view, at, true));
  const putByte = (at, value) => {
    bytes[at] = value;
  };
  const original = imports.napi;
  const { envStore, handleStore, scopeStore } = context;
  const getCbInfo = original.napi_get_cb_info;
  const latin1 = original.napi_get_value_string_latin1;
  const typeOf = original.napi_typeof;
  const bufferCopy = original.napi_create_buffer_copy;
  const tagObject = original.napi_type_tag_object;
  const checkTag = original.napi_check_object_type_tag;
  const getNamedProperty = original.napi_get_named_property;
  const unwrap = original.napi_unwrap;
  const removeWrap = original.napi_remove_wrap;
  const deleteReference = original.napi_delete_reference;
  const getReferenceValue = original.napi_get_reference_value;
  const tags = new WeakMap();
  const unsafeBytes = typeof bytesType.allocUnsafeSlow === 'function' ? bytesType.allocUnsafeSlow : undefined;
  const wraps = new WeakMap();
  const refs = new Map();
  let nextRef = WRAP_REFS;
  const finalizers = new FinalizationRegistry(({ env, ref, native, cb, hint }) => {
    const record = refs.get(ref);
    if (record === undefined) return;
    refs.delete(ref);
    record.dead = true;
    context.envStore.get(env).callFinalizer(cb, native, hint);
  });
  const drop = (record) => {
    record.dead = true;
    refs.delete(record.ref);
    finalizers.unregister(record);
  };
  const live = (object) => {
    if (object === null || (typeof object !== 'object' && typeof object !== 'function')) return undefined;
    const record = wraps.get(object);
    return record !== undefined && !record.dead ? record : undefined;
  };
  // A status as the runtime sets it for a function that may run JavaScript
  // and so first asks that none is pending and that it can run.
  const cannotRun = (envObject) => {
    if (!envObject.tryCatch.isEmpty()) return envObject.setLastError(NAPI_PENDING_EXCEPTION);
    if (!envObject.canCallIntoJs()) {
      return envObject.setLastError(envObject.moduleApiVersion >= 10 ? NAPI_CANNOT_RUN_JS : NAPI_PENDING_EXCEPTION);
    }
    return 0;
  };
  // A short ASCII string written a character at a time, which costs less
  // than the encoder's call and its view; -1 at the first other character,
  // and the encoder writes the string again.
  const asciiInto = (string, at) => {
    const n = string.length;
    for (let i = 0; i < n; i++) {
      const c = charCodeAt(string, i);
      if (c >= 0x80) return -1;
      bytes[at + i] = c;
    }
    return n;
  };
  // A value of one primitive type written to result by write(at, value),
  // with the runtime's statuses.
  const readValue = (env, value, result, type, wrongType, write) => {
    if (!env) return NAPI_INVALID_ARG;
    const envObject = envStore.get(env);
    if (!value || !result) return envObject.setLastError(NAPI_INVALID_ARG);
    const primitive = handleStore.get(value).value;
    if (typeof primitive !== type) return envObject.setLastError(wrongType);
    views();
    write(result >>> 0, primitive);
    return envObject.clearLastError();
  };
  const isObject = (value) => value !== null && (typeof value === 'object' || typeof value === 'function');
  return {
    napi_get_cb_info(env, cbinfo, argc, argv, thisArg, data) {
      if (!env || !cbinfo) return getCbInfo(env, cbinfo, argc, argv, thisArg, data);
      const envObject = envStore.get(env);
      const info = scopeStore.get(cbinfo).callbackInfo;
      const args = info.args;
      argc >>>= 0;
      argv >>>= 0;
      views();
      if (argv) {
        if (!argc) return envObject.setLastError(NAPI_INVALID_ARG);
        const room = get(argc);
        const given = room < args.length ? room : args.length;
        let i = 0;
        for (; i < given; i++) put(argv + 4 * i, envObject.ensureHandleId(args[i]));
        // Room beyond the arguments given holds undefined (handle 1).
        for (; i < room; i++) put(argv + 4 * i, 1);
      }
      if (argc) put(argc, args.length);
      if (thisArg) put(thisArg >>> 0, envObject.ensureHandleId(info.thiz));
      if (data) put(data >>> 0, info.data);
      return envObject.clearLastError();
    },
    napi_typeof(env, value, result) {
      if (env && value && result) {
        const type = VALUE_TYPES[typeof handleStore.get(value).value];
        if (type !== undefined) {
          views();
          put(result >>> 0, type);
          return envStore.get(env).clearLastError();
        }
      }
      return typeOf(env, value, result);
    },
    // A 32-bit store keeps the number modulo 2^32, NaN and infinities as 0:
    // the bits of ToInt32, which is what Node gives here.
    napi_get_value_int32(env, value, result) {
      return readValue(env, value, result, 'number', NAPI_NUMBER_EXPECTED, put);
    },
    napi_get_value_bool(env, value, result) {
      return readValue(env, value, result, 'boolean', NAPI_BOOLEAN_EXPECTED, (at, flag) => putByte(at, flag ? 1 : 0));
    },
    napi_get_value_string_latin1(env, value, buf, bufSize, result) {
      // The length query; a copy of the characters is the runtime's.
      if (env && value && !buf && result) {
        const string = handleStore.get(value).value;
        if (typeof string === 'string') {
          views();
          put(result >>> 0, string.length);
          return envStore.get(env).clearLastError();
        }
      }
      return latin1(env, value, buf, bufSize, result);
    },
    napi_create_double(env, value, result) {
      if (!env) return NAPI_INVALID_ARG;
      const envObject = envStore.get(env);
      if (!result) return envObject.setLastError(NAPI_INVALID_ARG);
      const id = context.addToCurrentScope(value).id;
      views();
      put(result >>> 0, id);
      return envObject.clearLastError();
    },
    napi_create_buffer_copy(env, length, data, resultData, result) {
      if (!env || resultData || !context.feature.Buffer) return bufferCopy(env, length, data, resultData, result);
      const envObject = envStore.get(env);
      const refused = cannotRun(envObject);
      if (refused) return refused;
      envObject.clearLastError();
      if (!result) return envObject.setLastError(NAPI_INVALID_ARG);
      data >>>= 0;
      length >>>= 0;
      views();
      // Bytes beyond the memory are the runtime's to handle (zeros).
      if (data + length > bytes.length) return bufferCopy(env, length, data, resultData, result);
      let copy;
      try {
        // A Buffer of its own memory, as Node's copy is, allocated without
        // being zeroed first where the host can (Node); elsewhere an
        // ArrayBuffer of the engine's.
        if (unsafeBytes !== undefined) {
          copy = apply(unsafeBytes, bytesType, [length]);
        } else {
          copy = bytesType.from(new Bytes(length).buffer);
        }
        setBytes(copy, subarray(bytes, data, data + length));
      } catch (err) {
        envObject.tryCatch.setError(err);
        return envObject.setLastError(NAPI_PENDING_EXCEPTION);
      }
      views();
      put(result >>> 0, context.addToCurrentScope(copy).id);
      return envObject.getReturnStatus();
    },
    // Type tags in a map of this loader's own, which the check reads with
    // one lookup; a tag is 16 bytes, kept as four words.
    napi_type_tag_object(env, object, typeTag) {
      if (!env || !object || !typeTag) return tagObject(env, object, typeTag);
      const envObject = envStore.get(env);
      const value = handleStore.get(object).value;
      if (!isObject(value)) return tagObject(env, object, typeTag);
      const refused = cannotRun(envObject);
      if (refused) return refused;
      envObject.clearLastError();
      if (tags.has(value)) return envObject.setLastError(NAPI_INVALID_ARG);
      views();
      typeTag >>>= 0;
      tags.set(value, [0, 4, 8, 12].map((at) => get(typeTag + at)));
      return envObject.getReturnStatus();
    },
    napi_check_object_type_tag(env, object, typeTag, result) {
      if (!env || !object || !typeTag || !result) return checkTag(env, object, typeTag, result);
      const envObject = envStore.get(env);
      const value = handleStore.get(object).value;
      if (!isObject(value)) return checkTag(env, object, typeTag, result);
      const refused = cannotRun(envObject);
      if (refused) return refused;
      envObject.clearLastError();
      const tag = tags.get(value);
      typeTag >>>= 0;
      views();
      const same = tag !== undefined && tag[0] === get(typeTag) &&
        tag[1] === get(typeTag + 4) && tag[2] === get(typeTag + 8) &&
        tag[3] === get(typeTag + 12);
      putByte(result >>> 0, same ? 1 : 0);
      return envObject.getReturnStatus();
    },
    napi_wrap(env, object, native, cb, hint, result) {
      if (!env) return NAPI_INVALID_ARG;
      const envObject = context.envStore.get(env);
      if (!envObject.tryCatch.isEmpty()) return envObject.setLastError(NAPI_PENDING_EXCEPTION);
      if (!object) return envObject.setLastError(NAPI_INVALID_ARG);
      const value = context.handleStore.get(object).value;
      if (value === null || (typeof value !== 'object' && typeof value !== 'function')) {
        return envObject.setLastError(NAPI_OBJECT_EXPECTED);
      }
      if (live(value) !== undefined || (result && !cb)) return envObject.setLastError(NAPI_INVALID_ARG);
      const ref = nextRef++;
      const record = { native: native >>> 0, ref, dead: false };
      wraps.set(value, record);
      refs.set(ref, record);
      if (cb) finalizers.register(value, { env, ref, native: native >>> 0, cb, hint }, record);
      if (result) {
        views();
        put(result >>> 0, ref);
      }
      return envObject.clearLastError();
    },
    napi_remove_wrap(env, object, result) {
      if (env && object) {
        const record = live(context.handleStore.get(object).value);
        if (record !== undefined) {
          const envObject = context.envStore.get(env);
          drop(record);
          if (result) {
            views();
            put(result >>> 0, record.native);
          }
          return envObject.clearLastError();
        }
      }
      return removeWrap(env, object, result);
    },
    napi_delete_reference(env, ref) {
      if (env && ref >>> 0 >= WRAP_REFS) {
        const record = refs.get(ref >>> 0);
        if (record !== undefined) drop(record);
        return context.envStore.get(env).clearLastError();
      }
      return deleteReference(env, ref);
    },
    napi_get_reference_value(env, ref, result) {
      if (env && ref >>> 0 >= WRAP_REFS) {
        const envObject = context.envStore.get(env);
        if (!result) return envObject.setLastError(NAPI_INVALID_ARG);
        views();
        put(result >>> 0, 0);
        return envObject.clearLastError();
      }
      return getReferenceValue(env, ref, result);
    },
    napi_get_value_string_utf8(env, value, buf, bufSize, result) {
      if (!env) return NAPI_INVALID_ARG;
      const envObject = context.envStore.get(env);
      if (!value) return envObject.setLastError(NAPI_INVALID_ARG);
      const string = context.handleStore.get(value).value;
      if (typeof string !== 'string') return envObject.setLastError(NAPI_STRING_EXPECTED);
      buf >>>= 0;
      bufSize >>>= 0;
      result >>>= 0;
      views();
      let size = 0;
      if (!buf) {
        if (!result) return envObject.setLastError(NAPI_INVALID_ARG);
        size = byteLength(string);
      } else if (bufSize !== 0) {
        size = string.length <= SHORT_TEXT && string.length < bufSize ? asciiInto(string, buf) : -1;
        if (size < 0) size = encodeInto(encoder, string, new Bytes(heap, buf, bufSize - 1)).written;
        bytes[buf + size] = 0;
      }
      if (result) put(result, size);
      return envObject.clearLastError();
    },
    napi_get_named_property(env, object, name, result) {
      if (env && object) {
        const envObject = context.envStore.get(env);
        if (envObject.tryCatch.isEmpty() && context.handleStore.get(object).value == null) {
          return envObject.setLastError(NAPI_OBJECT_EXPECTED);
        }
      }
      return getNamedProperty(env, object, name, result);
    },
    napi_unwrap(env, object, result) {
      if (env && object && result) {
        const record = live(context.handleStore.get(object).value);
        if (record !== undefined) {
          views();
          put(result >>> 0, record.native);
          return context.envStore.get(env).clearLastError();
        }
      }
      const status = unwrap(env, object, result);
      if (status !== NAPI_INVALID_ARG || !env || !object || !result) return status;
      const envObject = context.envStore.get(env);
      envObject.tryCatch.setError(new TypeError('Illegal invocation'));
      return envObject.setLastError(NAPI_PENDING_EXCEPTION);
    },
    napi_get_new_target(env, cbinfo, result) {
      if (!env) return NAPI_INVALID_ARG;
      const envObject = context.envStore.get(env);
      if (!cbinfo || !result) return envObject.setLastError(NAPI_INVALID_ARG);
      const target = newTarget.take();
      views();
      put(result >>> 0, target === undefined ? 0 : envObject.ensureHandleId(target));
      return envObject.clearLastError();
    },
  };
}

// WASI's clock_time_get for the real-time clock, the one the module's time
// seed reads on every baseKey and token: the value of the WASI object's own
// (Date.now() in nanoseconds), written straight into the memory. Other
// clocks, and a pointer outside the memory, go to the WASI object's.
function realtimeClock(memory, clockTimeGet) {
  let bytes = new Bytes(memoryBuffer(memory));
  let view = new View(bytes.buffer);
  return function clock_time_get(id, precision, time) {
    if (bytes.length === 0) {
      bytes = new Bytes(memoryBuffer(memory));
      view = new View(bytes.buffer);
    }
    const at = time >>> 0;
    if (id !== CLOCK_REALTIME || at === 0 || at + 8 > bytes.length) return clockTimeGet(id, precision, time);
    const ms = now();
    // A clock before 1970 is written as the WASI object writes it: the
    // nanoseconds modulo 2^64.
    if (ms < 0) {
      setBigUint64(view, at, BigIntOf(ms) * 1000000n, true);
      return 0;
    }
    // Milliseconds times 10^6 as two 32-bit halves, each part exact in a
    // double: ms = high * 2^21 + low, and 10^6 < 2^20.
    const low = (ms % 0x200000) * 1e6;
    const high = floor(ms / 0x200000) * 1e6;
    const sum = (high % 0x800) * 0x200000 + (low % 0x100000000);
    setUint32(view, at, sum % 0x100000000, true);
    setUint32(view, at + 4, floor(high / 0x800) + floor(low / 0x100000000) + floor(sum / 0x100000000), true);
    return 0;
  };
}

// The new.target of the construction about to enter the class, handed from
// the class's construct trap to napi_get_new_target, which the constructor
// entry asks first; taken once, so that a call without new finds none.
export function newTargetSlot() {
  let pending;
  return {
    set(target) { pending = target; },
    take() {
      const target = pending;
      pending = undefined;
      return target;
    },
  };
}

// The options of the runtime's instantiateNapiModule(Sync) for one instance.
// bytesType makes the byte results: Buffer in Node, or anything with
// Buffer.from(arrayBuffer).
export function napiOptions({ context, memory, WASI, bytesType, byteLength = utf8Length, slot }) {
  context.feature.Buffer = bytesType;
  return {
    context,
    // WASI gives the module its clock; it has no files, arguments or
    // environment.
    wasi: new WASI({ version: 'preview1', args: [], env: {} }),
    overwriteImports(imports) {
      imports.env.memory = memory;
      Object.assign(imports.napi, hostFunctions(context, memory, imports, byteLength, slot, bytesType));
      imports.wasi_snapshot_preview1.clock_time_get = realtimeClock(memory, imports.wasi_snapshot_preview1.clock_time_get);
      return imports;
    },
  };
}

// The class as the native binary defines it: a constructor that must be
// called with new, that constructs with the new.target it was given
// (Reflect.construct with another one, a subclass), and whose instances'
// constructor is the class itself.
export function wrapClass(Native, slot) {
  const QXHelper = new ProxyOf(Native, {
    construct(target, args, newTarget) {
      slot.set(newTarget === QXHelper ? Native : newTarget);
      try {
        return construct(target, args, newTarget === QXHelper ? Native : newTarget);
      } finally {
        slot.set(undefined);
      }
    },
    apply(target, thisArg, args) {
      slot.set(undefined);
      return apply(target, thisArg, args);
    },
  });
  defineProperty(Native.prototype, 'constructor', { value: QXHelper, writable: true, enumerable: false, configurable: true });
  return QXHelper;
}

// The exports of one instance: the class, and the rest as the module made
// them (the Promise forms, not enumerable).
export function finish(napiModule, slot) {
  const exports = napiModule.exports;
  const QXHelper = wrapClass(exports.QXHelper, slot);
  defineProperty(exports, 'QXHelper', { value: QXHelper, writable: true, enumerable: true, configurable: true });
  return exports;
}

