// @ts-check
// Preload script of a sandboxed renderer: it may require only a few of
// Electron's modules, not a native add-on, so it forwards calls to the main
// process. Channel names match handlers.js.
const { contextBridge, ipcRenderer } = require('electron');

contextBridge.exposeInMainWorld('qxwire', {
  /** @param {string} body Base64 @param {number} key @param {boolean} compressed */
  marshal: (body, key, compressed) => ipcRenderer.invoke('qxwire:marshal', body, key, compressed),
  /** @param {string} frame Base64 */
  verify: (frame) => ipcRenderer.invoke('qxwire:verify', frame),
  token: () => ipcRenderer.invoke('qxwire:token'),
});
