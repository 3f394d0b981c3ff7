'use strict';
// The JavaScript and TypeScript examples of the README and of docs/, copied
// into files that the tests run and type-check. Every ```js and ```ts block
// is one complete program: an ESM block (one with an import statement)
// becomes .mjs or .mts, the others .cjs or .ts. A block that loads
// `electron` is an Electron main process, and one that imports
// `qxwire/browser` runs in a page: both are type-checked against their
// host's declarations and not run. In a block that runs, `// → text` after
// a console.log call is that line's expected output.
const fs = require('node:fs');
const path = require('node:path');

const root = path.resolve(__dirname, '..', '..');
// Inside the repository, so that `qxwire` resolves as the package's own name.
const outDir = path.join(root, 'out', 'doc-examples');

// The pages that carry examples: the README and every page of docs/.
function pages() {
  const docs = fs.readdirSync(path.join(root, 'docs')).filter((f) => f.endsWith('.md')).sort();
  return ['README.md', ...docs.map((f) => `docs/${f}`)];
}

// The fenced blocks of a page: language, first line (1-based) and source.
function docBlocks(page) {
  const lines = fs.readFileSync(path.join(root, page), 'utf8').split('\n');
  const blocks = [];
  for (let i = 0; i < lines.length; i++) {
    const open = lines[i].match(/^```(\w*)\s*$/);
    if (!open) continue;
    const start = i + 1;
    let end = start;
    while (end < lines.length && !/^```\s*$/.test(lines[end])) end++;
    blocks.push({ page, lang: open[1], line: start + 1, source: lines.slice(start, end).join('\n') + '\n' });
    i = end;
  }
  return blocks;
}

function examples() {
  return pages().flatMap(docBlocks).filter((b) => b.lang === 'js' || b.lang === 'ts').map((b) => {
    const esm = /^import\s/m.test(b.source);
    const ext = b.lang === 'js' ? (esm ? '.mjs' : '.cjs') : (esm ? '.mts' : '.ts');
    const host = /(from |require\()'electron'/.test(b.source) ? 'electron'
      : /from 'qxwire\/browser'/.test(b.source) ? 'browser' : 'node';
    const expected = b.source.split('\n').filter((l) => /console\.log\(/.test(l) && /\/\/ → /.test(l))
      .map((l) => l.slice(l.indexOf('// → ') + 5).trimEnd());
    const stem = b.page.replace(/\.md$/, '').replace(/\//g, '-');
    return {
      ...b,
      name: `${b.page} line ${b.line}`,
      file: path.join(outDir, `${stem}-line-${b.line}${ext}`),
      host,
      runs: b.lang === 'js' && host === 'node',
      expected,
    };
  });
}

function writeDocExamples() {
  const list = examples();
  fs.rmSync(outDir, { recursive: true, force: true });
  fs.mkdirSync(outDir, { recursive: true });
  for (const e of list) fs.writeFileSync(e.file, e.source);
  return list;
}

module.exports = { pages, docBlocks, writeDocExamples };
