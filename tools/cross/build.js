'use strict';
// Cross-builds the add-on for Linux arm64 and Windows x64 into
// prebuilds/<platform>-<arch>/, named as node-gyp-build looks for a Node-API
// binary (common.js). Both come from binding.gyp through node-gyp and its own
// gyp, each in out/cross/<platform>-<arch>/, which links back to binding.gyp
// and cppsrc/ (node-gyp always writes to ./build of the folder it runs in):
//
//   linux-arm64  node-gyp rebuild --arch=arm64, with the aarch64-linux-gnu
//                tools in CC, CXX, LINK and AR.
//   win32-x64    node-gyp configure with gyp's gypd output and OS=win: every
//                target as gyp resolves it for Windows, node-gyp's own
//                settings, variables and conditions applied. Its sources are
//                compiled with mingw-w64 with those defines, include folders
//                and flags, plus the GCC spelling of the few MSVC settings
//                that change the code (exceptions, RTTI, static runtime), and
//                linked against a delay-import library of node.exe made by
//                dlltool, the DLL that the target delay-loads.
//
// Each binary is checked before it is kept: the Windows one may import only
// system DLLs, besides node.exe, which it must delay-load; each exports only
// _register_addon_, the registration pointer. For the test of the
// delay-load hook, the Windows build also links out/cross/win32-x64/
// qxwire-nohook.node: the same objects without the hook.
//
// Run it through npm (npm run build:cross), which puts node-gyp and its
// settings (nodedir and the like) in the environment.
// Usage: node tools/cross/build.js [win32-x64] [linux-arm64]
const fs = require('node:fs');
const path = require('node:path');
const { root, PLATFORMS, headers, jobs } = require('./common');
const { nodeGypCommand, run, runAll } = require('../run');
const { targetsOfGypd } = require('../gyp');

const MODULE_TARGET = 'qxwire';
const HOOK_SOURCE = 'cppsrc/main/winhook.cc';

// DLLs that every Windows installation has; the module may import these.
const SYSTEM_DLLS = new Set(['kernel32.dll', 'msvcrt.dll', 'ntdll.dll', 'advapi32.dll', 'user32.dll', 'bcrypt.dll']);

// The MSVC compiler settings of a resolved target that GCC spells as flags:
// [setting, value, compile flags, link flags]. /MT (RuntimeLibrary 0) links
// the C++ and threading runtimes into the module, so that it imports only
// system DLLs.
const MSVC_AS_GCC = [
  ['ExceptionHandling', '0', ['-fno-exceptions'], []],
  ['RuntimeTypeInfo', 'false', ['-fno-rtti'], []],
  ['RuntimeLibrary', '0', [], ['-static']],
];

// A build folder of its own for node-gyp, linking back to the sources.
function gypFolder(tuple) {
  const dir = path.join(root, 'out', 'cross', tuple);
  fs.rmSync(dir, { recursive: true, force: true });
  fs.mkdirSync(dir, { recursive: true });
  for (const name of ['binding.gyp', 'cppsrc']) {
    fs.symlinkSync(path.relative(dir, path.join(root, name)), path.join(dir, name));
  }
  return dir;
}

// Runs node-gyp in a folder; prints what the compilers said, if anything.
function runNodeGyp(dir, args, env = {}) {
  const [cmd, pre] = nodeGypCommand();
  const out = run(cmd, [...pre, ...args], { cwd: dir, env: { ...process.env, ...env } });
  const said = out.split('\n').filter((l) => /\b(warning|note):/.test(l));
  if (said.length) console.log(said.join('\n'));
}

function buildLinuxArm64(tuple) {
  const platform = PLATFORMS[tuple];
  const dir = gypFolder(tuple);
  console.log(`# ${tuple}: node-gyp rebuild --arch=${platform.arch} with ${platform.cxx}`);
  runNodeGyp(dir, ['rebuild', `--arch=${platform.arch}`, '--jobs', String(jobs())], {
    CC: platform.tool('gcc'), CXX: platform.cxx, LINK: platform.cxx, AR: platform.tool('ar'),
  });
  const built = path.join(dir, 'build', 'Release', `${MODULE_TARGET}.node`);
  run(platform.tool('strip'), ['--strip-all', built]);
  return built;
}

// binding.gyp as gyp resolves it for Windows x64, node-gyp's own settings
// included (tools/gyp.js reads gyp's gypd output).
function resolvedForWindows(dir, arch) {
  runNodeGyp(dir, ['configure', `--arch=${arch}`, '--', '-f', 'gypd', '-DOS=win']);
  return Object.entries(targetsOfGypd(path.join(dir, 'binding.gypd'))).map(([name, t]) => {
    const msvc = (tool) => t.msvs_settings[tool] || {};
    const translated = MSVC_AS_GCC.filter(([setting, value]) => msvc('VCCLCompilerTool')[setting] === value);
    return {
      name,
      type: t.type,
      dependencies: t.dependencies,
      sources: t.sources,
      compileFlags: [
        ...t.defines.map((d) => `-D${d}`),
        ...t.include_dirs.map((d) => `-I${d}`),
        ...t.cflags, ...t.cflags_cc, ...translated.flatMap((m) => m[2]),
      ],
      linkFlags: [...translated.flatMap((m) => m[3]), ...t.ldflags],
      libraries: t.libraries,
      delayLoad: msvc('VCLinkerTool').DelayLoadDLLs || [],
    };
  });
}

// A library as the GNU linker names it: "delayimp.lib", "-ldelayimp.lib" and
// "-l\"C:/.../node.lib\"" (MSVC's spellings) name the library delayimp, node.
const libraryName = (lib) => path.win32.basename(lib.replace(/^-l/, '').replace(/"/g, '')).replace(/\.lib$/i, '');

async function buildWin32(tuple) {
  const platform = PLATFORMS[tuple];
  const dir = gypFolder(tuple);
  const targets = resolvedForWindows(dir, platform.arch);
  // One level below the gyp file, as node-gyp's own build folder, so that
  // the objects name their sources ../cppsrc/..., as in a node-gyp build.
  const buildDir = path.join(dir, 'build');
  fs.mkdirSync(buildDir, { recursive: true });
  const byName = new Map(targets.map((t) => [t.name, t]));
  // Each target's product (a promise), made once, after those it depends on.
  const products = new Map();
  const product = (name, from) => {
    if (!byName.has(name)) throw new Error(`binding.gyp: ${from} depends on unknown target ${name}`);
    if (!products.has(name)) products.set(name, buildTarget(byName.get(name)));
    return products.get(name);
  };

  const buildTarget = async (target) => {
    const deps = await Promise.all(target.dependencies.map((d) => product(d, target.name)));
    const objects = target.sources.map((source) => {
      if (!/\.(cc|cpp|cxx)$/.test(source)) throw new Error(`binding.gyp: ${source} is not a C++ source`);
      return { source, object: path.join('obj', target.name, source.replace(/\.[^.]+$/, '.o')) };
    });
    for (const o of objects) fs.mkdirSync(path.join(buildDir, path.dirname(o.object)), { recursive: true });
    console.log(`# ${tuple}: compiling ${target.name} (${objects.length} sources) with ${platform.cxx}`);
    await runAll(objects.map((o) => [platform.cxx, [...target.compileFlags, '-c', '-o', o.object,
      path.relative(buildDir, path.resolve(dir, o.source))], { cwd: buildDir }]), jobs());

    if (target.type === 'static_library') {
      const archive = `lib${target.name}.a`;
      run(platform.tool('ar'), ['crs', archive, ...objects.map((o) => o.object)], { cwd: buildDir });
      return archive;
    }
    if (target.type !== 'loadable_module' || target.name !== MODULE_TARGET) {
      throw new Error(`binding.gyp: target ${target.name} (${target.type}) is not one the cross build makes`);
    }
    // Each delay-loaded DLL gets a delay-import library, which stands in for
    // the DLL's own import library among the target's libraries.
    const delayed = target.delayLoad.map((dll) => ({ dll, lib: delayImportLibrary(platform, buildDir, dll) }));
    const isDelayed = (lib) => delayed.some(({ dll }) => libraryName(lib).toLowerCase() === path.parse(dll).name.toLowerCase());
    const libraries = [...new Set(target.libraries.filter((l) => !isDelayed(l)).map((l) => `-l${libraryName(l)}`))];
    const link = (output, objs) => {
      run(platform.cxx, ['-shared', ...target.linkFlags, '-o', output, ...objs, ...deps,
        ...delayed.map((d) => d.lib), ...libraries], { cwd: buildDir });
      run(platform.tool('strip'), ['--strip-all', output], { cwd: buildDir });
    };
    link(`${target.name}.node`, objects.map((o) => o.object));
    if (!objects.some((o) => o.source === HOOK_SOURCE)) throw new Error(`binding.gyp no longer lists ${HOOK_SOURCE}`);
    link(path.join('..', `${target.name}-nohook.node`), objects.filter((o) => o.source !== HOOK_SOURCE).map((o) => o.object));
    return `${target.name}.node`;
  };

  await Promise.all(targets.map((t) => product(t.name)));
  if (!byName.has(MODULE_TARGET)) throw new Error(`binding.gyp has no target ${MODULE_TARGET}`);
  return path.join(buildDir, `${MODULE_TARGET}.node`);
}

// The import library through which the module delay-loads a DLL: made by
// dlltool from the DLL's export list (-y writes a delay-import library).
function delayImportLibrary(platform, buildDir, dll) {
  if (dll.toLowerCase() !== 'node.exe') throw new Error(`no export list known for delay-loaded ${dll}`);
  const lib = 'libnode-delay.a';
  if (!fs.existsSync(path.join(buildDir, lib))) {
    run(platform.tool('dlltool'), ['-d', headers().def, '-D', dll, '-y', lib], { cwd: buildDir });
  }
  return lib;
}

async function buildPlatform(tuple) {
  const platform = PLATFORMS[tuple];
  const built = tuple.startsWith('win32-') ? await buildWin32(tuple) : buildLinuxArm64(tuple);
  const facts = inspect(tuple, built);
  check(tuple, facts);
  const destDir = path.join(root, 'prebuilds', tuple);
  fs.rmSync(destDir, { recursive: true, force: true });
  fs.mkdirSync(destDir, { recursive: true });
  const dest = path.join(destDir, platform.prebuilt);
  fs.copyFileSync(built, dest);
  console.log(`# ${tuple}: ${path.relative(root, dest)} (${fs.statSync(dest).size} bytes) ${describe(facts)}`);
  return dest;
}

// The delay-import descriptors of a PE image: the DLL that each names and
// the functions it binds. GNU ld does not fill in the image's delay-import
// directory entry, so objdump does not list them; the descriptors that
// dlltool's library brings are found by their shape instead: attributes 1
// (addresses are RVAs), a DLL name, and an import address table and a name
// table inside the image.
function peDelayImports(file) {
  const b = fs.readFileSync(file);
  const pe = b.readUInt32LE(0x3c);
  if (b.toString('latin1', pe, pe + 4) !== 'PE\0\0') throw new Error(`${file} is not a PE image`);
  const sectionCount = b.readUInt16LE(pe + 6);
  const firstSection = pe + 24 + b.readUInt16LE(pe + 20);
  const sections = Array.from({ length: sectionCount }, (_, i) => {
    const s = firstSection + 40 * i;
    return { rva: b.readUInt32LE(s + 12), size: Math.min(b.readUInt32LE(s + 8), b.readUInt32LE(s + 16)),
      offset: b.readUInt32LE(s + 20) };
  });
  const fileOffset = (rva) => {
    const s = sections.find((x) => rva >= x.rva && rva < x.rva + x.size);
    return s ? s.offset + rva - s.rva : -1;
  };
  const cString = (rva) => {
    const at = fileOffset(rva);
    return at < 0 ? null : b.toString('latin1', at, b.indexOf(0, at));
  };
  const found = [];
  for (const s of sections) {
    for (let at = s.offset; at + 32 <= s.offset + s.size; at += 4) {
      if (b.readUInt32LE(at) !== 1) continue;
      const dll = cString(b.readUInt32LE(at + 4));
      if (!dll || !/^[\w.-]+\.(dll|exe)$/i.test(dll)) continue;
      const nameTable = fileOffset(b.readUInt32LE(at + 16));
      if (fileOffset(b.readUInt32LE(at + 12)) < 0 || nameTable < 0) continue;
      const functions = [];
      for (let p = nameTable; b.readBigUInt64LE(p) !== 0n; p += 8) {
        functions.push(cString(Number(b.readBigUInt64LE(p) & 0x7fffffffn) + 2));
      }
      found.push({ dll, functions });
    }
  }
  return found;
}

// What the loader sees of a binary: for Windows its imported and
// delay-imported DLLs and its exports, for Linux its needed libraries and
// its defined dynamic symbols.
function inspect(tuple, file) {
  const platform = PLATFORMS[tuple];
  if (tuple.startsWith('win32-')) {
    const dump = run(platform.tool('objdump'), ['-p', file]);
    const imports = [];
    const exports = [];
    let section = null;
    for (const line of dump.split('\n')) {
      if (/^The Import Tables/.test(line)) section = 'imports';
      else if (/^\[Ordinal\/Name Pointer\] Table/.test(line)) section = 'exports';
      else if (/^\S/.test(line)) section = null;
      const dll = /^\s+DLL Name: (\S+)/.exec(line);
      if (dll && section === 'imports') imports.push(dll[1]);
      const name = /^\s+\[\s*\d+\] (\S+)$/.exec(line);
      if (name && section === 'exports') exports.push(name[1]);
    }
    const format = /file format (\S+)/.exec(dump)?.[1];
    const delayed = peDelayImports(file);
    return { format, imports, delayImports: delayed.map((d) => d.dll),
      delayedFunctions: delayed.reduce((n, d) => n + d.functions.length, 0), exports };
  }
  const header = run(platform.tool('readelf'), ['-h', '-d', file]);
  const machine = /Machine:\s+(.+)/.exec(header)?.[1].trim();
  const needed = [...header.matchAll(/\(NEEDED\)\s+Shared library: \[([^\]]+)\]/g)].map((m) => m[1]);
  const symbols = run(platform.tool('nm'), ['-D', '--defined-only', file]).trim().split('\n')
    .filter(Boolean).map((l) => l.split(/\s+/).slice(1).join(' '));
  return { machine, needed, symbols };
}

function check(tuple, facts) {
  const problems = [];
  if (tuple.startsWith('win32-')) {
    if (facts.format !== 'pei-x86-64') problems.push(`file format ${facts.format}`);
    const foreign = facts.imports.filter((d) => !SYSTEM_DLLS.has(d.toLowerCase()));
    if (foreign.length) problems.push(`imports non-system DLLs: ${foreign.join(', ')}`);
    if (facts.delayImports.map((d) => d.toLowerCase()).join() !== 'node.exe') {
      problems.push(`delay-imports [${facts.delayImports.join(', ')}], not node.exe alone`);
    }
    if (facts.exports.join() !== '_register_addon_') problems.push(`exports: ${facts.exports.join(', ')}`);
  } else {
    if (facts.machine !== 'AArch64') problems.push(`machine ${facts.machine}`);
    if (facts.symbols.join() !== 'D _register_addon_') problems.push(`dynamic symbols: ${facts.symbols.join(', ')}`);
  }
  if (problems.length) throw new Error(`${tuple}: ${problems.join('; ')}`);
}

function describe(facts) {
  return facts.imports
    ? `imports ${facts.imports.join(', ')}; delay-loads ${facts.delayImports.join(', ')} ` +
      `(${facts.delayedFunctions} functions); exports ${facts.exports.join(', ')}`
    : `needs ${facts.needed.join(', ')}; exports ${facts.symbols.join(', ')}`;
}

async function main(args) {
  const tuples = args.length ? args : Object.keys(PLATFORMS);
  for (const t of tuples) if (!PLATFORMS[t]) throw new Error(`unknown platform ${t}; known: ${Object.keys(PLATFORMS).join(', ')}`);
  for (const t of tuples) await buildPlatform(t);
}

if (require.main === module) {
  main(process.argv.slice(2)).catch((e) => {
    console.error(`prebuild-cross: ${e.message}`);
    process.exitCode = 1;
  });
}

module.exports = { inspect, describe };
