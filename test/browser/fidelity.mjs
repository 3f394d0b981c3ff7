// The fidelity table: construction, receiver and argument cases whose
// outcome (the value's kind, or the exception's class and message) is the
// host's part of a call as much as the module's. Both builds must give the
// same outcome for every row, in Node and in a page (cases.mjs runs it
// there beside the byte cases). Outcomes are plain strings.
const P = { versions: { node: '20.20.2', chrome: '120.0.6099.56', napi: '9' } };
const METHODS = ['serialize', 'token', 'baseKey', 'code', 'parse', 'marshal'];

function outcome(fn) {
  try {
    const value = fn();
    if (value instanceof Uint8Array) return `bytes ${value.length}`;
    if (value === null) return 'null';
    if (typeof value === 'object') return `object ${Object.keys(value).join(',')}`;
    return `${typeof value} ${String(value)}`;
  } catch (e) {
    return `${e && e.constructor ? e.constructor.name : typeof e}: ${e && e.message}`;
  }
}

export function fidelityTable(QXHelper) {
  const rows = {};
  class Other {}
  class Sub extends QXHelper {}
  const throwing = { get versions() { throw new RangeError('from a getter'); } };
  const constructions = {
    'new Q()': () => new QXHelper(),
    'new Q(undefined)': () => new QXHelper(undefined),
    'new Q(null)': () => new QXHelper(null),
    'new Q(5)': () => new QXHelper(5),
    "new Q('x')": () => new QXHelper('x'),
    'new Q({})': () => new QXHelper({}),
    'new Q({ versions: null })': () => new QXHelper({ versions: null }),
    'new Q({ versions: 5 })': () => new QXHelper({ versions: 5 }),
    'new Q({ versions: { node: 10 } })': () => new QXHelper({ versions: { ...P.versions, node: 10 } }),
    'new Q(getter that throws)': () => new QXHelper(throwing),
    'Q(p) without new': () => QXHelper(P),
    'Q.call(Object.create(Q.prototype), p)': () => QXHelper.call(Object.create(QXHelper.prototype), P),
    'Reflect.construct(Q, [p], Other)': () => {
      const made = Reflect.construct(QXHelper, [P], Other);
      return `prototype is Other.prototype: ${Object.getPrototypeOf(made) === Other.prototype}, ` +
        `code: ${QXHelper.prototype.code.call(made, 'YWJj')}`;
    },
    'new Sub(p)': () => {
      const sub = new Sub(P);
      return `instanceof Sub: ${sub instanceof Sub}, code: ${sub.code('YWJj')}`;
    },
    'new Q(p).constructor': () => String(new QXHelper(P).constructor === QXHelper),
  };
  for (const [name, fn] of Object.entries(constructions)) rows[`construct: ${name}`] = outcome(fn);

  const receivers = {
    '{}': () => ({}),
    'Object.create(Q.prototype)': () => Object.create(QXHelper.prototype),
    null: () => null,
    undefined: () => undefined,
    5: () => 5,
    'a function': () => function f() {},
  };
  const argsOf = { serialize: ['a', 'b', 'c'], token: [], baseKey: [1], code: ['YWJj'], parse: ['YWJj'], marshal: ['YWJj', 1, true] };
  for (const method of METHODS) {
    for (const [name, make] of Object.entries(receivers)) {
      rows[`receiver: ${method} on ${name}`] = outcome(() => QXHelper.prototype[method].apply(make(), argsOf[method]));
    }
  }

  const h = new QXHelper(P);
  const wrong = { undefined, null: null, 5: 5, '{}': {}, true: true, symbol: Symbol('s'), bigint: 1n, "'x'": 'x' };
  for (const [name, w] of Object.entries(wrong)) {
    rows[`argument: code(${name})`] = outcome(() => h.code(w));
    rows[`argument: parse(${name})`] = outcome(() => h.parse(w));
    rows[`argument: serialize('a', ${name}, 'b')`] = outcome(() => h.serialize('a', w, 'b'));
    rows[`argument: marshal('YWJj', ${name}, true)`] = outcome(() => h.marshal('YWJj', w, true));
    rows[`argument: marshal('YWJj', 1, ${name})`] = outcome(() => h.marshal('YWJj', 1, w));
    rows[`argument: marshal(${name}, ${name}, ${name})`] = outcome(() => h.marshal(w, w, w));
  }
  const counts = {
    'parse()': () => h.parse(),
    'baseKey()': () => h.baseKey(),
    "serialize('a', 'b')": () => h.serialize('a', 'b'),
    'serialize()': () => h.serialize(),
    'code()': () => h.code(),
    'marshal()': () => h.marshal(),
    'token(1, 2, 3, 4, 5, 6, 7)': () => h.token(1, 2, 3, 4, 5, 6, 7).length,
    "code('YWJj', 1, 2, 3, 4, 5, 6)": () => h.code('YWJj', 1, 2, 3, 4, 5, 6),
  };
  for (const [name, fn] of Object.entries(counts)) rows[`count: ${name}`] = outcome(fn);
  return rows;
}

// The Promise forms' rows: each call's outcome as it settles (a form never
// throws at the call). `forms` holds codeAsync, marshalAsync and parseAsync:
// the package's exports in Node, init()'s result in a page.
async function settled(fn) {
  let promise;
  try {
    promise = fn();
  } catch (e) {
    return `threw at the call ${outcome(() => { throw e; })}`;
  }
  if (!(promise instanceof Promise)) return `returned ${outcome(() => promise)}`;
  try {
    const value = await promise;
    return `resolved ${outcome(() => value)}`;
  } catch (e) {
    return `rejected ${outcome(() => { throw e; })}`;
  }
}

export async function fidelityForms(forms) {
  const { codeAsync, marshalAsync, parseAsync } = forms;
  const calls = {
    'codeAsync()': () => codeAsync(),
    'parseAsync()': () => parseAsync(),
    'marshalAsync()': () => marshalAsync(),
    "marshalAsync('YWJj')": () => marshalAsync('YWJj'),
    "codeAsync('YWJj', 1, 2, 3, 4, 5, 6)": () => codeAsync('YWJj', 1, 2, 3, 4, 5, 6),
    "codeAsync.call({}, 'YWJj')": () => codeAsync.call({}, 'YWJj'),
    "parseAsync.call(null, 'YWJj')": () => parseAsync.call(null, 'YWJj'),
  };
  const wrong = { undefined, null: null, 5: 5, '{}': {}, true: true, symbol: Symbol('s'), bigint: 1n, "'x'": 'x' };
  for (const [name, w] of Object.entries(wrong)) {
    calls[`codeAsync(${name})`] = () => codeAsync(w);
    calls[`parseAsync(${name})`] = () => parseAsync(w);
    calls[`marshalAsync('YWJj', ${name}, true)`] = () => marshalAsync('YWJj', w, true);
    calls[`marshalAsync('YWJj', 1, ${name})`] = () => marshalAsync('YWJj', 1, w);
    calls[`marshalAsync(${name}, ${name}, ${name})`] = () => marshalAsync(w, w, w);
  }
  const rows = {};
  // Whether a form is a constructor, asked without calling it (the message
  // of `new f()` names the call site, which a minifier renames).
  const constructs = (f) => {
    try {
      Reflect.construct(function () {}, [], f);
      return 'a constructor';
    } catch (e) {
      return `not a constructor (${e.constructor.name})`;
    }
  };
  rows['form: names, lengths'] = [codeAsync, marshalAsync, parseAsync]
    .map((f) => `${f.name}/${f.length}, ${constructs(f)}`).join('; ');
  for (const [name, fn] of Object.entries(calls)) rows[`form: ${name}`] = await settled(fn);
  return rows;
}
