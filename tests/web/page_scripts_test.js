// No two parts of the page's one script define the same global name. The
// page's own scripts (web/page-scripts.txt) are plain global functions
// joined into one script with wasm-start.js, xterm.js, its addons and the
// program's loader, so a second definition of a name would quietly replace
// the first. Each page script is parsed (acorn, Debian's node-acorn) for
// what it defines at the top (functions, classes, variables, and names
// assigned without a declaration); xterm.js and its addons are run on
// stand-ins for the page to see which names they set; the loader, when
// given, is parsed as well. The page is written in ASCII, each character
// beyond it escaped, and the escape is shown to be the same character
// wherever the parts hold one.
//
//   node tests/web/page_scripts_test.js [build-web/norvelta.js]
'use strict';
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const { test } = require('node:test');
const vm = require('node:vm');
const { web, pageScripts } = require('./page_scripts.js');
const { inAscii } = require(path.join(web, 'make-page.js'));

// Debian's acorn (node-acorn) lives in /usr/share/nodejs, which a Node.js
// not Debian's own does not search, and acorn-globals finds acorn there
// only through NODE_PATH.
if (!(process.env.NODE_PATH ?? '').split(':').includes('/usr/share/nodejs')) {
  process.env.NODE_PATH = [process.env.NODE_PATH, '/usr/share/nodejs'].filter(Boolean).join(':');
  require('node:module')._initPaths();
}
const acorn = require('acorn');
const findGlobals = require('acorn-globals');

const [loaderPath] = process.argv.slice(2);

// The names a pattern (a declaration's left side) binds.
function boundBy(pattern) {
  switch (pattern.type) {
    case 'Identifier': return [pattern.name];
    case 'ObjectPattern': return pattern.properties.flatMap((p) => boundBy(p.type === 'RestElement' ? p.argument : p.value));
    case 'ArrayPattern': return pattern.elements.filter((e) => e !== null).flatMap(boundBy);
    case 'RestElement': return boundBy(pattern.argument);
    case 'AssignmentPattern': return boundBy(pattern.left);
    default: return [];
  }
}

// The global names a script defines: its top-level declarations, and the
// names it assigns to that nothing declares (which a sloppy script makes
// globals of).
function definedBy(source) {
  const program = acorn.parse(source, { ecmaVersion: 'latest', sourceType: 'script', allowHashBang: true });
  const names = new Set();
  for (const statement of program.body) {
    if (statement.type === 'FunctionDeclaration' || statement.type === 'ClassDeclaration') names.add(statement.id.name);
    if (statement.type === 'VariableDeclaration') for (const d of statement.declarations) boundBy(d.id).forEach((n) => names.add(n));
  }
  for (const { name, nodes } of findGlobals(program)) {
    const assigned = nodes.some((node) => node.parents.some((parent, i) => {
      const child = node.parents[i + 1] ?? node;
      return (parent.type === 'AssignmentExpression' && parent.left === child) ||
        (parent.type === 'UpdateExpression' && parent.argument === child);
    }));
    if (assigned) names.add(name);
  }
  return names;
}

// The globals a bundled script sets when run: it is run in a context whose
// page is a stand-in that answers everything, as xterm.js looks at the
// page only to find out what it may use.
function setBy(source, filename) {
  const anything = new Proxy(function () {}, {
    get: (target, key) => (key === Symbol.toPrimitive ? () => '' : anything),
    apply: () => anything,
    construct: () => anything,
  });
  const context = vm.createContext({ document: anything, window: anything, navigator: anything, self: anything,
    queueMicrotask, setTimeout, clearTimeout });
  const global = vm.runInContext('globalThis', context);
  const before = new Set(Object.getOwnPropertyNames(global));
  vm.runInContext(source, context, { filename });
  return new Set(Object.getOwnPropertyNames(global).filter((name) => !before.has(name)));
}

// The files of the page's script, in the order web/make-page.js joins
// them, each with whether it is bundled (run to see what it sets, not
// parsed); those not installed, or the loader when not given, left out.
function files() {
  const bundled = ['@xterm/xterm/lib/xterm.js', '@xterm/addon-fit/lib/addon-fit.js',
    '@xterm/addon-unicode11/lib/addon-unicode11.js'].flatMap((name) => {
    const file = path.join(web, 'node_modules', name);
    if (fs.existsSync(file)) return [[name, file, true]];
    console.log(`# ${name} is not installed (make web installs it): it is left out`);
    return [];
  });
  return [['wasm-start.js', path.join(web, 'wasm-start.js'), false], ...bundled,
    ...(loaderPath ? [['the loader', loaderPath, false]] : []),
    ...pageScripts().map((name) => [name, path.join(web, name), false])];
}

// Each part of the page's script beside the names it defines, in the order
// web/make-page.js joins them.
function parts() {
  const makePage = fs.readFileSync(path.join(web, 'make-page.js'), 'utf8');
  const holder = /`var (\w+) = "\$\{/.exec(makePage);
  assert.ok(holder, 'make-page.js no longer names the module\'s bytes as this test expects');
  return [['make-page.js (the module\'s bytes)', new Set([holder[1]])],
    ...files().map(([name, file, bundled]) => {
      const source = fs.readFileSync(file, 'utf8');
      return [name, bundled ? setBy(source, name) : definedBy(source)];
    })];
}

test('no two parts of the page\'s script define the same global name, nor one of JavaScript\'s own', () => {
  const builtIn = new Set(Object.getOwnPropertyNames(vm.runInContext('globalThis', vm.createContext({}))));
  const owners = new Map();
  for (const [part, names] of parts()) {
    for (const name of names) owners.set(name, [...(owners.get(name) ?? []), part]);
  }
  const clashes = [...owners].filter(([name, who]) => who.length > 1 || builtIn.has(name))
    .map(([name, who]) => `${name}: ${who.join(', ')}${builtIn.has(name) ? ' and JavaScript itself' : ''}`);
  assert.deepStrictEqual(clashes, [], `names defined twice:\n${clashes.join('\n')}`);
});

// Against a parse that finds nothing: every part but the last page script,
// page.js, which starts the page and defines nothing, defines a name.
test('every part of the page\'s script but page.js is found to define a name', () => {
  const all = parts();
  const last = pageScripts().at(-1);
  for (const [part, names] of all) {
    if (part !== last) assert.ok(names.size > 0, `${part} is found to define no global name`);
  }
});

// The page is written in ASCII (make-page.js), each character beyond it as
// its escape, which stands for the same character in a string; every such
// character the parts of its script hold is in a string or a comment.
test('each character beyond ASCII in the page\'s script is escaped to the same character', () => {
  const sources = ["'\u00a3 \u00e9 \u25c6 \u2518'", '"a\u00a0b"', "'\u{1F600} and \u20b9'",
    // A character escaped is itself, a line separator escaped a line
    // continuation; an escaped backslash is one.
    "'\\\u00e9'", "'a\\\u2028b'", "'\\\\\u00e9'", "'\\\\\\\u2029'"];
  for (const source of sources) {
    const escaped = inAscii(source);
    assert.match(escaped, /^[\0-\x7f]*$/, source);
    assert.strictEqual(vm.runInNewContext(escaped), vm.runInNewContext(source), source);
  }
  assert.strictEqual(inAscii('// \u2500\n1'), '// \\u2500\n1');
});

test('every character beyond ASCII in the parts of the page\'s script is in a string or a comment', () => {
  const elsewhere = [];
  for (const [name, file] of files()) {
    const source = fs.readFileSync(file, 'utf8');
    for (const token of acorn.tokenizer(source, { ecmaVersion: 'latest', allowHashBang: true })) {
      const text = source.slice(token.start, token.end);
      if (/[^\0-\x7f]/.test(text) && token.type.label !== 'string') elsewhere.push(`${name}: ${token.type.label} ${text.slice(0, 40)}`);
    }
  }
  assert.deepStrictEqual(elsewhere, []);
  if (loaderPath) {
    const page = fs.readFileSync(path.join(path.dirname(loaderPath), 'norvelta.html'), 'utf8');
    const beyond = /[^\0-\x7f]/.exec(page);
    assert.strictEqual(beyond, null, beyond && `the built page holds U+${beyond[0].charCodeAt(0).toString(16).toUpperCase().padStart(4, '0')} at ${beyond.index}`);
  }
});
