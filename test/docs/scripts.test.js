'use strict';
// The npm scripts: docs/testing.md's table lists exactly those of
// package.json, each sits under one of the prefixes, and none is named as
// an npm hook unless it is meant as one (a script "prebuild" would run by
// itself before every `npm run build`).
const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');

const root = path.resolve(__dirname, '..', '..');
const { scripts } = JSON.parse(fs.readFileSync(path.join(root, 'package.json'), 'utf8'));

// The hooks the package means: npm runs each by itself.
const HOOKS = ['install', 'prepack', 'pretest', 'test'];
// npm's lifecycle events, which a script of that name joins.
const LIFECYCLE = ['preinstall', 'install', 'postinstall', 'prepublish', 'preprepare', 'prepare', 'postprepare',
  'prepublishOnly', 'prepack', 'postpack', 'publish', 'postpublish', 'preuninstall', 'uninstall', 'postuninstall',
  'preversion', 'version', 'postversion', 'dependencies', 'prerestart', 'restart', 'postrestart', 'prestart', 'start',
  'poststart', 'prestop', 'stop', 'poststop', 'pretest', 'test', 'posttest', 'preshrinkwrap', 'shrinkwrap',
  'postshrinkwrap'];

test('docs/testing.md lists every npm script of package.json, and only those', () => {
  const text = fs.readFileSync(path.join(root, 'docs', 'testing.md'), 'utf8');
  const section = text.slice(text.indexOf('## The npm scripts'));
  assert.ok(section.startsWith('## The npm scripts'), 'no section "The npm scripts"');
  const listed = [...section.matchAll(/^\| `([^`]+)` \|/gm)].map((m) => m[1]);
  assert.deepEqual(listed, Object.keys(scripts));
});

test('each script is a hook the package means or sits under build:, test:, bench: or release', () => {
  const stray = Object.keys(scripts).filter((name) => !HOOKS.includes(name) && !/^(build|test|bench)(:|$)|^release$/.test(name));
  assert.deepEqual(stray, []);
  const hooks = Object.keys(scripts).filter((name) => !HOOKS.includes(name)
    && (LIFECYCLE.includes(name) || /^(pre|post)/.test(name) && scripts[name.replace(/^(pre|post)/, '')] !== undefined));
  assert.deepEqual(hooks, [], 'named as npm hooks');
});
