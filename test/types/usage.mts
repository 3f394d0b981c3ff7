// ESM use of the package's types. Lines marked @ts-expect-error must be
// rejected: tsc fails if one of them compiles.
import { QXHelper, type ParsedFrame, type QXHelperProcess } from 'qxwire';

const electronLike = { versions: { node: '20.20.2', chrome: '120.0.6099.56', napi: '9', v8: '11.3' } };
const h = new QXHelper(electronLike);

const crc: number = h.code('YWJj');
const frame: Buffer = h.marshal('YWJj', 7, true);
const fields: ParsedFrame = h.parse(frame.toString('base64'));
const body: Buffer = fields.body;
const flagByte: number = fields.compressed[0];
const triple: Buffer = h.serialize('a', 'bc', '');
const token: Buffer = h.token();
const hostKey: number = token.readUInt32BE(4) ^ token.readUInt32BE(0);
const key: number = h.baseKey(0);
const anyArgument: number = h.baseKey(undefined);
const shape: QXHelperProcess = electronLike;
void [crc, body, flagByte, triple, hostKey, key, anyArgument, shape];

// @ts-expect-error code takes Base64 text, not a number
h.code(42);
// @ts-expect-error marshal needs all three arguments
h.marshal('YWJj', 7);
// @ts-expect-error the key is a number
h.marshal('YWJj', '7', true);
// @ts-expect-error the flag is a boolean
h.marshal('YWJj', 7, 1);
// @ts-expect-error serialize takes three strings
h.serialize('a', 'b');
// @ts-expect-error parse needs its text
h.parse();
// @ts-expect-error baseKey needs an argument, though its value is not read
h.baseKey();
// @ts-expect-error code returns a number, not a Buffer
const notBuffer: Buffer = h.code('YWJj');
// @ts-expect-error parse's fields are Buffers, not strings
const notText: string = h.parse('AQ==').crc;
// @ts-expect-error the result has no version field
h.parse('AQ==').version;
// @ts-expect-error plain Node's process has no chrome version
new QXHelper({ versions: { node: '20.20.2', napi: '9' } });
// @ts-expect-error version strings, not numbers
new QXHelper({ versions: { node: 20, chrome: '120', napi: '9' } });
// @ts-expect-error the class needs new
QXHelper(electronLike);
void [notBuffer, notText];

// The receivers.
import { readToken, readTriple, verifyFrame, type TokenFields, type FrameCheck } from 'qxwire';

const fieldsOfToken: TokenFields = readToken(h.token());
const signedKey: number = fieldsOfToken.hostKey;
const consistent: boolean = fieldsOfToken.consistent;
const [first, second, third]: [string, string, string] = readTriple(h.serialize('a', 'b', 'c'));
const check: FrameCheck = verifyFrame(h.marshal('YWJj', 1, false));
const fromParse: FrameCheck = verifyFrame(h.parse('AQ=='));
const flag: boolean | null = check.compressed;
const version: number | null = fromParse.version;
readToken(new Uint8Array(12));
void [signedKey, consistent, first, second, third, flag, version];

// @ts-expect-error readToken takes bytes, not hex text
readToken('00112233');
// @ts-expect-error readTriple gives exactly three strings
const four: [string, string, string, string] = readTriple(h.serialize('a', 'b', 'c'));
// @ts-expect-error compressed may be null for a byte that is neither flag
const sure: boolean = check.compressed;
// @ts-expect-error verifyFrame takes a frame, not Base64 text
verifyFrame('AQ==');
void [four, sure];

// The Promise forms.
import { codeAsync, marshalAsync, parseAsync } from 'qxwire';

const later: Promise<number> = codeAsync('YWJj');
const laterFrame: Promise<Buffer> = marshalAsync('YWJj', 1, true);
const laterFields: Promise<ParsedFrame> = parseAsync('AQ==');
void [later, laterFrame, laterFields];
// @ts-expect-error the Promise resolves with a number, not the number itself
const notYet: number = codeAsync('YWJj');
// @ts-expect-error marshalAsync takes the key and the flag as the method does
marshalAsync('YWJj');
