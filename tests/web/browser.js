// What the page's browser tests share: Chromium found and started, the
// terminal's screen read back, waits for what it must come to show, and the
// bells counted.
'use strict';
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const screens = require('./screen_texts.js');
// The tests' own packages (tests/web/package.json), which make test installs.
const playwright = path.join(__dirname, 'node_modules/playwright-core');

// How long a wait for what the page must come to show may take.
const patience = 60000;

// The first of the names found on PATH, or null.
function onPath(...names) {
  for (const dir of (process.env.PATH || '').split(':')) {
    for (const name of names) {
      const candidate = path.join(dir, name);
      if (fs.existsSync(candidate)) return candidate;
    }
  }
  return null;
}

// Chromium where $CHROMIUM says, or on PATH: its headless shell first, the
// same engine without a browser's windows and services around it, where a
// page costs a third of the processor time it costs in the browser.
const chromiumPath = () => process.env.CHROMIUM || onPath('chromium-headless-shell', 'chromium', 'chromium-browser');

// Ends the test as skipped (status 77, which CTest is told of) where what
// it needs is not installed, saying so: a machine without a browser skips
// the page's browser tests, and that is no failure.
function skipUnlessReady({ tmux }) {
  const missing = [];
  if (!fs.existsSync(playwright)) missing.push('playwright-core (make test installs it with npm ci in tests/web/)');
  if (chromiumPath() === null) missing.push('Chromium (apt-get install chromium-headless-shell, or set CHROMIUM)');
  if (tmux && onPath('tmux') === null) missing.push('tmux (apt-get install tmux)');
  if (missing.length === 0) return;
  const [is, it] = missing.length > 1 ? ['are', 'them'] : ['is', 'it'];
  console.log(`Skipped, as expected where ${missing.join(' and ')} ${is} missing. ` +
    `Install ${it}, then run this test again: ctest --test-dir build -L web.`);
  process.exit(77);
}

// Starts headless Chromium without its background connections. Every page
// of it notes the screen the program waits at (watchWaits) from its start.
async function launchChromium() {
  const browser = await require(playwright).chromium.launch({
    executablePath: chromiumPath(),
    args: ['--disable-gpu', '--disable-background-networking', '--disable-component-update',
      '--disable-sync', '--no-first-run', '--disable-gpu-compositing'],
  });
  const newContext = browser.newContext.bind(browser);
  browser.newContext = async (...options) => {
    const context = await newContext(...options);
    await context.addInitScript(watchWaits);
    return context;
  };
  return browser;
}

// Starts an X server of its own on a free display, which it names, for a
// browser in a real window; resolves with the server and its display.
async function startXvfb() {
  const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1280x900x24', '-nolisten', 'tcp'],
    { stdio: ['ignore', 'ignore', 'inherit', 'pipe'] });
  const display = await new Promise((resolve, reject) => {
    xvfb.stdio[3].once('data', (data) => resolve(':' + String(data).trim()));
    xvfb.once('exit', () => reject(new Error('Xvfb did not start')));
  });
  return { xvfb, display };
}

// A screen as text: its rows without trailing blanks, and no blank rows at
// the bottom.
function screenText(rows) {
  const lines = rows.map((r) => r.replace(/[\s\u00a0]+$/, ''));
  while (lines.length > 0 && lines[lines.length - 1] === '') lines.pop();
  return lines.join('\n');
}

// The page's terminal rows, as shown.
async function pageRows(page) {
  return page.evaluate(() => Array.from(document.querySelectorAll('.xterm-rows > div'), (r) => r.textContent));
}

// The page's screen as text, as screenText makes it, or only its last
// `tail` rows; given the screen wanted, whether the page shows it. Runs in
// the page, where it cannot call screenText.
function shownScreen([tail, wanted]) {
  const lines = Array.from(document.querySelectorAll('.xterm-rows > div'), (r) => r.textContent.replace(/[\s\u00a0]+$/, ''));
  while (lines.length > 0 && lines[lines.length - 1] === '') lines.pop();
  const text = (tail ? lines.slice(-tail) : lines).join('\n');
  return wanted === undefined ? text : text === wanted;
}

async function pageScreen(page) {
  return page.evaluate(shownScreen, [0]);
}

// Whether the page's terminal comes to show the given screen, or its last
// `tail` rows, within the time given; watched in the page itself, which
// costs far less than asking it for its screen again and again.
function pageShows(page, screen, tail, timeout) {
  return page.waitForFunction(shownScreen, [tail ?? 0, screen], { timeout, polling: 20 })
    .then(() => true, (error) => {
      if (error.name === 'TimeoutError') return false;
      throw error;
    });
}

// Notes in the page, as window.programWaits, the screen the program waits
// for the user at, when that is known: the page's live region (#reading)
// is told what the program wrote when it waits for the user, and the
// page's view of the screen (#screen-view) is made again after that once
// the terminal shows everything written. That view is the screen it waits
// at, until the next input event (a key, a paste, a click, ...), which may
// change it; a view not made again since (its lines the same) is not
// known. Runs in the page, before its script (an init script) or at the
// first wait.
function watchWaits() {
  if (window.programWaits !== undefined) return;
  let events = 0;
  let asked = -1;
  let input = -1;
  let view = null;
  window.programWaits = () => (view !== null && view.at > asked && asked > input ? view.lines : null);
  for (const type of ['keydown', 'keypress', 'beforeinput', 'input', 'paste', 'compositionstart',
    'compositionupdate', 'compositionend', 'drop', 'pointerdown', 'click']) {
    window.addEventListener(type, () => { input = ++events; }, true);
  }
  // The two regions are watched from the moment the parser makes them,
  // which is before the page's script starts the program: the parser
  // takes the microtasks, this watch among them, before it runs a script.
  // One observer takes both, whose records come in the order of the
  // changes, so a view made before the program asked is never taken for
  // the one after.
  const watchRegions = () => {
    const reading = document.getElementById('reading');
    const screenView = document.getElementById('screen-view');
    if (reading === null || screenView === null) return false;
    const observer = new MutationObserver((records) => {
      for (const record of records) {
        if (reading.contains(record.target)) asked = ++events;
        else view = { at: ++events, lines: Array.from(screenView.children, (line) => line.textContent) };
      }
    });
    for (const region of [reading, screenView]) observer.observe(region, { childList: true, subtree: true, characterData: true });
    return true;
  };
  if (!watchRegions()) {
    const finder = new MutationObserver(() => {
      if (watchRegions()) finder.disconnect();
    });
    finder.observe(document, { childList: true, subtree: true });
  }
}

// Whether the page's terminal comes to show text: { shown: true }; the
// lines of the screen the program waits for the user at, { waitsAt }, once
// it waits at one without the text (watchWaits), where the text cannot come
// without more input; {} after the time given. A text
// without a letter or digit is never found missing so, as the page's view
// of the screen leaves such lines out. It looks every 20 ms, not on every
// frame: a wait on frames would have the page draw sixty a second for
// nothing, and the tests run several pages at once on two cores. Runs in
// the page, with watchWaits passed in as text.
function awaitShown([text, timeout, watcher]) {
  if (window.programWaits === undefined) (0, eval)(`(${watcher})()`);
  const squeezed = (s) => s.replace(/[\s\u00a0]+/g, ' ').trim();
  const wanted = squeezed(text);
  const checkable = /[\p{L}\p{N}]/u.test(wanted);
  return new Promise((resolve) => {
    const look = () => {
      let outcome = null;
      const waitsAt = window.programWaits();
      if (document.querySelector('.xterm-rows')?.textContent.includes(text)) outcome = { shown: true };
      else if (checkable && waitsAt !== null && !squeezed(waitsAt.join(' ')).includes(wanted)) outcome = { waitsAt };
      if (outcome === null) return false;
      clearInterval(poll);
      clearTimeout(timer);
      resolve(outcome);
      return true;
    };
    const poll = setInterval(look, 20);
    const timer = setTimeout(() => {
      clearInterval(poll);
      resolve({});
    }, timeout);
    look();
  });
}

// Waits until the page's terminal shows text; fails, with the text beside
// the screen shown, as soon as the program waits for the user at a screen
// without it (awaitShown), or after the time given.
async function pageWaitFor(page, text, timeout = patience) {
  const { shown, waitsAt } = await page.evaluate(awaitShown, [text, timeout, watchWaits.toString()]);
  if (shown) return;
  const got = waitsAt ? `got, the lines of the screen the program waits at:\n${waitsAt.join('\n')}`
    : `got, the screen:\n${await pageScreen(page)}`;
  const why = waitsAt ? 'the program waits for input at a screen without it' : `it did not come within ${timeout / 1000} s`;
  throw new Error(`the page never showed the text expected, as ${why}.\nexpected: ${JSON.stringify(text)}\n${got}`);
}

// Counts what the page does for a bell: tones started and flashes. The
// page's clock for bells, its animation timeline, is made to move a second
// (or window.clockStep milliseconds) on every look, so that every bell may
// sound, or, once window.clockStands is set, to stand still, so that only
// the first may; either way the count does not depend on how fast the test
// runs. Runs in the page.
function countBells() {
  window.bells = { tones: 0, flashes: 0 };
  let ticks = 0;
  Object.defineProperty(Document.prototype, 'timeline', {
    configurable: true,
    get: () => ({ currentTime: window.clockStands ? 0 : (ticks += window.clockStep ?? 1000) }),
  });
  const start = OscillatorNode.prototype.start;
  OscillatorNode.prototype.start = function (...args) {
    window.bells.tones += 1;
    return start.apply(this, args);
  };
  const animate = Element.prototype.animate;
  Element.prototype.animate = function (...args) {
    if (this.id === 'terminal') window.bells.flashes += 1;
    return animate.apply(this, args);
  };
}

// The middle of the first place where a terminal row shows text.
async function textPoint(page, text) {
  return page.$$eval('.xterm-rows > div', (rows, wanted) => {
    for (const row of rows) {
      const walker = document.createTreeWalker(row, NodeFilter.SHOW_TEXT);
      for (let node = walker.nextNode(); node; node = walker.nextNode()) {
        const at = node.data.indexOf(wanted);
        if (at < 0) continue;
        const range = document.createRange();
        range.setStart(node, at);
        range.setEnd(node, at + wanted.length);
        const box = range.getBoundingClientRect();
        return { x: box.left + box.width / 2, y: box.top + box.height / 2 };
      }
    }
    return null;
  }, text);
}

// Pastes text into the terminal, as the browser does.
function paste(page, text) {
  return page.$eval('.xterm-helper-textarea', (area, pasted) => {
    const data = new DataTransfer();
    data.setData('text/plain', pasted);
    area.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
  }, text);
}

// The last rows of a screen, without trailing blanks: those of the
// statement, which no engine's width wraps.
const lastRows = (screen, count = 20) => screen.split('\n').map((r) => r.replace(/[\s\u00a0]+$/, ''))
  .join('\n').replace(/\n+$/, '').split('\n').slice(-count).join('\n');

// The screen that headless Chromium (a browser from launchChromium) shows
// for the page at url once each text is pasted, in turn, and the page shows
// what is awaited after it: the reference for the other engines.
async function chromiumScreen(chromium, url, ...steps) {
  const page = await chromium.newPage({ viewport: { width: 1000, height: 760 } });
  try {
    await page.goto(url);
    await pageWaitFor(page, screens.questions.agree);
    for (const [text, until] of steps) {
      await paste(page, text);
      await pageWaitFor(page, until);
    }
    return await pageScreen(page);
  } finally {
    await page.close();
  }
}

module.exports = { watchWaits, playwright, onPath, paste, lastRows, chromiumScreen, patience, skipUnlessReady, launchChromium, screenText,
  pageRows, pageScreen, pageShows, pageWaitFor, countBells, textPoint, startXvfb };
