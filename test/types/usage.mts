// ESM use of the package's types with Node's own declarations: every line
// here must compile under strict settings.
import { QXHelper, type ParsedFrame, type QXHelperProcess } from 'qxwire';

// Plain Node: the running versions, with the chrome version the peers use.
const fromProcess = new QXHelper({ versions: { ...process.versions, chrome: '120.0.6099.56' } });
const byField = new QXHelper({
  versions: { node: process.versions.node, chrome: '120.0.6099.56', napi: process.versions.napi },
});
const electronLike = { versions: { node: '20.20.2', chrome: '120.0.6099.56', napi: '9', v8: '11.3' } };
const h = new QXHelper(electronLike);
void [fromProcess, byField];

const crc: number = h.code('YWJj');
const frame: Buffer = h.marshal('YWJj', 7, true);
const fields: ParsedFrame = h.parse(frame.toString('base64'));
const body: Buffer = fields.body;
const flagByte: number | undefined = fields.compressed[0];
const triple: Buffer = h.serialize('a', 'bc', '');
const token: Buffer = h.token();
const hostKey: number = token.readUInt32BE(4) ^ token.readUInt32BE(0);
const key: number = h.baseKey(0);
const anyArgument: number = h.baseKey(undefined);
const shape: QXHelperProcess = electronLike;
const sent: Uint8Array = frame;
void [crc, body, flagByte, triple, hostKey, key, anyArgument, shape, sent];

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

// The Promise forms.
import { codeAsync, marshalAsync, parseAsync } from 'qxwire';

const later: Promise<number> = codeAsync('YWJj');
const laterFrame: Promise<Buffer> = marshalAsync('YWJj', 1, true);
const laterFields: Promise<ParsedFrame> = parseAsync('AQ==');
void [later, laterFrame, laterFields];
