'use strict';
// Cross-builds the add-on for Windows x64 (mingw-w64) and Linux arm64
// (aarch64-linux-gnu) into prebuilds/<platform>-<arch>/, named as
// node-gyp-build looks for a Node-API binary (common.js). The sources,
// defines, include folders and flags of every target are read from
// binding.gyp (scripts/gyp_settings.py), so that a source or switch added
// there reaches these builds too; around them come the settings that
// node-gyp itself adds to a Release build of an add-on.
//
// Each binary is checked before it is kept: the Windows one may import only
// system DLLs, besides node.exe, which it must delay-load; each exports only
// _register_addon_, the registration pointer. For the test of the
// delay-load hook, the Windows build also links out/cross/win32-x64/
// qxwire-nohook.node: the same objects without the hook.
//
// Usage: node tools/cross/build.js [win32-x64] [linux-arm64]   (npm run prebuild:cross)
const fs = require('node:fs');
const path = require('node:path');
const { root, PLATFORMS, headers, run, runAll, jobs } = require('./common');

const MODULE_TARGET = 'qxwire';
const HOOK_SOURCE = 'cppsrc/main/winhook.cc';

// DLLs that every Windows installation has; the module may import these.
const SYSTEM_DLLS = new Set(['kernel32.dll', 'msvcrt.dll', 'ntdll.dll', 'advapi32.dll', 'user32.dll', 'bcrypt.dll']);

// What node-gyp adds around binding.gyp for a Release build (its addon.gypi
// and Node's common.gypi), in the order its generated makefiles pass them:
// defines after the target's, flags after the target's.
function nodeGypSettings(tuple, target) {
  const linux = tuple.startsWith('linux-');
  const defines = [`NODE_GYP_MODULE_NAME=${target.name}`, 'USING_UV_SHARED=1', 'USING_V8_SHARED=1',
    'V8_DEPRECATION_WARNINGS=1'];
  if (linux) defines.push('_GLIBCXX_USE_CXX11_ABI=1', '_FILE_OFFSET_BITS=64', '_LARGEFILE_SOURCE', '__STDC_FORMAT_MACROS');
  // On Windows this makes node_api.h declare the Node-API functions as
  // imported from the host (dllimport), which the import library serves.
  if (target.type === 'loadable_module') defines.push('BUILDING_NODE_EXTENSION');
  return {
    defines,
    cflags: [...(linux ? ['-fPIC', '-pthread'] : []), '-Wall', '-Wextra', '-Wno-unused-parameter', '-O3',
      '-fno-omit-frame-pointer'],
    cflagsCc: ['-fno-rtti', '-fno-exceptions', '-std=gnu++17'],
    ldflags: linux ? ['-pthread', '-rdynamic'] : [],
  };
}

function readGyp(tuple) {
  const { gyp } = PLATFORMS[tuple];
  const out = run('python3', [path.join(__dirname, 'gyp_settings.py'), path.join(root, 'binding.gyp'), gyp.os, gyp.arch],
    { cwd: root });
  const { targets } = JSON.parse(out);
  return Object.entries(targets).map(([name, t]) => ({ name, ...t }));
}

// Targets in an order where each comes after the ones it depends on.
function buildOrder(targets) {
  const byName = new Map(targets.map((t) => [t.name, t]));
  const order = [];
  const visit = (t, trail) => {
    if (order.includes(t)) return;
    if (trail.includes(t.name)) throw new Error(`binding.gyp: dependency cycle ${[...trail, t.name].join(' -> ')}`);
    for (const dep of t.dependencies) {
      const d = byName.get(dep.replace(/^.*:/, ''));
      if (!d) throw new Error(`binding.gyp: ${t.name} depends on unknown target ${dep}`);
      visit(d, [...trail, t.name]);
    }
    order.push(t);
  };
  for (const t of targets) visit(t, []);
  return order;
}

// A library of binding.gyp as the GNU linker names it: "delayimp.lib" and
// "-ldelayimp.lib" (MSVC's spelling) become -ldelayimp.
function linkerLibrary(lib) {
  const name = lib.replace(/^-l/, '').replace(/\.lib$/i, '');
  return lib.startsWith('-') && !lib.startsWith('-l') ? lib : `-l${name}`;
}

async function buildPlatform(tuple) {
  const platform = PLATFORMS[tuple];
  const windows = tuple.startsWith('win32-');
  const { include: napiInclude, def: napiDef } = headers();
  // One level below the root, as node-gyp's build/, so that sources are
  // named ../cppsrc/... in the objects, as in the node-gyp build.
  const buildDir = path.join(root, 'out', 'cross', tuple);
  fs.rmSync(buildDir, { recursive: true, force: true });
  fs.mkdirSync(buildDir, { recursive: true });

  const targets = buildOrder(readGyp(tuple));
  const products = new Map();
  let moduleObjects = null;
  for (const target of targets) {
    if (!['static_library', 'loadable_module'].includes(target.type)) {
      throw new Error(`binding.gyp: target ${target.name} has type ${target.type}, which the cross build does not make`);
    }
    const extra = nodeGypSettings(tuple, target);
    const includes = [...target.include_dirs.map((d) => path.resolve(root, d)), napiInclude];
    const compileFlags = [
      ...[...target.defines, ...extra.defines].map((d) => `-D${d}`),
      ...includes.map((d) => `-I${d}`),
      ...target.cflags, ...extra.cflags, ...target.cflags_cc, ...extra.cflagsCc,
    ];
    const objects = [];
    const commands = [];
    for (const source of target.sources) {
      if (!/\.(cc|cpp|cxx)$/.test(source)) throw new Error(`binding.gyp: ${source} is not a C++ source`);
      const object = path.join('obj', target.name, source.replace(/\.[^.]+$/, '.o'));
      fs.mkdirSync(path.join(buildDir, path.dirname(object)), { recursive: true });
      objects.push({ source, object });
      commands.push([platform.cxx, [...compileFlags, '-c', '-o', object, path.relative(buildDir, path.join(root, source))], { cwd: buildDir }]);
    }
    console.log(`# ${tuple}: compiling ${target.name} (${objects.length} sources)`);
    await runAll(commands, jobs());

    const deps = target.dependencies.map((d) => products.get(d.replace(/^.*:/, '')));
    if (target.type === 'static_library') {
      const archive = `lib${target.name}.a`;
      run(platform.tool('ar'), ['crs', archive, ...objects.map((o) => o.object)], { cwd: buildDir });
      products.set(target.name, archive);
      continue;
    }
    if (target.name !== MODULE_TARGET) throw new Error(`binding.gyp: unexpected loadable_module ${target.name}`);
    moduleObjects = objects;

    const link = (output, objs) => {
      let args;
      if (windows) {
        const delayLibs = target.delay_load_dlls.map((dll) => delayImportLibrary(platform, buildDir, dll, napiDef));
        // -static: the C++ and threading runtimes go into the module, so it
        // imports only system DLLs.
        args = ['-shared', '-static', ...target.ldflags, ...extra.ldflags, '-o', output,
          ...objs, ...deps, ...delayLibs, ...target.libraries.map(linkerLibrary)];
      } else {
        args = ['-shared', ...extra.ldflags, ...target.ldflags, '-o', output, '-Wl,--start-group', ...objs, ...deps,
          '-Wl,--end-group', ...target.libraries];
      }
      run(platform.cxx, args, { cwd: buildDir });
      run(platform.tool('strip'), ['--strip-all', output], { cwd: buildDir });
    };
    link(`${target.name}.node`, objects.map((o) => o.object));
    if (windows) {
      if (!objects.some((o) => o.source === HOOK_SOURCE)) throw new Error(`binding.gyp no longer lists ${HOOK_SOURCE}`);
      link(`${target.name}-nohook.node`, objects.filter((o) => o.source !== HOOK_SOURCE).map((o) => o.object));
    }
    products.set(target.name, `${target.name}.node`);
  }
  if (!moduleObjects) throw new Error(`binding.gyp has no target ${MODULE_TARGET}`);

  const built = path.join(buildDir, `${MODULE_TARGET}.node`);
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

// The import library through which the module delay-loads a DLL: made by
// dlltool from the DLL's export list (-y writes a delay-import library).
function delayImportLibrary(platform, buildDir, dll, napiDef) {
  if (dll.toLowerCase() !== 'node.exe') throw new Error(`no export list known for delay-loaded ${dll}`);
  const lib = 'libnode-delay.a';
  if (!fs.existsSync(path.join(buildDir, lib))) {
    run(platform.tool('dlltool'), ['-d', napiDef, '-D', dll, '-y', lib], { cwd: buildDir });
  }
  return lib;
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
