// Wrong uses of the browser entry; marked as in wrong-node.mts. The check
// compiles this without Node's declarations, so Buffer must stay unknown:
// nothing the browser entry's types load may bring Node in.
import { init, readToken } from 'qxwire/browser'; // TS2614 the receivers are the Node entry's

const { QXHelper, codeAsync } = await init();
const h = new QXHelper({ versions: { node: '20.0.0', chrome: '120.0.0.0', napi: '9' } });

const bytes: Buffer = h.token(); // TS2580/TS2591 Buffer is Node's; results are Uint8Array
h.marshal('YWJj', 7); // TS2554 three arguments
new QXHelper({ versions: { node: '20.0.0', napi: '9' } }); // TS2741 chrome is required
void init({ wasm: 5 }); // TS2322 a URL, a Response, bytes or a module
void codeAsync(5); // TS2345 a string
void [bytes, readToken];
