// @ts-check
// ES modules: the triple and the token, and reading both back.
// Run: node examples/esm.mjs
import { QXHelper, readTriple, readToken } from 'qxwire';

const helper = new QXHelper({ versions: { node: '20.20.2', chrome: '120.0.6099.56', napi: '9' } });

const triple = helper.serialize('user', 'host', 'é');
console.log(triple.toString('hex'));
console.log(readTriple(triple).join(' '));

const token = readToken(helper.token());
console.log(token.hostKey, token.consistent);
