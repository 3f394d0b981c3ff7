#!/usr/bin/env node
'use strict';
// qxwire: look inside frames, triples and tokens from the command line.
// Exit status: 0 done, 2 bad usage or bad input, 1 internal failure. Errors
// are one line on standard error, never a stack trace.

const { parseArgs } = require('node:util');
const { version } = require('../package.json');
const { QXHelper, readToken, readTriple, verifyFrame } = require('../index.js');

class UsageError extends Error {}

// Plain Node's process has no Chrome version; the tool stands in 0 for it.
const DEFAULT_CHROME = '0';

const hostOptions = {
  node: { type: 'string' },
  chrome: { type: 'string' },
  napi: { type: 'string' },
};

function helper(opts = {}) {
  return new QXHelper({
    versions: {
      node: opts.node ?? process.versions.node,
      chrome: opts.chrome ?? DEFAULT_CHROME,
      napi: opts.napi ?? process.versions.napi,
    },
  });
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

function tokenRows(fields) {
  const date = new Date(fields.time * 1000).toISOString().replace('.000Z', 'Z');
  return [
    ['random', String(fields.random)],
    ['hostKey', String(fields.hostKey)],
    ['time', `${fields.time} (${date})`],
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
    usage: 'qxwire parse <base64>',
    about: 'Splits a Base64 frame and prints its four fields in hex and whether the CRC matches the body.',
    args: ['base64'],
    run([text]) {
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
  'read-token': {
    usage: 'qxwire read-token <hex>',
    about: 'Reads a 12-byte token back into its random word, host key and time.',
    args: ['hex'],
    run([hex]) {
      const fields = asUsage(() => readToken(parseHex(hex, 'token')));
      return { text: table(tokenRows(fields)), json: fields };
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
  if (c.args.length) lines.push('', 'An argument given as - is read from standard input.');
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
    'an argument given as - is read from standard input; --version prints the version.',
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

async function readStdin() {
  const chunks = [];
  for await (const chunk of process.stdin) chunks.push(chunk);
  return Buffer.concat(chunks).toString('utf8');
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
  return values.json ? { text: JSON.stringify(result.json) } : result;
}

main(process.argv.slice(2)).then(
  (result) => {
    process.stdout.write(result.text + '\n');
  },
  (e) => {
    const usage = e instanceof UsageError;
    process.stderr.write(`qxwire: ${usage ? '' : 'internal error: '}${e && e.message ? e.message : e}\n`);
    process.exitCode = usage ? 2 : 1;
  },
);
