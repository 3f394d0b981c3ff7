// @ts-check
// What the main process does for the renderer, kept apart from Electron so
// that it runs anywhere: each handler takes plain values (what crosses IPC)
// and returns plain values; main.js serves each on the channel `qxwire:NAME`.
// Bodies may be large, so marshal and verify use the Promise forms: the
// decoding runs on the thread pool and the main process keeps drawing. The renderer is not trusted, so every argument
// is checked before it reaches the add-on.
const { QXHelper, marshalAsync, parseAsync, verifyFrame, readToken } = require('qxwire');

/** @param {unknown} value @param {string} what */
function base64Text(value, what) {
  if (typeof value !== 'string') throw new TypeError(`${what} must be a Base64 string`);
  return value;
}

/**
 * @param {import('qxwire').QXHelperProcess} host Electron's `process`, or an
 *   object with the same three version strings
 */
function createHandlers(host) {
  const helper = new QXHelper(host);
  return {
    /** @param {unknown} body @param {unknown} key @param {unknown} compressed */
    marshal: async (body, key, compressed) => {
      if (!Number.isInteger(key)) throw new TypeError('key must be a 32-bit integer');
      const frame = await marshalAsync(base64Text(body, 'body'), Number(key), compressed === true);
      return frame.toString('base64');
    },
    /** @param {unknown} frame */
    verify: async (frame) => verifyFrame(await parseAsync(base64Text(frame, 'frame'))),
    token: () => readToken(helper.token()),
  };
}

module.exports = { createHandlers };
