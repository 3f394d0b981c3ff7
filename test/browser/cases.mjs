// The table the browser test runs, in the page and in a Web Worker with the
// WebAssembly build, and in Node with the native binary: every method, the
// strings whose UTF-8 bytes are easy to get wrong, bad arguments. Outcomes
// are plain JSON so the two sides can be compared as they are.
import { fidelityTable } from './fidelity.mjs';

const P = { versions: { node: '20.20.2', chrome: '120.0.6099.56', napi: '9' } };

const STRINGS = [
  '', 'a', 'é', 'x€y', '\u0000', '\u007f', '\u0080', '\u07ff', '\u0800', '\uffff', '\ufffd',
  '\ud800', '\udc00', '\udbff', '\udfff', 'a\ud800b', '\ud800\ud800', '\udc00\ud800', '\ud83d\ude00',
  'x\ud83d', '\ude00\ud83d', '\ud83d\ud83d\ude00', 'long ' + 'abc\ud800'.repeat(500),
];

const TEXTS = [
  'YWJj', 'AQIDBAUGBwgJCgsMDQ4P', 'AQIDBAUGBwgJCgsMDQ4PEA==', '', 'A', 'AB', 'ABC', '====', 'YW Jj',
  'YWJj\ud800', '\ud800YWJj', 'QUJD'.repeat(4096), ...STRINGS.map((s) => `AQIDBAUGBwgJCgsMDQ4P${s}QUJD`),
];

const WRONG = [undefined, null, 5, {}, true, 'x'];

function hex(bytes) {
  return Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
}

function outcome(fn) {
  try {
    const value = fn();
    if (value instanceof Uint8Array) return { bytes: hex(value) };
    if (value && typeof value === 'object') {
      return { fields: Object.fromEntries(Object.entries(value).map(([k, v]) => [k, hex(v)])) };
    }
    return { value };
  } catch (e) {
    return { thrown: `${e.constructor.name}: ${e.message}` };
  }
}

// Every case but the clock's, by name.
export function runCases(QXHelper) {
  const h = new QXHelper(P);
  const out = {};
  STRINGS.forEach((s, i) => {
    out[`serialize ${i}`] = outcome(() => h.serialize(s, STRINGS[(i + 5) % STRINGS.length], s + s));
  });
  TEXTS.forEach((text, i) => {
    out[`code ${i}`] = outcome(() => h.code(text));
    out[`marshal ${i}`] = outcome(() => h.marshal(text, i * -77777, i % 2 === 1));
    out[`parse ${i}`] = outcome(() => h.parse(text));
  });
  WRONG.forEach((w, i) => {
    out[`wrong serialize ${i}`] = outcome(() => h.serialize('a', w, 'b'));
    out[`wrong code ${i}`] = outcome(() => h.code(w));
    out[`wrong marshal ${i}`] = outcome(() => h.marshal('YWJj', w, w));
    out[`wrong parse ${i}`] = outcome(() => h.parse(w));
  });
  out['too few'] = [outcome(() => h.serialize('a')), outcome(() => h.parse()), outcome(() => h.baseKey())];
  out['without new'] = outcome(() => QXHelper(P));
  out['bad versions'] = [{ node: 'x1' }, { chrome: '1e999' }, { napi: '99999999999' }, { node: 10 }]
    .map((v) => outcome(() => new QXHelper({ versions: { ...P.versions, ...v } }).token().length));
  out.fidelity = fidelityTable(QXHelper);
  return out;
}

// token and baseKey, with the seconds read around them: equal to another
// build's only when both ran within the same second.
export function runClock(QXHelper) {
  const h = new QXHelper(P);
  const before = Math.floor(Date.now() / 1000);
  const token = hex(h.token());
  const baseKey = h.baseKey(0);
  const after = Math.floor(Date.now() / 1000);
  return { before, after, token, baseKey };
}
