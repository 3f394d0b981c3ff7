// @ts-check
// The sandboxed page: window.qxwire is what preload.js exposed.
void (async () => {
  const out = /** @type {HTMLElement} */ (document.getElementById('out'));
  const frame = await window.qxwire.marshal(btoa('hello'), 7, false);
  const check = await window.qxwire.verify(frame);
  const token = await window.qxwire.token();
  out.textContent = `frame ${frame}\ncrc ok ${check.ok}\nhost key ${token.hostKey}`;
})();
