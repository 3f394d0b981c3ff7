'use strict';
// The README's JavaScript and TypeScript examples, copied into files that
// the tests run and type-check. Every ```js and ```ts block is one complete
// program: an ESM block (one with an import statement) becomes .mjs or .mts,
// the others .cjs or .ts. A block that loads `electron` is an Electron main
// process: it is type-checked against Electron's declarations and not run.
// In a block that runs, `// → text` after a console.log call is that line's
// expected output.
const fs = require('node:fs');
const path = require('node:path');

const root = path.resolve(__dirname, '..', '..');
// Inside the repository, so that `qxwire` resolves as the package's own name.
const outDir = path.join(root, 'out', 'readme-examples');

function readmeBlocks(file = path.join(root, 'README.md')) {
  const lines = fs.readFileSync(file, 'utf8').split('\n');
  const blocks = [];
  for (let i = 0; i < lines.length; i++) {
    const open = lines[i].match(/^```(\w*)\s*$/);
    if (!open) continue;
    const start = i + 1;
    let end = start;
    while (end < lines.length && !/^```\s*$/.test(lines[end])) end++;
    blocks.push({ lang: open[1], line: start, source: lines.slice(start, end).join('\n') + '\n' });
    i = end;
  }
  return blocks;
}

function examples() {
  return readmeBlocks().filter((b) => b.lang === 'js' || b.lang === 'ts').map((b) => {
    const esm = /^import\s/m.test(b.source);
    const ext = b.lang === 'js' ? (esm ? '.mjs' : '.cjs') : (esm ? '.mts' : '.ts');
    const electron = /(from |require\()'electron'/.test(b.source);
    const expected = b.source.split('\n').filter((l) => /console\.log\(/.test(l) && /\/\/ → /.test(l))
      .map((l) => l.slice(l.indexOf('// → ') + 5).trimEnd());
    return {
      ...b,
      name: `README line ${b.line}`,
      file: path.join(outDir, `line-${b.line}${ext}`),
      host: electron ? 'electron' : 'node',
      runs: b.lang === 'js' && !electron,
      expected,
    };
  });
}

function writeReadmeExamples() {
  const list = examples();
  fs.rmSync(outDir, { recursive: true, force: true });
  fs.mkdirSync(outDir, { recursive: true });
  for (const e of list) fs.writeFileSync(e.file, e.source);
  return list;
}

module.exports = { readmeBlocks, writeReadmeExamples };
