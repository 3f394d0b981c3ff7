// Wrong uses in plain Node. Each line marked with an error code must fail to
// compile with exactly that code, and no other line may fail.
import { QXHelper, readToken, readTriple, verifyFrame, codeAsync, marshalAsync } from 'qxwire';

const h = new QXHelper({ versions: { ...process.versions, chrome: '120.0.6099.56' } });

new QXHelper(process); // TS2345 plain Node's process has no chrome version
new QXHelper({ versions: { node: process.versions.node, chrome: process.versions['chrome'] } }); // TS2322 possibly undefined
new QXHelper({ versions: { node: '20.20.2', napi: '9' } }); // TS2741 chrome is required
new QXHelper({ versions: { node: 20, chrome: '120', napi: '9' } }); // TS2322 version strings, not numbers
new QXHelper(process.versions); // TS2345/TS2741 the process, not its versions
QXHelper(h); // TS2348 the class needs new

h.code(42); // TS2345 code takes Base64 text, not a number
h.marshal('YWJj', 7); // TS2554 marshal needs all three arguments
h.marshal('YWJj', '7', true); // TS2345 the key is a number
h.marshal('YWJj', 7, 1); // TS2345 the flag is a boolean
h.marshal(Buffer.from('abc'), 7, true); // TS2345 the body is Base64 text, not bytes
h.serialize('a', 'b'); // TS2554 serialize takes three strings
h.parse(); // TS2554 parse needs its text
h.baseKey(); // TS2554 baseKey needs an argument, though its value is not read
const notBuffer: Buffer = h.code('YWJj'); // TS2322 code returns a number
const notText: string = h.parse('AQ==').crc; // TS2322 parse's fields are Buffers
h.parse('AQ==').version; // TS2339 the result has no version field
void [notBuffer, notText];

readToken('00112233'); // TS2345 readToken takes bytes, not hex text
const four: [string, string, string, string] = readTriple(h.serialize('a', 'b', 'c')); // TS2322 exactly three strings
const sure: boolean = verifyFrame(h.marshal('YWJj', 1, false)).compressed; // TS2322 may be null
verifyFrame('AQ=='); // TS2345 a frame, not Base64 text
void [four, sure];

const notYet: number = codeAsync('YWJj'); // TS2322 the Promise resolves with a number, not the number itself
marshalAsync('YWJj'); // TS2554 marshalAsync takes the key and the flag as the method does
void notYet;
