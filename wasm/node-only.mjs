// What a bundler for the browser gets for the bare 'qxwire' (the package's
// `browser` condition): the package entry is Node's (it needs Node's Buffer
// and loads the native binary), so each of its exports says where the
// browser's is, when it is used, instead of failing on something Node has.
const MESSAGE = "qxwire: the package entry 'qxwire' runs in Node; in a page or a Web Worker use " +
  "import { init } from 'qxwire/browser' and const { QXHelper } = await init()";

function unavailable() {
  throw new Error(MESSAGE);
}

export class QXHelper {
  constructor() {
    unavailable();
  }
}
export const build = 'none';
export const codeAsync = async () => unavailable();
export const marshalAsync = codeAsync;
export const parseAsync = codeAsync;
export const readToken = unavailable;
export const readTriple = unavailable;
export const verifyFrame = unavailable;
export default { QXHelper, build, codeAsync, marshalAsync, parseAsync, readToken, readTriple, verifyFrame };
