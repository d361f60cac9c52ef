// The page's own view of the screen, as Chromium's accessibility tree gives
// it to a screen reader: a statement's lines, one node a line; the opening
// notice, a line that wraps over many rows, whole, as the program writes
// it; the view made again when the program waits and not for each key; a
// long pasted line held nowhere in the page; and a reader's path through
// the page by its landmarks, one footer, and no way back by Shift+Tab into
// an ended run.
//
//   node tests/web/screen_view_test.js build-web/norvelta.html build/norvelta
'use strict';
const assert = require('node:assert');
const { execFileSync } = require('node:child_process');
const path = require('node:path');
const nodeTest = require('node:test');
const { after, before } = nodeTest;
const shared = require('./browser.js');
const screens = require('./screen_texts.js');
const { patience, launchChromium, pageWaitFor, paste } = shared;

shared.skipUnlessReady({ tmux: false });

const pageUrl = 'file://' + path.resolve(process.argv[2]);
const nativeProgram = path.resolve(process.argv[3]);

// The tests are run three at a time, each on a page of its own: they wait
// on the browser far more than they work.
const declared = [];
const test = (name, body) => declared.push([name, body]);

let browser;
before(async () => {
  browser = await launchChromium();
});
after(() => browser.close());

// Runs body on the page in a new context of the given options once it
// shows the agreement.
async function onPage(options, body) {
  const context = await browser.newContext(options);
  const page = await context.newPage();
  page.problems = [];
  page.on('pageerror', (e) => page.problems.push(e.message));
  try {
    await page.goto(pageUrl);
    await pageWaitFor(page, screens.questions.agree);
    await body(page);
    assert.deepStrictEqual(page.problems, []);
  } finally {
    await context.close();
  }
}
const desktop = { viewport: { width: 1000, height: 760 } };
const phone = { viewport: { width: 360, height: 640 }, isMobile: true, hasTouch: true, deviceScaleFactor: 2 };

// Chromium's accessibility tree as a screen reader walks it: the nodes in
// the page's order, ignored ones passed through.
async function accessibleNodes(page) {
  const session = await page.context().newCDPSession(page);
  const { nodes } = await session.send('Accessibility.getFullAXTree');
  await session.detach();
  const byId = new Map(nodes.map((n) => [n.nodeId, n]));
  const ordered = [];
  const walk = (n, depth) => {
    ordered.push({ node: n, depth });
    for (const id of n.childIds || []) if (byId.has(id)) walk(byId.get(id), depth + 1);
  };
  walk(nodes[0], 0);
  const textOf = (n) => (n.role?.value === 'StaticText' ? n.name.value
    : (n.childIds || []).map((id) => byId.get(id)).filter(Boolean).map(textOf).join(''));
  return { ordered: ordered.filter(({ node }) => !node.ignored), byId, textOf };
}

// The lines of the region named Screen, one for each of its nodes, as a
// reader moving line by line meets them; null where there is no such
// region.
async function viewLines(page) {
  const { ordered, byId, textOf } = await accessibleNodes(page);
  const region = ordered.find(({ node }) => node.role.value === 'region' && node.name?.value === 'Screen');
  if (!region) return null;
  return (region.node.childIds || []).map((id) => byId.get(id)).filter((n) => n && !n.ignored).map(textOf);
}

// Waits until the view's last line is the one given, and returns its lines.
async function viewEndsWith(page, last) {
  const until = Date.now() + patience;
  for (;;) {
    const lines = await viewLines(page);
    if (lines && lines[lines.length - 1] === last) return lines;
    if (Date.now() > until) throw new Error(`the view never came to end with ${JSON.stringify(last)}:\n${lines?.join('\n')}`);
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}

// The landmarks in the page's order, with their names.
async function landmarks(page) {
  const { ordered } = await accessibleNodes(page);
  const kinds = ['banner', 'main', 'region', 'contentinfo', 'navigation', 'complementary', 'form', 'search'];
  return ordered.filter(({ node }) => kinds.includes(node.role.value))
    .map(({ node }) => `${node.role.value}${node.name?.value ? ' ' + node.name.value : ''}`);
}

// A screen's lines as the view is to hold them: blank rows and rows of
// marks alone left out, blanks at the end of each cut.
const spoken = (rows) => rows.map((r) => r.replace(/[\s\u00a0]+$/, '').replace(/\u00a0/g, ' ')).filter((r) => /[\p{L}\p{N}]/u.test(r));

function focused(page) {
  return page.evaluate(() => {
    const e = document.activeElement;
    if (e.classList.contains('xterm-helper-textarea')) return 'terminal';
    return e.id || e.tagName.toLowerCase();
  });
}

test('after a statement the view holds the screen\'s lines, one node a line, in order', () =>
  onPage(desktop, async (page) => {
    await paste(page, 'y\n100000 12 12 m 8884.88\n');
    await viewEndsWith(page, screens.questions.installment);
    await page.keyboard.type('12\n');
    const lines = await viewEndsWith(page, screens.questions.again);
    // The view follows what the emulator has taken in; its rows are drawn
    // at the next frame.
    await pageWaitFor(page, screens.questions.again);
    // At 108 columns no line of a statement wraps: the view is the
    // terminal's rows that say something, each whole and alone.
    assert.deepStrictEqual(lines, spoken(await shared.pageRows(page)));
    for (const line of [screens.linesOf(screens.nth.installment)[0], screens.asked(screens.nth.installment) + '12', screens.statementHeading(12),
      screens.linesOf(screens.nth.again)[2], screens.linesOf(screens.nth.again)[10], screens.lastFigures]) {
      assert.ok(lines.includes(line), `${line} is no line of the view:\n${lines.join('\n')}`);
    }
  }));

test('on a phone the opening notice, wrapped over many rows, is a line of the view whole, as the program writes it', () =>
  onPage(phone, async (page) => {
    const lines = await viewEndsWith(page, screens.questions.agree);
    const written = spoken(execFileSync(nativeProgram, { input: 'n\n' }).toString().split('\n'));
    assert.deepStrictEqual(lines, written);
    const notice = written.find((line) => line.startsWith('This tool shows'));
    const cols = await page.evaluate(() => document.querySelector('.xterm-rows > div').textContent.length);
    assert.ok(notice.length > 5 * cols, `the notice is ${notice.length} characters on rows of ${cols}`);
  }));

test('the view is made again when the program waits for the user, not for each key typed', () =>
  onPage(desktop, async (page) => {
    await page.keyboard.type('y\n');
    await viewEndsWith(page, screens.questions.principal);
    await page.evaluate(() => {
      window.viewChanges = 0;
      new MutationObserver(() => (window.viewChanges += 1))
        .observe(document.getElementById('screen-view'), { subtree: true, childList: true, characterData: true });
    });
    await page.keyboard.type('100000');
    await pageWaitFor(page, 'Principal        Rs.:  100000');
    // Drawn twice more: any change the keys set going is made by then.
    await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
    assert.strictEqual(await page.evaluate(() => window.viewChanges), 0, 'the view changed as keys were typed');
    await page.keyboard.press('Enter');
    await viewEndsWith(page, 'Interest Rate       :');
    assert.ok(await viewEndsWith(page, 'Interest Rate       :').then((l) => l.includes('Principal        Rs.:  100000')));
  }));

test('a pasted line of a megabyte is held nowhere in the page, and the reading stays the program\'s output', () =>
  onPage(desktop, async (page) => {
    await paste(page, 'y\n');
    await viewEndsWith(page, screens.questions.principal);
    await paste(page, '7'.repeat(1 << 20) + '\n');
    await viewEndsWith(page, 'Interest Rate       :');
    // The terminal's rows in the page are a screen's, and the view's lines
    // at most two screens' worth: nothing of the page holds the megabyte,
    // as the emulator's announcer did.
    const held = await page.evaluate(() => {
      let count = document.querySelector('.xterm-helper-textarea').value.length;
      const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
      for (let node = walker.nextNode(); node; node = walker.nextNode()) {
        if (!node.parentElement.closest('script, style')) count += node.data.length;
      }
      return count;
    });
    assert.ok(held < 20000, `the page holds ${held} characters`);
    assert.strictEqual(await page.$eval('#reading', (r) => r.textContent), 'Interest Rate       :');
  }));

// The screen once a paste has been answered up to the rate's prompt, in a
// page of its own.
async function screenAfterPaste(text) {
  let shown;
  await onPage(desktop, async (page) => {
    await page.keyboard.type('y\n');
    await pageWaitFor(page, screens.questions.principal);
    await paste(page, text);
    await pageWaitFor(page, 'No. of Installments :');
    shown = await shared.pageScreen(page);
  });
  return shown;
}

test('a paste with CR LF line ends answers as one with LF: each pair is one Enter', async () => {
  const lf = await screenAfterPaste('100000\n12\n');
  assert.match(lf, new RegExp(`${screens.literally(screens.asked(screens.nth.principal) + '100000')}\\n12\\n` +
    `${screens.literally(screens.asked(screens.nth.rate) + screens.questions.installments)}$`));
  assert.strictEqual(await screenAfterPaste('100000\r\n12\r\n'), lf);
});

test('a reader\'s landmarks: the header, the terminal with its screen, one footer, before and after a run ends; Shift+Tab from the end never goes back into the ended terminal', () =>
  onPage(desktop, async (page) => {
    const path = ['banner', 'main', 'region Screen', 'contentinfo'];
    assert.deepStrictEqual(await landmarks(page), path);
    await page.keyboard.press('Control+C');
    await page.locator('#ended').waitFor({ state: 'visible', timeout: patience });
    assert.deepStrictEqual(await landmarks(page), path);
    assert.strictEqual(await focused(page), 'ended-text');
    await page.keyboard.press('Shift+Tab');
    assert.strictEqual(await focused(page), 'bell', 'Shift+Tab from the end message');
    // Nor does Tab from the header, nor a click on the ended terminal keep
    // Tab from leaving it.
    await page.keyboard.press('Tab');
    assert.strictEqual(await focused(page), 'again', 'Tab from the Bell control');
    await page.click('.xterm-screen');
    await page.keyboard.press('Tab');
    assert.notStrictEqual(await focused(page), 'terminal', 'Tab in the ended terminal');
    // A new run is in the order of focus again.
    await page.click('#again');
    await pageWaitFor(page, screens.questions.agree);
    await page.keyboard.press('Escape');
    await page.keyboard.press('Shift+Tab');
    assert.strictEqual(await focused(page), 'bell');
    await page.keyboard.press('Tab');
    assert.strictEqual(await focused(page), 'terminal', 'Tab from the Bell control in a new run');
  }));

nodeTest.describe('the screen\'s view, the landmarks and the focus', { concurrency: 3 }, () => {
  for (const [name, body] of declared) nodeTest.test(name, body);
});
