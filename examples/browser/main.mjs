// @ts-check
// A page, a Web Worker or a sandboxed Electron renderer: the WebAssembly
// build through the browser entry, where no native add-on can load. In an
// application a bundler resolves 'qxwire/browser' and copies the .wasm file;
// index.html does it with an import map instead.
import { init } from 'qxwire/browser';

const { QXHelper, build } = await init();
const helper = new QXHelper({ versions: { node: '20.20.2', chrome: '120.0.6099.56', napi: '9' } });

const body = btoa('hello');
const frame = helper.marshal(body, 7, false);
const hex = Array.from(frame, (byte) => byte.toString(16).padStart(2, '0')).join('');
const out = /** @type {HTMLElement} */ (document.getElementById('out'));
out.textContent = `${build} build\nframe ${hex}\ncode ${helper.code(body)}`;
