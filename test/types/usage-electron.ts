// An Electron main process in TypeScript, against Electron's declarations:
// its `process` carries the node, chrome and napi versions.
import { app, ipcMain } from 'electron';
import { QXHelper, verifyFrame, type QXHelperProcess } from 'qxwire';

const helper = new QXHelper(process);
const host: QXHelperProcess = process;
const again = new QXHelper({ versions: { node: process.versions.node, chrome: process.versions.chrome, napi: process.versions.napi } });

ipcMain.handle('qxwire:marshal', (_event, body: string, key: number) => helper.marshal(body, key, false).toString('base64'));
void app.whenReady().then(() => {
  const ok: boolean = verifyFrame(again.marshal('YWJj', 7, true)).ok;
  void [ok, host];
});
