// @ts-check
// Electron main process: the native add-on is loaded here, where `process`
// has the node, chrome and napi versions the host key is made from. The page
// runs sandboxed and reaches the add-on over IPC, through preload.js.
const path = require('node:path');
const { app, BrowserWindow, ipcMain } = require('electron');
const { createHandlers } = require('./handlers');

const handlers = createHandlers(process);

app.whenReady().then(() => {
  ipcMain.handle('qxwire:marshal', (_event, body, key, compressed) => handlers.marshal(body, key, compressed));
  ipcMain.handle('qxwire:verify', (_event, frame) => handlers.verify(frame));
  ipcMain.handle('qxwire:token', () => handlers.token());
  const window = new BrowserWindow({
    width: 640,
    height: 400,
    webPreferences: { preload: path.join(__dirname, 'preload.js'), sandbox: true, contextIsolation: true },
  });
  void window.loadFile(path.join(__dirname, 'index.html'));
});

app.on('window-all-closed', () => app.quit());
