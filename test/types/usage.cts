// CommonJS use of the package's types: require() gives the same class.
import qxwire = require('qxwire');

const h = new qxwire.QXHelper({ versions: { node: '20.20.2', chrome: '1.2', napi: '9' } });
const crc: number = h.code('YWJj');
void crc;

// @ts-expect-error the module exports QXHelper and nothing by that name
qxwire.Helper;
