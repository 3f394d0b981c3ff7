// TypeScript: the package's own declarations, checked under strict.
// Compile with the project's settings, or type-check: npx tsc --noEmit.
import { QXHelper, verifyFrame, type FrameCheck, type QXHelperProcess } from 'qxwire';

// In plain Node, process.versions has no chrome: add the one your peers use.
const host: QXHelperProcess = { versions: { ...process.versions, chrome: '120.0.6099.56' } };
const helper = new QXHelper(host);

function frameFor(text: string, key: number): string {
  return helper.marshal(Buffer.from(text).toString('base64'), key, false).toString('base64');
}

const check: FrameCheck = verifyFrame(helper.parse(frameFor('hello', -7)));
console.log(check.ok, check.key, check.compressed);
