// @ts-check
// CommonJS: frame a body, send the frame as Base64, split and check it on the
// other side. Run: node examples/commonjs.js
const { QXHelper, verifyFrame } = require('qxwire');

// Plain Node has no Chrome version: give the one your peers expect, since
// the host key is made from all three strings.
const helper = new QXHelper({ versions: { ...process.versions, chrome: '120.0.6099.56' } });

const body = Buffer.from('hello').toString('base64');
const frame = helper.marshal(body, 7, false);
const wire = frame.toString('base64');
console.log(wire);

const fields = helper.parse(wire);
const check = verifyFrame(fields);
console.log(fields.body.toString(), check.ok, check.key, check.compressed);
console.log(helper.code(body) === check.crc);
