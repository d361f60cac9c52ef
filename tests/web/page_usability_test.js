// The page as people use a web page, in headless Chromium driven by
// playwright-core: the browser's copy and paste keys, the end of a run
// against stray keys, a phone's screen, reduced motion and the tone's
// switch, what assistive technology is given, the way out of the terminal,
// keys typed with the focus elsewhere, and what the page says when it
// cannot start.
//
//   node tests/web/page_usability_test.js build-web/norvelta.html
//
// Waits are for what the page must come to show, never for a time; a
// screen that never comes fails the wait after a minute.
'use strict';
const assert = require('node:assert');
const fs = require('node:fs');
const http = require('node:http');
const path = require('node:path');
const nodeTest = require('node:test');
const { after, before } = nodeTest;
const shared = require('./browser.js');
const { patience, launchChromium, pageScreen, pageWaitFor, countBells } = shared;

shared.skipUnlessReady({ tmux: false });

const pagePath = path.resolve(process.argv[2]);
const pageUrl = 'file://' + pagePath;

// The page's terminal rows without trailing blanks.
async function pageRows(page) {
  return (await shared.pageRows(page)).map((r) => r.replace(/[\s\u00a0]+$/, ''));
}

// The tests are run a few at a time, each on a page of its own: they wait
// on the browser far more than they work, and the suite is to take under a
// minute on two cores. Those that use the clipboard, which the browser's
// pages share, take their turns one after another.
const declared = [];
const clipboardTests = [];
const test = (name, body) => declared.push([name, body]);
const clipboardTest = (name, body) => clipboardTests.push([name, body]);

let browser;
before(async () => {
  browser = await launchChromium();
});
after(() => browser.close());

// Runs body on the page opened in a new context with the given options
// (its viewport among them), once it shows the agreement, or once it has
// loaded when `until` is null; records the page's errors.
async function onPage(options, body, { url = pageUrl, until = 'Agree ?(n to exit)' } = {}) {
  const context = await browser.newContext(options);
  const page = await context.newPage();
  page.problems = [];
  page.on('pageerror', (e) => page.problems.push(e.message));
  await page.addInitScript(countBells);
  try {
    await page.goto(url);
    if (until !== null) await pageWaitFor(page, until);
    await body(page);
  } finally {
    await context.close();
  }
}
const desktop = { viewport: { width: 1000, height: 760 } };

const session = 'y\n100000 12 12 m 8884.88\n12\n';

// Pastes answers into the terminal, as the browser does with the clipboard,
// where how they are given does not matter: one paste costs the browser far
// less than a key press for each character.
function pasteAnswers(page, text) {
  return page.$eval('.xterm-helper-textarea', (area, pasted) => {
    const data = new DataTransfer();
    data.setData('text/plain', pasted);
    area.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
  }, text);
}

async function endShown(page) {
  await page.locator('#ended').waitFor({ state: 'visible', timeout: patience });
}

// The element that has the focus, by what it is: the terminal's input,
// or a control's id, or the body.
function focused(page) {
  return page.evaluate(() => {
    const e = document.activeElement;
    if (e.classList.contains('xterm-helper-textarea')) return 'terminal';
    return e.id || e.tagName.toLowerCase();
  });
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

clipboardTest('Ctrl+C, Ctrl+Insert and Ctrl+Shift+C copy a selection and leave the run going; the paste keys answer; Ctrl+C with nothing selected ends the run', () =>
  onPage(desktop, async (page) => {
    await page.context().grantPermissions(['clipboard-read', 'clipboard-write']);
    await pasteAnswers(page, session);
    await pageWaitFor(page, 'Do you want to continue (y/n)?');
    const copies = [['Control+C', '106618.57'], ['Control+Insert', '6618.54'], ['Control+Shift+C', '8796.90']];
    for (const [key, figure] of copies) {
      await page.evaluate(() => navigator.clipboard.writeText('unchanged'));
      const point = await textPoint(page, figure);
      await page.mouse.dblclick(point.x, point.y);
      await page.keyboard.press(key);
      assert.strictEqual(await page.evaluate(() => navigator.clipboard.readText()), figure, `${key} copied no figure`);
      assert.ok(await page.locator('#ended').isHidden(), `${key} ended the run`);
      assert.doesNotMatch(await pageScreen(page), /\^C/);
      assert.strictEqual(await focused(page), 'terminal');
    }
    // Each paste key answers the question it meets, as typing would.
    const pastes = [
      ['Control+V', 'y\n3\n', 'Account as per Installment Number 3'],
      ['Control+Shift+V', 'y\n7\n', 'Account as per Installment Number 7'],
      ['Shift+Insert', 'y\n9\n', 'Account as per Installment Number 9'],
    ];
    for (const [key, text, until] of pastes) {
      await page.evaluate((t) => navigator.clipboard.writeText(t), text);
      await page.keyboard.press(key);
      await pageWaitFor(page, until);
    }
    // A copy leaves nothing selected: the next Ctrl+C is ^C.
    const point = await textPoint(page, '8884.88');
    await page.mouse.dblclick(point.x, point.y);
    await page.keyboard.press('Control+C');
    assert.strictEqual(await page.evaluate(() => navigator.clipboard.readText()), '8884.88');
    await page.keyboard.press('Control+C');
    await endShown(page);
    assert.match(await pageScreen(page), /Do you want to continue \(y\/n\)\? \^C$/);
    assert.deepStrictEqual(page.problems, []);
  }));

// Puts what is given on the clipboard, by its types: text, HTML, or an
// image (a PNG drawn in the page).
function putOnClipboard(page, what) {
  return page.evaluate(async (kind) => {
    if (kind.text !== undefined) return navigator.clipboard.writeText(kind.text);
    let blob;
    if (kind.html !== undefined) {
      blob = new Blob([kind.html], { type: 'text/html' });
    } else {
      const canvas = document.createElement('canvas');
      canvas.width = canvas.height = 4;
      blob = await new Promise((resolve) => canvas.toBlob(resolve, 'image/png'));
    }
    return navigator.clipboard.write([new ClipboardItem({ [blob.type]: blob })]);
  }, what);
}

clipboardTest("the browser's own paste of nothing, of HTML alone or of an image types nothing, and of text leaves nothing in the terminal's input", () =>
  onPage(desktop, async (page) => {
    await page.context().grantPermissions(['clipboard-read', 'clipboard-write']);
    await page.keyboard.type('y\n1');
    const inputHolds = () => page.$eval('.xterm-helper-textarea', (area) => area.value.length);
    for (const [what, key] of [[{ text: '' }, 'Control+V'], [{ html: '<b>7</b>' }, 'Shift+Insert'],
      [{ image: true }, 'Control+V'], [{ text: '0'.repeat(3) }, 'Control+V'], [{ text: '' }, 'Shift+Insert']]) {
      await putOnClipboard(page, what);
      await page.keyboard.press(key);
      assert.strictEqual(await inputHolds(), 0, `a paste of ${JSON.stringify(what)} stayed in the terminal's input`);
    }
    await page.keyboard.type('00 12 12 m 8884.88\n');
    await pageWaitFor(page, 'Enter the installment number (1 to 12) :');
    assert.match(await pageScreen(page), /Principal {13}Rs\.: {7}100000\.00/);
    // A paste of 200 KB leaves nothing behind either, so the next key
    // costs what a key costs: here, Ctrl-C ends the run at once.
    await putOnClipboard(page, { text: '12\ny\n'.repeat(40000) });
    await page.keyboard.press('Control+V');
    assert.strictEqual(await inputHolds(), 0);
    await pageWaitFor(page, 'Account as per Installment Number 12');
    await page.keyboard.press('Control+C');
    await endShown(page);
    assert.deepStrictEqual(page.problems, []);
  }));

// Keys pressed at the farewell: each burst ends the run with its first
// key, and the rest of it, pressed with that key, held or after it,
// starts no new run; Tab to the button and a press there does.
const bursts = [
  ['Enter pressed while the n is still down', [['down', 'n'], ['down', 'Enter'], ['up', 'n'], ['up', 'Enter']]],
  ['Enter pressed after the n', [['down', 'n'], ['up', 'n'], ['down', 'Enter'], ['up', 'Enter']]],
  ['Space pressed after the y', [['down', 'y'], ['up', 'y'], ['down', ' '], ['up', ' ']]],
  ['a held Enter', [['down', 'Enter'], ['down', 'Enter'], ['down', 'Enter'], ['up', 'Enter']]],
  ['a held Space', [['down', ' '], ['down', ' '], ['up', ' ']]],
  ['Space and Enter rolled over', [['down', 'x'], ['down', ' '], ['down', 'Enter'], ['up', 'x'], ['up', 'Enter'], ['up', ' ']]],
  // Esc, which types nothing into a line, is a key like any other here.
  ['Esc', [['down', 'Escape'], ['up', 'Escape']]],
];

test('no key of the burst that ends the run starts a new one; a later press or click does', () =>
  onPage(desktop, async (page) => {
    for (const [what, keys] of bursts) {
      await pasteAnswers(page, session + 'n\nn\n');
      await pageWaitFor(page, 'Press any key to exit...');
      const farewell = await pageScreen(page);
      for (const [how, key] of keys) await page.keyboard[how](key);
      await endShown(page);
      assert.strictEqual(await pageScreen(page), farewell, `${what}: the last screen is gone`);
      // Another press once the end is shown starts nothing either.
      await page.keyboard.press('Enter');
      await page.keyboard.press(' ');
      assert.ok(await page.locator('#ended').isVisible(), `${what} started a new run`);
      assert.strictEqual(await focused(page), 'ended-text');
      // Tab, then a press on the button, starts the new run.
      await page.keyboard.press('Tab');
      assert.strictEqual(await focused(page), 'again');
      if (what.includes('Space')) await page.keyboard.press(' ');
      else await page.keyboard.press('Enter');
      await page.locator('#ended').waitFor({ state: 'hidden', timeout: patience });
      await pageWaitFor(page, 'Agree ?(n to exit)');
    }
    // Ctrl+C at a prompt, with Enter pressed while it is down.
    await page.keyboard.down('Control');
    await page.keyboard.down('c');
    await page.keyboard.press('Enter');
    await page.keyboard.up('c');
    await page.keyboard.up('Control');
    await endShown(page);
    await pageWaitFor(page, '^C');
    assert.match(await pageScreen(page), /\^C$/);
    await page.click('#again');
    await pageWaitFor(page, 'Agree ?(n to exit)');
    assert.deepStrictEqual(page.problems, []);
  }));

// The summary's and the statement's rows as a terminal wide enough shows
// them: none may wrap on the phone's screen.
const statementRows = [
  'Principal             Rs.:       100000.00',
  'Enter the installment number (1 to 12) : 12',
  'Tot EMI Col       Rs.:      106618.57',
];

// The terminal's share of the window's height and its font, in CSS px.
function terminalShape(page) {
  return page.evaluate(() => ({
    share: document.getElementById('terminal').getBoundingClientRect().height / innerHeight,
    font: parseFloat(getComputedStyle(document.querySelector('.xterm-rows')).fontSize),
  }));
}

const phone = { viewport: { width: 360, height: 640 }, isMobile: true, hasTouch: true, deviceScaleFactor: 2 };

test('on a phone 360 px wide the statement fits at 12 px or more, the terminal keeps 70 % of the height and a tap gives it the focus', () =>
  onPage(phone, async (page) => {
    const shape = await terminalShape(page);
    assert.ok(shape.share >= 0.7, `the terminal has ${shape.share} of the height`);
    assert.ok(shape.font >= 12, `a font of ${shape.font} px`);
    // A tap elsewhere takes the focus away; a tap on the terminal gives it
    // back, and what is typed then is answered.
    await page.tap('h1');
    assert.notStrictEqual(await focused(page), 'terminal');
    await page.tap('#terminal');
    assert.strictEqual(await focused(page), 'terminal');
    await page.keyboard.type(session);
    await pageWaitFor(page, 'Do you want to continue (y/n)?');
    const rows = await pageRows(page);
    for (const row of statementRows) assert.ok(rows.includes(row), `${JSON.stringify(row)} is not one row:\n${rows.join('\n')}`);
    // The text around the terminal opens from its About, and folds again.
    for (const text of ['#about', '#keys', '#reports']) assert.ok(await page.locator(text).isHidden(), text);
    await page.tap('#about-switch');
    for (const text of ['#about', '#keys', '#reports']) assert.ok(await page.locator(text).isVisible(), text);
    await page.tap('#about-switch');
    assert.ok(await page.locator('#about').isHidden());
    if (process.env.NORVELTA_SCREENSHOT) {
      await page.evaluate(() => Promise.all(document.getAnimations()
        .filter((a) => a.effect.getComputedTiming().endTime !== Infinity).map((a) => a.finished)));
      await page.screenshot({ path: process.env.NORVELTA_SCREENSHOT, scale: 'css' });
    }
    assert.deepStrictEqual(page.problems, []);
  }));

test('a desktop window 360 px wide fits the statement too, and one of 200 by 200 px keeps rows for the terminal', async () => {
  await onPage({ viewport: { width: 360, height: 640 } }, async (page) => {
    await page.keyboard.type(session);
    await pageWaitFor(page, 'Do you want to continue (y/n)?');
    const rows = await pageRows(page);
    for (const row of statementRows) assert.ok(rows.includes(row), `${JSON.stringify(row)} is not one row`);
    assert.ok((await terminalShape(page)).share >= 0.7);
  });
  for (const options of [{ viewport: { width: 200, height: 200 } }, { ...phone, viewport: { width: 200, height: 200 } }]) {
    await onPage(options, async (page) => {
      const shape = await terminalShape(page);
      assert.ok(shape.share >= 0.7, `the terminal has ${shape.share} of the height`);
      assert.ok((await pageRows(page)).length >= 5);
      await page.keyboard.type('y\n');
      await pageWaitFor(page, 'Principal        Rs.:');
      // The end of the run, with its message, leaves the terminal its share.
      await page.keyboard.press('Control+C');
      await endShown(page);
      assert.ok((await terminalShape(page)).share >= 0.7, 'the end message takes the height');
    });
  }
});

// The bells of the typed session (five entry prompts, the installment,
// both questions and the farewell) as tones and flashes.
const bellCases = [
  ['by default', {}, false, { tones: 9, flashes: 9 }],
  ['with reduced motion', { reducedMotion: 'reduce' }, false, { tones: 9, flashes: 0 }],
  ['with the tone switched off', {}, true, { tones: 0, flashes: 9 }],
];

test('reduced motion turns the flash off, and the tone switch the tone', async () => {
  for (const [what, options, toneOff, expected] of bellCases) {
    await onPage({ ...desktop, ...options }, async (page) => {
      if (toneOff) {
        await page.click('#tone');
        assert.strictEqual(await page.getAttribute('#tone', 'aria-pressed'), 'false');
        assert.match(await page.textContent('#tone'), /Tone/);
      }
      await pasteAnswers(page, session + 'n\nn\n');
      await pageWaitFor(page, 'Press any key to exit...');
      assert.deepStrictEqual(await page.evaluate(() => window.bells), expected, what);
      const stored = await page.evaluate(() => [document.cookie, localStorage.length, sessionStorage.length]);
      assert.deepStrictEqual(stored, ['', 0, 0]);
    });
  }
});

// Every name in the page's accessibility tree, as Chromium gives it to
// assistive technology.
async function accessibleText(page) {
  const session = await page.context().newCDPSession(page);
  const { nodes } = await session.send('Accessibility.getFullAXTree');
  await session.detach();
  return nodes.filter((n) => !n.ignored && n.name).map((n) => n.name.value).join('\n');
}

// Waits until the accessibility tree holds text (the terminal brings its
// rows there a little after it draws them).
async function accessibleWaitFor(page, pattern) {
  const until = Date.now() + patience;
  for (;;) {
    const text = await accessibleText(page);
    if (pattern.test(text)) return;
    if (Date.now() > until) throw new Error(`the accessibility tree never held ${pattern}:\n${text}`);
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}

// The answers of the README's session, each typed once its prompt has been
// shown, as a person types them, and the prompt that follows each.
const answers = [
  ['y\n', 'Principal        Rs.:'],
  ['100000\n', 'Interest Rate       :'],
  ['12\n', 'No. of Installments :'],
  ['12\n', '____________________:'],
  ['m\n', 'EMI Amount       Rs.:'],
  ['8884.88\n', 'Enter the installment number (1 to 12) :'],
  ['12\n', 'Do you want to continue (y/n)?'],
];

test('the prompts and the statement reach the accessibility tree, and what is written is announced', () =>
  onPage(desktop, async (page) => {
    await accessibleWaitFor(page, /Agree \?\(n to exit\)/);
    const announced = () => page.$eval('[aria-live]', (r) => r.textContent);
    for (const [answer, prompt] of answers) {
      await page.keyboard.type(answer);
      await pageWaitFor(page, prompt);
      try {
        await page.waitForFunction((p) => document.querySelector('[aria-live]').textContent.includes(p),
          prompt, { timeout: patience });
      } catch (e) {
        throw new Error(`${JSON.stringify(prompt)} was never announced:\n${await announced()}`);
      }
    }
    // The statement was announced with its prompt, and its rows are in
    // the tree to be read again.
    assert.match(await announced(), /Opening Principal Rs\.: {8}8796\.90\n[^]*Tot EMI Col {7}Rs\.: {6}106618\.57/);
    await accessibleWaitFor(page, /Closing Principal Rs\.: {10}-0\.01/);
    // The terminal's input says how to leave it.
    assert.match(await page.$eval('.xterm-helper-textarea', (t) => document.getElementById(t.getAttribute('aria-describedby')).textContent),
      /Esc then Tab leaves the terminal/);
  }));

test('Esc then Tab leaves the terminal, Tab alone does not, and keys typed with the focus elsewhere reach the terminal', () =>
  onPage(desktop, async (page) => {
    assert.strictEqual(await focused(page), 'terminal');
    await page.keyboard.press('Tab');
    assert.strictEqual(await focused(page), 'terminal', 'Tab alone left the terminal');
    await page.keyboard.press('Control+U');
    await page.keyboard.press('Escape');
    await page.keyboard.press('Shift+Tab');
    assert.strictEqual(await focused(page), 'tone');
    // The focus shows where it is.
    assert.notStrictEqual(await page.$eval('#tone', (b) => getComputedStyle(b).outlineStyle), 'none');
    // A key typed on a control goes to the terminal, and the focus with it.
    await page.keyboard.type('y\n');
    await pageWaitFor(page, 'Principal        Rs.:');
    assert.strictEqual(await focused(page), 'terminal');
    assert.notStrictEqual(await page.$eval('#terminal', (t) => getComputedStyle(t).outlineStyle), 'none');
    // Neither the Esc nor the Tab is typed into the line.
    await page.keyboard.type('1');
    await page.keyboard.press('Escape');
    await page.keyboard.press('Tab');
    assert.strictEqual(await focused(page), 'summary', 'Esc then Tab did not reach the next control');
    // A click on the header's text takes the focus from the terminal; what
    // is typed then, and pasted, still answers.
    await page.click('header p');
    assert.strictEqual(await focused(page), 'body');
    await page.keyboard.type('00000\n');
    await pageWaitFor(page, 'Interest Rate       :');
    await page.click('header p');
    await page.evaluate(() => {
      const data = new DataTransfer();
      data.setData('text/plain', '12 12 m 8884.88\n');
      document.body.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
    });
    await pageWaitFor(page, 'Enter the installment number (1 to 12) :');
    assert.match(await pageScreen(page), /Principal {13}Rs\.: {7}100000\.00/);
    assert.deepStrictEqual(page.problems, []);
  }));

// Leaves the terminal for the Tone switch, with Esc then Shift+Tab.
async function focusTone(page) {
  await page.keyboard.press('Escape');
  await page.keyboard.press('Shift+Tab');
  assert.strictEqual(await focused(page), 'tone');
}

clipboardTest('keys typed with the focus elsewhere type what they type in the terminal, and Ctrl-C, Ctrl-\\ and Ctrl-D act from a control', () =>
  onPage(desktop, async (page) => {
    await page.keyboard.type('y\n');
    await pageWaitFor(page, 'Principal        Rs.:');
    // From the page's text, each key with the focus there: letters,
    // Backspace, Space, a letter beyond ASCII, Enter.
    const fromPage = async (key) => {
      await page.click('header p');
      if (key.length === 1) await page.keyboard.type(key);
      else await page.keyboard.press(key);
    };
    for (const key of ['5', 'x', 'Backspace', '0', '0', '0', ' ', '1', '2', ' ', '1', '2', ' ', 'é', 'Backspace']) {
      await fromPage(key);
    }
    await page.keyboard.type('m 8884.88');
    // Space on a control presses it, and types nothing.
    await focusTone(page);
    await page.keyboard.press(' ');
    assert.strictEqual(await page.$eval('#tone', (b) => b.getAttribute('aria-pressed')), 'false');
    await fromPage('Enter');
    await pageWaitFor(page, 'Enter the installment number (1 to 12) :');
    assert.match(await pageScreen(page), /Principal {13}Rs\.: {9}5000\.00/);
    assert.match(await pageScreen(page), /EMI Amount {12}Rs\.: {9}8884\.88/);
    // Ctrl+C copies what the page has selected, and the run goes on.
    await page.context().grantPermissions(['clipboard-read', 'clipboard-write']);
    await page.dblclick('#about');
    await page.keyboard.press('Control+C');
    assert.ok(await page.locator('#ended').isHidden(), 'a copy of the page\'s text ended the run');
    assert.notStrictEqual(await page.evaluate(() => navigator.clipboard.readText()), '');
    // With nothing selected, from the Tone switch, each ends the run.
    for (const [key, shown] of [['Control+C', /\^C$/], ['Control+Backslash', /\^\\$/], ['Control+D', /Agree \?\(n to exit\)$/]]) {
      await page.evaluate(() => document.getSelection().removeAllRanges());
      await focusTone(page);
      await page.keyboard.press(key);
      await endShown(page);
      assert.match(await pageScreen(page), shown, `${key} from a control`);
      await page.keyboard.press('Tab');
      await page.keyboard.press('Enter');
      await page.locator('#ended').waitFor({ state: 'hidden', timeout: patience });
      await pageWaitFor(page, 'Agree ?(n to exit)');
    }
    assert.deepStrictEqual(page.problems, []);
  }));

// Serves the page over HTTP from 127.0.0.1 with the given
// Content-Security-Policy, and runs body with its address.
async function served(policy, body) {
  const html = fs.readFileSync(pagePath);
  const server = http.createServer((request, response) => {
    const headers = { 'Content-Type': 'text/html; charset=utf-8' };
    if (policy !== null) headers['Content-Security-Policy'] = policy;
    response.writeHead(200, headers);
    response.end(html);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  try {
    await body(`http://127.0.0.1:${server.address().port}/norvelta.html`);
  } finally {
    server.close();
  }
}

test('where the page cannot start it says so in place of the terminal, and with JavaScript off too', async () => {
  const script = fs.readFileSync(pagePath, 'utf8').match(/'sha256-[A-Za-z0-9+/]+=*'/)[0];
  const cases = [
    ['a policy without WebAssembly', `script-src ${script}`, {}, /NORVELTA could not start in this browser .*'wasm-unsafe-eval'/],
    ['a policy without the script', "script-src 'none'", {}, /NORVELTA has not started: this browser did not run the page's script/],
    ['JavaScript off', "script-src 'none'", { javaScriptEnabled: false }, /JavaScript is off in this browser/],
  ];
  for (const [what, policy, options, message] of cases) {
    await served(policy, (url) => onPage({ ...desktop, ...options }, async (page) => {
      await page.waitForLoadState('load');
      const shown = await page.locator('.failure:visible').allTextContents();
      assert.strictEqual(shown.length, 1, `${what}: ${JSON.stringify(shown)}`);
      assert.match(shown[0].replace(/\s+/g, ' '), message, what);
      assert.strictEqual(await page.locator('.xterm-screen:visible').count(), 0, `${what}: a terminal is shown`);
    }, { url, until: null }));
  }
  // The page's own policy alone lets it start.
  await served(null, (url) => onPage(desktop, async (page) => {
    assert.strictEqual(await page.locator('.failure:visible').count(), 0);
  }, { url }));
});

nodeTest.describe('the page as a web page', { concurrency: 3 }, () => {
  for (const [name, body] of declared) nodeTest.test(name, body);
  nodeTest.test('through the clipboard', async (t) => {
    for (const [name, body] of clipboardTests) await t.test(name, body);
  });
});
