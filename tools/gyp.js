'use strict';
// binding.gyp as gyp itself resolves it: the one description of the build,
// read by every build that is not node-gyp's (CMake's core for the native
// tests, the WebAssembly build, the Windows cross build). gyp's gypd output
// holds each target with its variables, conditions and configurations
// applied; it is a Python literal, read through Python's own parser.
//
//   const { targets } = require('./gyp');
//   targets({ os: 'linux' }).qxwire_core.sources     // ['cppsrc/codec/base64.cc', ...]
//
//   node tools/gyp.js TARGET FIELD [--os OS] [-DNAME=VALUE ...]
//     prints FIELD of TARGET as a CMake list (a;b;c), e.g.
//     node tools/gyp.js qxwire_core sources
//   node tools/gyp.js TARGET FIELD... --cmake PREFIX
//     prints set(PREFIX_FIELD "a;b;c") for each FIELD: CMake code that one
//     run of gyp gives the whole target
//
// Each target is { type, sources, dependencies, defines, include_dirs,
// cflags, cflags_cc, ldflags, libraries, msvs_settings }: its Release
// configuration, sources relative to the checkout, include folders
// absolute. `os` is gyp's OS variable (linux, win, mac, ...; any other name,
// such as wasi, matches no OS condition of binding.gyp); `variables`
// override binding.gyp's own (e.g. { qxwire_werror: 0 }).
const fs = require('node:fs');
const path = require('node:path');
const { nodeGypCommand, run } = require('./run');

const root = path.resolve(__dirname, '..');

const HOST_OS = { linux: 'linux', darwin: 'mac', win32: 'win', freebsd: 'freebsd', openbsd: 'openbsd' }[process.platform]
  || process.platform;

// A gypd file as JSON.
function readGypd(file) {
  return JSON.parse(run('python3', ['-c',
    'import ast, json, sys; print(json.dumps(ast.literal_eval(open(sys.argv[1]).read())))', file]));
}

// One target of a gypd file, in its Release configuration. Relative folders
// are relative to the gyp file's folder `dir`; those inside it are named as
// inside `as` instead.
function releaseOf(t, dir, as) {
  const absolute = (d) => {
    const full = path.resolve(dir, d);
    return full === dir || full.startsWith(dir + path.sep) ? path.join(as, path.relative(dir, full)) : full;
  };
  const release = t.configurations.Release;
  const unresolved = JSON.stringify([t.sources, t.libraries, release]).match(/[<>]!?@?\([^)]*\)/);
  if (unresolved) throw new Error(`binding.gyp: ${t.target_name} keeps the unresolved ${unresolved[0]}`);
  return {
    type: t.type,
    sources: t.sources || [],
    dependencies: (t.dependencies || []).map((d) => d.replace(/^.*:/, '').replace(/#.*$/, '')),
    defines: release.defines || [],
    include_dirs: (release.include_dirs || []).map(absolute),
    cflags: release.cflags || [],
    cflags_cc: release.cflags_cc || [],
    ldflags: release.ldflags || [],
    libraries: t.libraries || [],
    msvs_settings: release.msvs_settings || {},
  };
}

// The targets of a gypd file by name; `as` is the folder the gyp file's
// folder stands for (by default itself).
function targetsOfGypd(file, as = path.dirname(file)) {
  const dir = path.dirname(file);
  return Object.fromEntries(readGypd(file).targets.map((t) => [t.target_name, releaseOf(t, dir, as)]));
}

// binding.gyp resolved by gyp alone, without node-gyp's own settings (its
// Node headers and host flags): what this project's build description says.
// gyp runs in a folder of its own under out/gyp, linking back to binding.gyp
// and cppsrc/, so that source paths read as in the checkout and the gypd
// file it writes beside binding.gyp is nobody else's.
function targets({ os = HOST_OS, variables = {} } = {}) {
  const gyp = path.join(gypDir(), 'gyp_main.py');
  fs.mkdirSync(path.join(root, 'out', 'gyp'), { recursive: true });
  const dir = fs.mkdtempSync(path.join(root, 'out', 'gyp', `${os}-`));
  try {
    for (const name of ['binding.gyp', 'cppsrc']) {
      fs.symlinkSync(path.relative(dir, path.join(root, name)), path.join(dir, name));
    }
    // What node-gyp's addon.gypi and common.gypi give every target and that
    // binding.gyp leaves to them: the module type and a Release
    // configuration to build.
    fs.writeFileSync(path.join(dir, 'defaults.gypi'), JSON.stringify({
      target_defaults: { type: 'loadable_module', default_configuration: 'Release', configurations: { Release: {} } },
    }));
    const defines = Object.entries({ OS: os, module_root_dir: root, ...variables }).map(([k, v]) => `-D${k}=${v}`);
    run('python3', [gyp, 'binding.gyp', '-f', 'gypd', '--depth=.', '-I', 'defaults.gypi', ...defines], { cwd: dir });
    return targetsOfGypd(path.join(dir, 'binding.gypd'), root);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

// The gyp that node-gyp carries, beside the node-gyp that npm runs.
function gypDir() {
  const [, [cli]] = nodeGypCommand();
  const dir = cli && path.join(path.dirname(cli), '..', 'gyp');
  if (!dir || !fs.existsSync(path.join(dir, 'gyp_main.py'))) throw new Error('node-gyp\'s gyp not found (npm carries it)');
  return dir;
}

if (require.main === module) {
  const args = process.argv.slice(2);
  const options = { variables: {} };
  const positional = [];
  let cmake;
  for (let i = 0; i < args.length; i++) {
    if (args[i] === '--os') options.os = args[++i];
    else if (args[i] === '--cmake') cmake = args[++i];
    else if (args[i].startsWith('-D')) {
      const [k, ...v] = args[i].slice(2).split('=');
      options.variables[k] = v.join('=');
    } else positional.push(args[i]);
  }
  const [name, ...fields] = positional;
  try {
    const target = targets(options)[name];
    if (!target) throw new Error(`binding.gyp has no target ${name}`);
    const lists = fields.map((field) => {
      if (!Array.isArray(target[field])) throw new Error(`no list ${field} in a target`);
      return target[field].join(';');
    });
    if (cmake === undefined) process.stdout.write(lists[0]);
    else {
      // A CMake quoted argument: backslash, quote and $ escaped.
      const quoted = (text) => `"${text.replace(/[\\"$]/g, (c) => `\\${c}`)}"`;
      process.stdout.write(fields.map((f, i) => `set(${cmake}_${f.toUpperCase()} ${quoted(lists[i])})\n`).join(''));
    }
  } catch (e) {
    console.error(`gyp: ${e.message}`);
    process.exitCode = 1;
  }
}

module.exports = { targets, targetsOfGypd };
