// The page's own scripts as web/page-scripts.txt lists them, for the tests
// under Node: the list itself, and some of its scripts run in a context of
// a test's own as the page's one script holds them, in the list's order.
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');

const web = path.join(__dirname, '../../web');

// The names web/page-scripts.txt lists, in its order.
function pageScripts() {
  return fs.readFileSync(path.join(web, 'page-scripts.txt'), 'utf8').split('\n').map((line) => line.trim())
    .filter((line) => line !== '' && !line.startsWith('#'));
}

// Runs the named page scripts in the context, in the page's order, and
// gives the context back; a name the list does not hold is an error, so
// that no test loads a script the page does not.
function loadPageScripts(context, names) {
  const listed = pageScripts();
  const unknown = names.filter((name) => !listed.includes(name));
  if (unknown.length > 0) throw new Error(`not among web/page-scripts.txt's scripts: ${unknown.join(', ')}`);
  for (const name of listed.filter((listedName) => names.includes(listedName))) {
    vm.runInContext(fs.readFileSync(path.join(web, name), 'utf8'), context, { filename: name });
  }
  return context;
}

module.exports = { web, pageScripts, loadPageScripts };
