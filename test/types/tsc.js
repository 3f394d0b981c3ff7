'use strict';
// Runs one TypeScript compiler over a set of files under strict settings and
// one module-resolution mode, and returns its diagnostics. The files stay
// where they are, so `qxwire` resolves as the package's own name (through
// the "types" condition of its "exports") and `@types/node` from the
// project's node_modules; Electron's declarations come from their own
// package, fetched once (electronTypes below).
const fs = require('node:fs');
const crypto = require('node:crypto');
const path = require('node:path');
const { collect, npmCommand, run } = require('../../tools/run');

const root = path.resolve(__dirname, '..', '..');

// Electron's declarations, electron.d.ts of the electron package: an ambient
// `declare module 'electron'` with Electron's additions to Node's
// `process`. The package is not a dev dependency: every release without an
// install script (42 and later) declares Node 22.12 or later in its engines,
// and npm would warn on each install on Node 20, the oldest Node this
// package supports; the declarations do not depend on the Node that runs the
// compiler. Its tarball alone is fetched (npm pack: no dependencies, no
// scripts), checked against the integrity recorded here, and kept under
// out/types.
const ELECTRON = {
  package: 'electron@45.8.2',
  integrity: 'sha512-m8Nk0X0bvjDBzMiFaOAW55ZuL/Bd8E76RpWfKCLDnQSNck+pVjAVybLfSAd5ju6boPpZsetOKpTs/7/RND9mTQ==',
};

function electronTypes() {
  const dir = path.join(root, 'out', 'types', ELECTRON.package);
  const file = path.join(dir, 'electron.d.ts');
  if (fs.existsSync(file)) return file;
  fs.rmSync(dir, { recursive: true, force: true });
  fs.mkdirSync(dir, { recursive: true });
  const [npm, npmArgs] = npmCommand();
  const out = run(npm, [...npmArgs, 'pack', ELECTRON.package, '--json', '--pack-destination', dir, '--prefer-offline',
    '--loglevel=error'], { cwd: dir });
  const [{ filename }] = JSON.parse(out.slice(out.indexOf('[')));
  const tarball = path.join(dir, filename);
  const integrity = `sha512-${crypto.createHash('sha512').update(fs.readFileSync(tarball)).digest('base64')}`;
  if (integrity !== ELECTRON.integrity) throw new Error(`${ELECTRON.package}: integrity ${integrity}, not ${ELECTRON.integrity}`);
  run('tar', ['-xzf', tarball, '-C', dir, '--strip-components=1', 'package/electron.d.ts']);
  fs.rmSync(tarball);
  return file;
}

// Both compilers are dev dependencies: the 5.x line most projects pin, and
// the current major (a native compiler, published under the same name).
const COMPILERS = ['typescript', 'typescript-7'].map((pkg) => {
  const dir = path.join(root, 'node_modules', pkg);
  const { version } = JSON.parse(fs.readFileSync(path.join(dir, 'package.json'), 'utf8'));
  return { name: `TypeScript ${version}`, tsc: path.join(dir, 'bin', 'tsc') };
});

const RESOLUTIONS = {
  node16: { module: 'node16', moduleResolution: 'node16' },
  nodenext: { module: 'nodenext', moduleResolution: 'nodenext' },
  bundler: { module: 'preserve', moduleResolution: 'bundler' },
};

// `types: []` is the default from TypeScript 6 on: nothing global is loaded
// unless a file imports it, so the package's own reference to @types/node is
// what makes Buffer and `process` known.
function compilerOptions(resolution, lib) {
  return {
    ...RESOLUTIONS[resolution],
    target: 'es2022',
    lib,
    types: [],
    strict: true,
    exactOptionalPropertyTypes: true,
    allowJs: true,
    checkJs: true,
    noEmit: true,
    skipLibCheck: false,
    // Where `/// <reference types="node" />` is found, for the declarations
    // outside node_modules (Electron's) as for the rest: one @types/node.
    typeRoots: [path.join(root, 'node_modules', '@types')],
  };
}

// file(line,col): error TS2345: text
const DIAGNOSTIC = /^(.+?)\((\d+),(\d+)\): error (TS\d+): (.*)$/;

// Compiles `files` (absolute paths) and resolves to { status, diagnostics,
// other, output }: `other` holds output lines that are no diagnostic (a
// configuration error, a crash); each diagnostic is { file, line, code, text } with file relative
// to the repository.
function typeCheck({ compiler, resolution, files, lib = ['es2022'], name }) {
  const dir = path.join(root, 'out', 'types', `${name}-${resolution}-${path.basename(path.dirname(path.dirname(compiler.tsc)))}`);
  fs.mkdirSync(dir, { recursive: true });
  const config = path.join(dir, 'tsconfig.json');
  fs.writeFileSync(config, JSON.stringify({ compilerOptions: compilerOptions(resolution, lib), files }, null, 2));
  return collect(process.execPath, [compiler.tsc, '-p', config, '--pretty', 'false'], { cwd: root }).then(({ code, error, out }) => {
    if (error) throw error;
    const diagnostics = [];
    const other = [];
    for (const line of out.split('\n')) {
      const m = line.match(DIAGNOSTIC);
      // Continuation lines of a diagnostic are indented.
      if (!m && /^\S/.test(line)) other.push(line);
      if (m) {
        const file = path.relative(root, path.resolve(root, m[1]));
        diagnostics.push({ file, line: Number(m[2]), code: m[4], text: m[5] });
      }
    }
    return { status: code, diagnostics, other, output: out };
  });
}

// The wrong uses a file marks: a line ending in `// TS2345 ...` must fail
// with that code, and no other line of the file may fail. `TS2345/TS2741`
// accepts either: compilers differ in whether they report an argument that
// lacks a property by the argument or by the property.
function expectedErrors(file) {
  const expected = [];
  fs.readFileSync(file, 'utf8').split('\n').forEach((text, i) => {
    const m = text.match(/\/\/ (TS\d+(?:\/TS\d+)*)\b/);
    if (m) expected.push({ file: path.relative(root, file), line: i + 1, codes: m[1].split('/') });
  });
  return expected;
}

// What differs between the diagnostics and the expected errors, one line
// each: a marked line that compiled or failed with another code, and any
// other line that failed.
function mismatches(diagnostics, expected) {
  const problems = [];
  const at = (d) => `${d.file}:${d.line}`;
  const wanted = new Map(expected.map((e) => [at(e), e.codes]));
  for (const d of diagnostics) {
    const codes = wanted.get(at(d));
    if (!codes) problems.push(`${at(d)}: unexpected ${d.code}: ${d.text}`);
    else if (!codes.includes(d.code)) problems.push(`${at(d)}: ${d.code} where ${codes.join(' or ')} was expected: ${d.text}`);
  }
  const failed = new Set(diagnostics.map(at));
  for (const e of expected) {
    if (!failed.has(at(e))) problems.push(`${at(e)}: compiled, but ${e.codes.join(' or ')} was expected`);
  }
  return problems;
}

module.exports = { root, COMPILERS, RESOLUTIONS, electronTypes, typeCheck, expectedErrors, mismatches };
