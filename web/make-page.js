// Puts the page together as one self-contained file: the template with the
// terminal emulator's stylesheet and the page's own, and one script made of
// the program's WebAssembly and the start of its compiling, the terminal
// emulator, its fit and Unicode 11 addons, the program's JavaScript loader
// and the page's code, a file for each of its jobs. The Content-Security-Policy allows that one script
// by its hash and nothing from anywhere else.
//
//   node web/make-page.js build-web/norvelta.js build-web/norvelta.html
'use strict';
const crypto = require('crypto');
const fs = require('fs');
const path = require('path');

const here = (name) => fs.readFileSync(path.join(__dirname, name), 'utf8');
const installed = (name) => here(path.join('node_modules', name));

// The script with every character beyond ASCII written as its \u escape
// (one beyond the Basic Multilingual Plane as its two halves), which in a
// string, the only place the page's scripts have such characters (the
// page's tests check each of them), is the same character; a backslash
// before one (the character itself, or for a line separator a line
// continuation) is taken with it. In a comment nothing changes. A page all
// in ASCII is held by the browser at a byte a character, where one
// character beyond Latin-1 (xterm.js has line-drawing ones) makes it two:
// the page opened 4 to 10 % sooner on a slowed phone.
function inAscii(text) {
  const escape = (c) => `\\u${c.charCodeAt(0).toString(16).padStart(4, '0')}`;
  return text.replace(/(\\*)([^\0-\x7f])/g, (whole, backslashes, c) => {
    if (backslashes.length % 2 === 0) return backslashes + escape(c);
    const kept = backslashes.slice(1);
    return c === '\u2028' || c === '\u2029' ? kept : kept + escape(c);
  });
}

// Writes the page for the program's loader to out.
function makePage(program, out) {
  // The program's module, base64, is taken out of its loader into a name of
  // its own, norveltaWasm, which the loader then refers to: wasm-start.js,
  // ahead of everything else, starts compiling it from there at once.
  const loader = fs.readFileSync(program, 'utf8');
  const embedded = /wasmBinaryFile="data:application\/octet-stream;base64,([A-Za-z0-9+/=]+)"/g;
  const found = [...loader.matchAll(embedded)];
  if (found.length !== 1) {
    console.error(`make-page: the loader holds ${found.length} embedded modules, not one`);
    process.exit(1);
  }
  const loaderInPage = loader.replace(embedded, () => 'wasmBinaryFile="data:application/octet-stream;base64,"+norveltaWasm');

  // The page's own scripts, each one job, as page-scripts.txt lists them.
  const pageScripts = here('page-scripts.txt').split('\n').map((line) => line.trim())
    .filter((line) => line !== '' && !line.startsWith('#'));
  const script = inAscii([
    `var norveltaWasm = "${found[0][1]}";`,
    here('wasm-start.js'),
    installed('@xterm/xterm/lib/xterm.js'),
    installed('@xterm/addon-fit/lib/addon-fit.js'),
    // Evaluated only once the page first writes text beyond ASCII (page.js).
    `function unicode11Addon() {\n${installed('@xterm/addon-unicode11/lib/addon-unicode11.js')}\nreturn globalThis.Unicode11Addon;\n}`,
    loaderInPage,
    ...pageScripts.map(here),
  ].join('\n;\n'));
  const style = installed('@xterm/xterm/css/xterm.css') + '\n' + here('page.css');
  if (/<\/(script|style)/i.test(script + style)) {
    console.error('make-page: a script or stylesheet would end its element early');
    process.exit(1);
  }

  const sha256 = (text) => crypto.createHash('sha256').update(text, 'utf8').digest('base64');
  // The terminal emulator sets its own styles at run time, in style elements
  // it makes, so styles cannot be held to a hash; scripts are, and WebAssembly
  // may be compiled from the bytes the script holds.
  const policy = [
    "default-src 'none'",
    `script-src 'sha256-${sha256(script)}' 'wasm-unsafe-eval'`,
    "style-src 'unsafe-inline'",
    // The page's own empty icon, so that no browser asks its server for
    // favicon.ico; Firefox holds icons to img-src, and refuses a data: icon
    // without it.
    "img-src data:",
    "base-uri 'none'",
    "form-action 'none'",
  ].join('; ');

  const page = here('page.html')
    .replace('@CSP@', () => policy)
    .replace('@STYLE@', () => style)
    .replace('@SCRIPT@', () => script);
  fs.writeFileSync(out, page);
}

if (require.main === module) makePage(...process.argv.slice(2));
module.exports = { inAscii };
