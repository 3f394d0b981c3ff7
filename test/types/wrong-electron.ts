// Wrong uses in an Electron main process; marked as in wrong-node.mts.
import { app } from 'electron';
import { QXHelper } from 'qxwire';

new QXHelper(process.versions); // TS2345/TS2741 the process, not its versions
new QXHelper(app); // TS2345/TS2741 not a process
new QXHelper({ versions: { node: process.versions.node, chrome: process.versions.chrome, napi: 9 } }); // TS2322 a string
new QXHelper({ versions: { ...process.versions, chrome: Number(process.versions.chrome) } }); // TS2322 a string
new QXHelper(process).marshal(process.versions.electron, 1); // TS2554 three arguments
