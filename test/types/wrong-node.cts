// Wrong uses from CommonJS; marked as in wrong-node.mts.
import qxwire = require('qxwire');

qxwire.Helper; // TS2551 the module exports QXHelper and nothing by that name
new qxwire.QXHelper({ versions: process.versions }); // TS2741 plain Node's versions have no chrome
