#!/usr/bin/env node
'use strict';
// qxwire: look inside frames, triples and tokens from the command line.
// Exit status: 0 done, 2 bad usage or bad input, 3 a --check that failed,
// 1 any other failure (the module cannot be loaded, the output
// cannot be written, an internal error). Errors are one line on standard
// error, never a stack trace. The contract is told in full by --help and in
// docs/cli.md.

const fs = require('node:fs');
const { parseArgs } = require('node:util');
const { isUtf8, constants: { MAX_STRING_LENGTH } } = require('node:buffer');
const { version } = require('../package.json');
// The receivers are plain JavaScript: read-token and read-triple work even
// where neither the native binary nor the WebAssembly build can be loaded.
const { readToken, readTriple, verifyFrame } = require('../lib/receivers');

class UsageError extends Error {}
// A failure that is neither the user's input nor a fault of the tool.
class Failure extends Error {}
// A --check that found the frame or token wrong: the output is printed and
// the status is CHECK_FAILED.
const CHECK_FAILED = 3;

// Plain Node's process has no Chrome version; the tool stands in 0 for it.
const DEFAULT_CHROME = '0';

const hostOptions = {
  node: { type: 'string' },
  chrome: { type: 'string' },
  napi: { type: 'string' },
};
const checkOption = { check: { type: 'boolean' } };

// The class, loaded on first use (native, or the WebAssembly build where no
// native binary loads).
let nativeClass = null;
function QXHelperClass() {
  if (nativeClass === null) {
    try {
      nativeClass = require('../index.js').QXHelper;
    } catch (e) {
      const reason = String(e && e.message ? e.message : e).split('\n')[0];
      throw new Failure(`the module could not be loaded: ${reason}`);
    }
  }
  return nativeClass;
}

function helper(opts = {}) {
  const QXHelper = QXHelperClass();
  const versions = { node: process.versions.node, chrome: DEFAULT_CHROME, napi: process.versions.napi };
  // Each given version is tried on its own first, so that a value the module
  // does not convert is reported with the option that carried it.
  for (const name of Object.keys(hostOptions)) {
    if (opts[name] === undefined) continue;
    try {
      new QXHelper({ versions: { ...versions, [name]: opts[name] } });
    } catch (e) {
      throw new UsageError(`--${name} '${opts[name]}' is not a version the module converts: ${e.message}`);
    }
    versions[name] = opts[name];
  }
  return new QXHelper({ versions });
}

function parseKey(text) {
  if (text === undefined) throw new UsageError('marshal needs --key N');
  const value = /^[+-]?\d{1,10}$/.test(text) ? Number(text) : NaN;
  if (!Number.isInteger(value) || value < -2147483648 || value > 2147483647) {
    throw new UsageError(`--key must be a 32-bit integer (-2147483648 to 2147483647), got '${text}'`);
  }
  return value;
}

// Hex with optional white space between the digits.
function parseHex(text, what) {
  const digits = text.replace(/\s+/g, '');
  const bad = digits.search(/[^0-9a-fA-F]/);
  if (bad !== -1) {
    throw new UsageError(`${what}: '${digits[bad]}' at position ${bad} is not a hex digit`);
  }
  if (digits.length % 2 !== 0) {
    throw new UsageError(`${what}: hex has an odd number of digits (${digits.length})`);
  }
  return Buffer.from(digits, 'hex');
}

// Input errors from the receivers are the user's, not the tool's.
function asUsage(fn) {
  try {
    return fn();
  } catch (e) {
    if (e instanceof RangeError || e instanceof TypeError) throw new UsageError(e.message);
    throw e;
  }
}

function table(rows) {
  const width = Math.max(...rows.map(([name]) => name.length)) + 2;
  return rows.map(([name, value]) => name.padEnd(width) + value).join('\n');
}

const WINDOW = 2 ** 32;

// A token carries the low 32 bits of its second, which repeat every 2^32 s
// (about 136 years). The date shown is that of the second with those low
// bits nearest to now, i.e. within 2^31 s either side of the current time.
function nearestSecond(low32, now = Math.floor(Date.now() / 1000)) {
  const base = now - (((now % WINDOW) + WINDOW) % WINDOW);
  let best = base + low32;
  for (const candidate of [best - WINDOW, best + WINDOW]) {
    if (Math.abs(candidate - now) < Math.abs(best - now)) best = candidate;
  }
  return best;
}

function tokenRows(fields) {
  const date = new Date(nearestSecond(fields.time) * 1000).toISOString().replace('.000Z', 'Z');
  return [
    ['random', String(fields.random)],
    ['hostKey', String(fields.hostKey)],
    ['time', `${fields.time} (mod 2^32; nearest to now: ${date})`],
    ['consistent', String(fields.consistent)],
  ];
}

const commands = {
  code: {
    usage: 'qxwire code <base64>',
    about: 'Prints the CRC-32 of the bytes the Base64 text decodes to.',
    args: ['base64'],
    run([text]) {
      const crc = helper().code(text);
      return { text: String(crc), json: { crc } };
    },
  },
  marshal: {
    usage: 'qxwire marshal <base64> --key N [--compressed] [--hex]',
    about: 'Builds a frame around the decoded body and prints it as Base64 (or hex).\n' +
      'A negative key is written --key=-7.',
    args: ['base64'],
    options: { key: { type: 'string' }, compressed: { type: 'boolean' }, hex: { type: 'boolean' } },
    run([text], opts) {
      const key = parseKey(opts.key);
      const frame = helper().marshal(text, key, opts.compressed === true);
      const encoding = opts.hex ? 'hex' : 'base64';
      const out = frame.toString(encoding);
      return { text: out, json: { frame: out, encoding } };
    },
  },
  parse: {
    usage: 'qxwire parse <base64> [--check]',
    about: 'Splits a Base64 frame and prints its four fields in hex and whether the CRC matches the body.\n' +
      `With --check the status is ${CHECK_FAILED} when the CRC does not match or the frame is shorter than its header.`,
    args: ['base64'],
    options: checkOption,
    run([text], opts) {
      const fields = helper().parse(text);
      let check;
      try {
        check = verifyFrame(fields);
      } catch (e) {
        if (!(e instanceof RangeError)) throw e;
        check = null;
      }
      const hex = {
        crc: fields.crc.toString('hex'),
        key: fields.key.toString('hex'),
        compressed: fields.compressed.toString('hex'),
        body: fields.body.toString('hex'),
      };
      let verdict = 'frame shorter than its 14-byte header';
      if (check) {
        const computed = check.computed.toString(16).padStart(8, '0');
        verdict = check.ok ? `ok (body CRC-32 ${computed})` : `MISMATCH (body CRC-32 ${computed})`;
      }
      return {
        text: table([...Object.entries(hex).map(([k, v]) => [k, v || '(empty)']), ['crc check', verdict]]),
        json: { ...hex, crcMatches: check ? check.ok : null, computed: check ? check.computed : null },
        failed: opts.check === true && !(check && check.ok),
      };
    },
  },
  serialize: {
    usage: 'qxwire serialize <a> <b> <c>',
    about: 'Packs three strings into a length-prefixed triple (b, a, c) and prints it in hex.',
    args: ['a', 'b', 'c'],
    run([a, b, c]) {
      const out = helper().serialize(a, b, c).toString('hex');
      return { text: out, json: { triple: out } };
    },
  },
  token: {
    usage: 'qxwire token [--node V] [--chrome V] [--napi V]',
    about: 'Makes a token and prints it in hex with its decoded fields.\n' +
      `The versions default to this Node's node and napi versions and chrome ${DEFAULT_CHROME}.`,
    args: [],
    options: hostOptions,
    run(_, opts) {
      const token = helper(opts).token();
      const fields = readToken(token);
      return {
        text: table([['token', token.toString('hex')], ...tokenRows(fields)]),
        json: { token: token.toString('hex'), ...fields },
      };
    },
  },
  info: {
    usage: 'qxwire info',
    about: 'Prints the package version, the build that serves (native or wasm) and why the native one did not load.\n' +
      'The status is 1 when neither build loads.',
    args: [],
    run() {
      let builds;
      let serving = 'none';
      try {
        const chosen = require('../lib/load').current();
        builds = { native: chosen.native, wasm: chosen.wasm };
        serving = chosen.build;
      } catch (e) {
        builds = e.builds || { native: { loaded: false, reason: String(e && e.message ? e.message : e) },
          wasm: { loaded: false, reason: 'not tried' } };
      }
      const what = (b) => (b.loaded ? `loaded (${b.path ?? 'path unknown'})` : `not loaded: ${b.reason}`);
      const runtime = `${process.release.name} ${process.version} ${process.platform}-${process.arch}`;
      return {
        text: table([['version', version], ['build', serving], ['native', what(builds.native)],
          ['wasm', what(builds.wasm)], ['runtime', runtime]]),
        json: { version, build: serving, native: builds.native, wasm: builds.wasm, runtime },
        status: serving === 'none' ? 1 : 0,
      };
    },
  },
  'read-token': {
    usage: 'qxwire read-token <hex> [--check]',
    about: 'Reads a 12-byte token back into its random word, host key and time.\n' +
      `With --check the status is ${CHECK_FAILED} when the random word is not the generator's draw for that time.`,
    args: ['hex'],
    options: checkOption,
    run([hex], opts) {
      const fields = asUsage(() => readToken(parseHex(hex, 'token')));
      return { text: table(tokenRows(fields)), json: fields, failed: opts.check === true && !fields.consistent };
    },
  },
  'read-triple': {
    usage: 'qxwire read-triple <hex>',
    about: 'Reads a length-prefixed triple back into its three strings, in argument order.',
    args: ['hex'],
    run([hex]) {
      const strings = asUsage(() => readTriple(parseHex(hex, 'triple')));
      return {
        text: table(strings.map((s, i) => [`argument ${i}`, JSON.stringify(s)])),
        json: { arguments: strings },
      };
    },
  },
};

function commandHelp(name) {
  const c = commands[name];
  const lines = [`usage: ${c.usage} [--json]`, '', c.about];
  if (c.args.length) lines.push('', 'An argument given as - is read from standard input (see qxwire --help).');
  return lines.join('\n');
}

function toolHelp() {
  const width = Math.max(...Object.keys(commands).map((n) => n.length)) + 2;
  return [
    'usage: qxwire <command> [arguments] [--json]',
    '',
    'Commands:',
    ...Object.entries(commands).map(([n, c]) => `  ${n.padEnd(width)}${c.about.split('\n')[0]}`),
    '',
    'qxwire <command> --help shows one command; --json prints one JSON object;',
    '--version prints the version; qxwire info also says which build serves.',
    '',
    'Standard input: an argument given as - is read from it, as UTF-8 text,',
    'taken as it is (a final newline included) except that a leading byte-order',
    `mark is dropped. Bytes that are not UTF-8, a directory, or more than ${MAX_STRING_LENGTH} bytes`,
    'are refused with status 2.',
    '',
    'Times: a token holds the low 32 bits of its UTC second; the date shown is',
    'the second with those bits nearest to now (within 2^31 s either way).',
    '',
    'Exit status: 0 done; 2 bad usage or input; 3 a --check found a CRC mismatch,',
    'a frame shorter than its header or an inconsistent token; 1 the module',
    'cannot be loaded (only read-token and read-triple work without it),',
    'the output cannot be written, or an internal error. Output cut short by a',
    'closed pipe ends quietly with status 0. Errors are one line on standard error.',
  ].join('\n');
}

// parseArgs refuses "--key -7" as ambiguous; a value that is a negative
// number is plainly meant as the option's value, so pass it as "--key=-7".
function joinNegativeValues(args, options) {
  const out = [];
  for (let i = 0; i < args.length; i++) {
    const name = args[i].startsWith('--') ? args[i].slice(2) : null;
    if (name && options[name]?.type === 'string' && /^-\d/.test(args[i + 1] ?? '')) {
      out.push(`${args[i]}=${args[++i]}`);
    } else {
      out.push(args[i]);
    }
  }
  return out;
}

const BOM = Buffer.from([0xef, 0xbb, 0xbf]);

// Standard input as text: UTF-8, a leading byte-order mark dropped; a
// directory, bytes that are not UTF-8 and more bytes than a string can hold
// are refused.
async function readStdin() {
  let stat = null;
  try {
    stat = fs.fstatSync(0);
  } catch { /* no descriptor to look at: read what the stream gives */ }
  if (stat && stat.isDirectory()) throw new UsageError('standard input is a directory, not text');
  const chunks = [];
  let size = 0;
  try {
    for await (const chunk of process.stdin) {
      size += chunk.length;
      if (size > MAX_STRING_LENGTH + BOM.length) break;
      chunks.push(chunk);
    }
  } catch (e) {
    if (e && e.code === 'EISDIR') throw new UsageError('standard input is a directory, not text');
    throw e;
  }
  let bytes = Buffer.concat(chunks);
  if (bytes.subarray(0, 3).equals(BOM)) bytes = bytes.subarray(3);
  if (size > MAX_STRING_LENGTH + BOM.length || bytes.length > MAX_STRING_LENGTH) {
    throw new UsageError(`standard input is larger than ${MAX_STRING_LENGTH} bytes, the most this host's strings hold`);
  }
  if (!isUtf8(bytes)) throw new UsageError('standard input is not UTF-8 text');
  return bytes.toString('utf8');
}

async function main(argv) {
  const [name, ...rest] = argv;
  if (name === undefined || name === '--help' || name === '-h') return { text: toolHelp() };
  if (name === '--version' || name === '-v') return { text: version };
  const command = Object.hasOwn(commands, name) ? commands[name] : null;
  if (!command) throw new UsageError(`unknown command '${name}' (qxwire --help lists them)`);

  const options = { ...command.options, json: { type: 'boolean' }, help: { type: 'boolean', short: 'h' } };
  let parsed;
  try {
    parsed = parseArgs({
      args: joinNegativeValues(rest, options),
      options,
      allowPositionals: true,
      strict: true,
    });
  } catch (e) {
    const option = /'(-[^']*)'/.exec(e.message);
    if (e.code === 'ERR_PARSE_ARGS_UNKNOWN_OPTION' && option) {
      throw new UsageError(`unknown option '${option[1]}' for ${name} (usage: ${command.usage})`);
    }
    if (typeof e.code === 'string' && e.code.startsWith('ERR_PARSE_ARGS')) {
      throw new UsageError(e.message.split('\n')[0]);
    }
    throw e;
  }
  const { values, positionals } = parsed;
  if (values.help) return { text: commandHelp(name) };
  if (positionals.length < command.args.length) {
    throw new UsageError(`${name} needs <${command.args[positionals.length]}> (usage: ${command.usage})`);
  }
  if (positionals.length > command.args.length) {
    throw new UsageError(`${name} takes ${command.args.length} argument(s), got ${positionals.length} ` +
      `(usage: ${command.usage})`);
  }
  const fromStdin = positionals.filter((p) => p === '-').length;
  if (fromStdin > 1) throw new UsageError('only one argument can be read from standard input');
  if (fromStdin === 1) {
    const input = await readStdin();
    positionals[positionals.indexOf('-')] = input;
  }
  const result = command.run(positionals, values);
  return values.json ? { text: JSON.stringify(result.json), failed: result.failed, status: result.status } : result;
}

// A write to a pipe whose reader has gone: Node's EPIPE, Deno's BrokenPipe.
const closedPipe = (e) => Boolean(e) && (e.code === 'EPIPE' || e.name === 'BrokenPipe');

// The process then ends on its own, with the status set: leaving at once
// would cut short what the host still has running.
function writeFailed(e) {
  if (closedPipe(e)) return;
  process.stderr.write(`qxwire: cannot write the output: ${e && e.message ? e.message : e}\n`);
  process.exitCode = 1;
}

// Writes the output and ends with the status; a closed pipe ends quietly,
// any other write failure in one line. A host may report the failure as an
// event or throw it from the write.
function finish(text, status) {
  process.exitCode = status;
  process.stdout.on('error', writeFailed);
  try {
    process.stdout.write(text);
  } catch (e) {
    writeFailed(e);
  }
}

main(process.argv.slice(2)).then(
  (result) => finish(result.text + '\n', result.failed ? CHECK_FAILED : result.status ?? 0),
  (e) => {
    const usage = e instanceof UsageError;
    const known = usage || e instanceof Failure;
    process.stderr.write(`qxwire: ${known ? '' : 'internal error: '}${e && e.message ? e.message : e}\n`);
    process.exitCode = usage ? 2 : 1;
  },
);
