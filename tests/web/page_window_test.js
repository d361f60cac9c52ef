// The keys a browser keeps for itself, in a real window: headed Chromium
// (Debian's chromium) on an X server of its own (Xvfb), keys pressed at the
// X server with xdotool, as a person presses them, not through the DevTools
// protocol. Ctrl+W and a reload while a run holds what was typed ask before
// the page goes, and declining keeps the run; with nothing typed the tab
// closes without a question; Ctrl+Backspace erases the last word; Ctrl+P
// prints and types nothing.
//
//   node tests/web/page_window_test.js build-web/norvelta.html
'use strict';
const assert = require('node:assert');
const { execFileSync } = require('node:child_process');
const path = require('node:path');
const nodeTest = require('node:test');
const { after, before } = nodeTest;
const shared = require('./browser.js');
const screens = require('./screen_texts.js');
const { patience, pageScreen, pageWaitFor, onPath } = shared;

shared.skipUnlessReady({ tmux: false });

const chromium = process.env.CHROMIUM_BROWSER || onPath('chromium') || onPath('chromium-browser');
const missing = [[chromium, 'chromium'], [onPath('Xvfb'), 'xvfb'], [onPath('xdotool'), 'xdotool']]
  .filter(([found]) => !found).map(([, name]) => name);
if (missing.length > 0) {
  console.log(`Skipped, as expected where ${missing.join(' and ')} ${missing.length > 1 ? 'are' : 'is'} missing. ` +
    `Install ${missing.join(' ')} (apt-get), then run this test again: ctest --test-dir build -L window.`);
  process.exit(77);
}

const pageUrl = 'file://' + path.resolve(process.argv[2]);

let xvfb;
let display;
let env;
let browser;
before(async () => {
  ({ xvfb, display } = await shared.startXvfb());
  env = { ...process.env, DISPLAY: display };
  browser = await require(shared.playwright).chromium.launch({
    executablePath: chromium, headless: false, env,
    args: ['--disable-gpu', '--disable-background-networking', '--disable-component-update', '--disable-sync',
      '--no-first-run', '--window-position=0,0', '--window-size=1200,850'],
  });
});
after(async () => {
  // The browser is closed while its X server is there, or it dies with
  // the display and leaves its lock in /tmp; Xvfb goes whatever became of
  // the browser, or it would keep the test running.
  try {
    if (browser) await within(browser.close(), 'the browser\'s close');
  } finally {
    xvfb.kill();
  }
});

// xdotool at this test's X server; a call that never returns fails.
const xdotool = (...args) => execFileSync('xdotool', args, { env, encoding: 'utf8', timeout: patience });

// What is awaited, or a failure saying what never came once the deadline,
// a guard against hanging, has passed.
function within(promise, what) {
  let timer;
  const late = new Promise((resolve, reject) => {
    timer = setTimeout(() => reject(new Error(`${what} never came`)), patience);
  });
  return Promise.race([promise, late]).finally(() => clearTimeout(timer));
}

// Opens the page in a window of its own, gives that window the keyboard,
// and waits for the agreement. Each test has the X server to itself: the
// keyboard goes to one window at a time.
async function openWindow() {
  const context = await browser.newContext({ viewport: null });
  const page = await context.newPage();
  page.dialogs = [];
  page.on('dialog', (dialog) => {
    page.dialogs.push(dialog.type());
    page.emit('asked', dialog);
  });
  await page.goto(pageUrl);
  await pageWaitFor(page, screens.questions.agree);
  const title = await page.title();
  await page.evaluate((t) => {
    document.title = t;
  }, `${title} ${Math.random()}`);
  const id = xdotool('search', '--sync', '--onlyvisible', '--name', await page.title()).trim().split('\n').pop();
  xdotool('windowfocus', '--sync', id);
  return page;
}

// Keys typed at the X server, each as a person types them.
function typeKeys(text) {
  xdotool('type', '--delay', '20', text);
}

// Waits until the page has the keyboard again, as after the browser's
// question has gone: a key pressed while the browser still closes it is
// lost. Shift, which types nothing, is pressed until the page sees it.
async function keyboardBack(page) {
  await page.evaluate(() => {
    window.keySeen = false;
    addEventListener('keydown', () => {
      window.keySeen = true;
    }, { capture: true, once: true });
  });
  const deadline = Date.now() + patience;
  for (;;) {
    xdotool('key', 'shift');
    const seen = await page.waitForFunction(() => window.keySeen, null, { timeout: 200, polling: 20 }).then(() => true, () => false);
    if (seen) return;
    if (Date.now() > deadline) throw new Error('the page never had the keyboard back');
  }
}

// The next question the browser asks before the page goes; a page gone
// without one fails.
const nextQuestion = (page) => new Promise((resolve, reject) => {
  page.once('asked', resolve);
  page.once('close', () => reject(new Error('the page went without a question')));
});

nodeTest.describe('the keys the browser keeps, in a real window', { concurrency: 1 }, () => {
  nodeTest.test('Ctrl+W and a reload (F5) with an answer typed ask first, and declining keeps the run', async () => {
    const page = await openWindow();
    try {
      typeKeys('y\n100000 12');
      await pageWaitFor(page, screens.asked(screens.nth.principal) + '100000 12');
      for (const key of ['ctrl+w', 'F5']) {
        const asked = nextQuestion(page);
        xdotool('key', key);
        const dialog = await within(asked, `the question before leaving, after ${key}`);
        assert.strictEqual(dialog.type(), 'beforeunload', key);
        await dialog.dismiss();
        await keyboardBack(page);
      }
      // The run goes on from where it was, with the answer as typed.
      typeKeys(' 12 m 8884.88\n12\n');
      await pageWaitFor(page, screens.questions.again);
      assert.match(await pageScreen(page), screens.summaryRow('principal', '100000.00'));
      assert.doesNotMatch(await pageScreen(page), /\^\[\[15~/, 'F5 typed its escape sequence');
    } finally {
      await page.context().close();
    }
  });

  nodeTest.test('with nothing typed yet, Ctrl+W closes the tab without a question', async () => {
    const page = await openWindow();
    const closed = new Promise((resolve) => page.once('close', resolve));
    xdotool('key', 'ctrl+w');
    await within(closed, 'the tab closed by Ctrl+W');
    assert.deepStrictEqual(page.dialogs, []);
    await page.context().close();
  });

  nodeTest.test('Ctrl+Backspace erases the last word of the answer, as Ctrl-W does at a terminal', async () => {
    const page = await openWindow();
    try {
      typeKeys('y\n100000 99');
      await pageWaitFor(page, screens.asked(screens.nth.principal) + '100000 99');
      xdotool('key', 'ctrl+BackSpace');
      typeKeys('12 12 m 8884.88\n12\n');
      await pageWaitFor(page, screens.questions.again);
      const screen = await pageScreen(page);
      assert.match(screen, screens.summaryRow('rate', '12.00'));
      assert.doesNotMatch(screen, /\^H/);
    } finally {
      await page.context().close();
    }
  });

  nodeTest.test('Ctrl+P prints and types nothing into the answer', async () => {
    const page = await openWindow();
    try {
      await page.evaluate(() => {
        window.printing = new Promise((resolve) => addEventListener('beforeprint', resolve, { once: true }));
      });
      typeKeys('y\n1');
      await pageWaitFor(page, screens.asked(screens.nth.principal) + '1');
      xdotool('key', 'ctrl+p');
      await within(page.evaluate(() => window.printing), 'the print after Ctrl+P');
      assert.match(await pageScreen(page), new RegExp(`${screens.literally(screens.asked(screens.nth.principal) + '1')}$`));
    } finally {
      await page.context().close();
    }
  });
});
