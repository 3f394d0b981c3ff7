// The Promise forms against the synchronous methods, for a page's init()
// result or for Node's exports: short texts (which stay on the calling
// thread) and texts of 1 Mi UTF-16 units or more (which leave it), one of
// them longer than a slice of the hand-over with a surrogate pair cut by
// the slice's end; and the forms' rows of the fidelity table (wrong
// arguments, counts, receivers). Outcomes are plain JSON: a result's bytes
// as their length and a digest.
import { fidelityForms } from './fidelity.mjs';
const P = { versions: { node: '20.20.2', chrome: '120.0.6099.56', napi: '9' } };

// Where the hand-over cuts a long text (its slices are of 4 Mi units).
const SLICE = 4 << 20;

const body = (n) => 'QUJD'.repeat(n);
const FRAME = 'AQIDBAUGBwgJCgsMDQ4P';
const cutPair = () => {
  const head = body(SLICE / 4 - 1) + 'QUJ';
  return `${head}\ud83d\ude00${body(200000)}`;
};

// [method, args, whether the text is long]
const CASES = {
  'code short': ['code', ['YWJj']],
  'code empty': ['code', ['']],
  'code junk inside': ['code', ['YWJj\ud800QUJD é']],
  'marshal short': ['marshal', ['YWJj', -7, true]],
  'marshal extra arguments': ['marshal', ['YWJj', 2 ** 31, false, {}, () => 1]],
  'parse short': ['parse', ['AQIDBAUGBwgJCgsMDQ4PEA==']],
  'parse under 14 bytes': ['parse', ['AQID']],
  'code long': ['code', [body(300000)], true],
  'code long, two-byte text with a lone surrogate': ['code', [`${body(300000)}\ud800é${body(10)}`], true],
  'code longer than a slice, a pair cut at its end': ['code', [cutPair()], true],
  'marshal long': ['marshal', [`${FRAME}${body(300000)}`, -123456789, true], true],
  'marshal longer than a slice': ['marshal', [cutPair(), 5, false], true],
  'parse long': ['parse', [`${FRAME}${body(300000)}`], true],
  'parse long with extra arguments': ['parse', [`${FRAME}${body(300000)}`, 1, 2], true],
  // Long texts whose other arguments are wrong stay on the calling thread.
  "marshal(long, 'x', true)": ['marshal', [body(300000), 'x', true]],
  'marshal(long, 1, null)': ['marshal', [body(300000), 1, null]],
};

function digest(bytes) {
  let h = 0x811c9dc5;
  for (let i = 0; i < bytes.length; i++) h = Math.imul(h ^ bytes[i], 0x01000193) >>> 0;
  return `bytes ${bytes.length} ${h.toString(16)}`;
}

function shown(value) {
  if (value instanceof Uint8Array) return digest(value);
  if (value && typeof value === 'object') {
    return `${Object.getPrototypeOf(value) === Object.prototype ? 'object' : 'other'} ` +
      Object.entries(value).map(([k, v]) => `${k}: ${v instanceof Uint8Array ? digest(v) : typeof v}`).join(', ');
  }
  return `${typeof value} ${value}`;
}

const failure = (e) => `${e && e.constructor ? e.constructor.name : typeof e}: ${e && e.message}`;

function syncOutcome(fn) {
  try {
    return shown(fn());
  } catch (e) {
    return `threw ${failure(e)}`;
  }
}

async function laterOutcome(fn) {
  let promise;
  try {
    promise = fn();
  } catch (e) {
    return `threw at the call ${failure(e)}`;
  }
  if (!(promise instanceof Promise)) return `returned ${shown(promise)}`;
  try {
    return `resolved ${shown(await promise)}`;
  } catch (e) {
    return `rejected ${failure(e)}`;
  }
}

// Each case's synchronous outcome and its form's, in two groups: the short
// and refused ones, then the long ones (all at once, as callers may), with
// what `between` says after each group (in a page: how many workers were
// made).
export async function runForms(forms, QXHelper, between = () => null) {
  const h = new QXHelper(P);
  const out = { cases: {}, marks: [] };
  const entries = Object.entries(CASES);
  for (const long of [false, true]) {
    const group = entries.filter(([, [, , isLong]]) => Boolean(isLong) === long);
    const later = await Promise.all(group.map(([, [method, args]]) => laterOutcome(() => forms[`${method}Async`](...args))));
    group.forEach(([name, [method, args]], i) => {
      out.cases[name] = { sync: syncOutcome(() => h[method](...args)), later: later[i] };
    });
    out.marks.push(between());
  }
  out.fidelity = await fidelityForms(forms);
  return out;
}

export const LONG_CASES = Object.values(CASES).filter((c) => c[2]).length;

// Counts the Web Workers made from now on, and the results they post
// (messages with an id), by putting a counting subclass in the place of
// Worker.
export function countWorkers() {
  const counts = { made: 0, results: 0, failed: 0 };
  const Base = globalThis.Worker;
  globalThis.Worker = class extends Base {
    constructor(...args) {
      super(...args);
      counts.made++;
      this.addEventListener('message', ({ data }) => {
        if (data && data.id !== undefined) counts.results++;
      });
      this.addEventListener('error', () => { counts.failed++; });
    }
  };
  return () => ({ ...counts });
}
