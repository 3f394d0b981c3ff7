'use strict';
// The calls the stress test makes on every thread: every method, failing calls
// included, with fixed arguments. outcomes() reduces each call to a string, so
// that a worker's results can be compared with the main thread's as they are.
const { firstDraw, quirks } = require('./support');

const P = { versions: { node: '10.11.0', chrome: '66.0.3359.181', napi: '3' } };

const body = Buffer.from(Array.from({ length: 301 }, (_, i) => (i * 37 + 11) & 0xff));
const text = body.toString('base64');
const frameText = Buffer.concat([Buffer.from('01cafebabe0000000012345678', 'hex'), Buffer.from('n'), body])
  .toString('base64');

const nowSecond = () => Math.floor(Date.now() / 1000);

// The clock-dependent results cannot be compared between threads, so this call
// reports only whether baseKey and token agree with the seconds around them.
function clockAgrees(h) {
  const before = nowSecond();
  const key = h.baseKey(0);
  const t = h.token();
  const after = nowSecond();
  const r = t.readUInt32BE(0);
  const time = (t.readUInt32BE(8) ^ r) >>> 0;
  const drawnWithin = (v) => Array.from({ length: after - before + 1 }, (_, i) => firstDraw(before + i)).includes(v);
  // A token may straddle a turn of the second: r then belongs to the one before.
  const ok = time >= before && time <= after && (r === firstDraw(time) || r === firstDraw(time - 1))
    && drawnWithin(r) && drawnWithin(key);
  return ok ? 'agrees with the clock' : `key ${key} token ${t.toString('hex')} in ${before}..${after}`;
}

const CASES = [
  ['code', (h) => h.code(text)],
  ['code of nothing', (h) => h.code('')],
  ['code stops at a space', (h) => h.code('YW Jj')],
  ['marshal', (h) => h.marshal(text, -7, true)],
  ['marshal, key wraps', (h) => h.marshal('YWJj', 2 ** 31 + 5, false)],
  ['parse', (h) => h.parse(frameText)],
  ['parse of a short frame', (h) => h.parse('AQID')],
  ['serialize', (h) => h.serialize('a', 'b\u00e9', '\u0000z\ud83d\ude00')],
  ['host key', (h) => { const t = h.token(); return (t.readUInt32BE(4) ^ t.readUInt32BE(0)) | 0; }],
  ['clock', clockAgrees],
  ['serialize, wrong type', (h) => h.serialize('a', 1, 'b')],
  ['serialize, too few', (h) => h.serialize('a')],
  ['marshal, three wrong types', (h) => h.marshal(1, 'x', 2)],
  ['code of a number', (h) => h.code(5)],
  ['parse of nothing', (h) => h.parse()],
  ['baseKey of nothing', (h) => h.baseKey()],
  ['method on a plain object', (h) => h.code.call({}, 'YWJj')],
  ['construction, bad version', (h, QXHelper) => new QXHelper({ versions: { ...P.versions, node: 'x' } })],
  ['construction, throwing getter', (h, QXHelper) => new QXHelper({ get versions() { throw new RangeError('g'); } })],
  // Where the host lets the class be called without new, the call wraps the
  // global object; that is the host's doing and is left out.
  ...(quirks.callableClass ? [] : [['construction without new', (h, QXHelper) => QXHelper(P)]]),
];

function describe(value) {
  if (Buffer.isBuffer(value)) return `Buffer ${value.toString('hex')}`;
  if (value && typeof value === 'object') {
    return `{ ${Object.entries(value).map(([k, v]) => `${k}: ${describe(v)}`).join(', ')} }`;
  }
  return `${typeof value} ${String(value)}`;
}

function outcome(fn) {
  try {
    return describe(fn());
  } catch (e) {
    return `throws ${e && e.constructor && e.constructor.name}: ${e && e.message}`;
  }
}

// One pass over every case with a freshly constructed instance.
function outcomes(QXHelper) {
  const h = new QXHelper(P);
  return CASES.map(([name, fn]) => `${name}: ${outcome(() => fn(h, QXHelper))}`);
}

module.exports = { outcomes };
