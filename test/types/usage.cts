// CommonJS use of the package's types: require() gives the same class.
import qxwire = require('qxwire');

const h = new qxwire.QXHelper({ versions: { ...process.versions, chrome: '1.2' } });
const crc: number = h.code('YWJj');
const frame: Buffer = h.marshal('YWJj', crc, false);
void frame;
