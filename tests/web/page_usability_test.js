// The page as people use a web page, in headless Chromium driven by
// playwright-core: the browser's copy and paste keys, the end of a run
// against stray keys, a phone's screen, reduced motion and the Bell
// control, what a screen reader is given after each key and paste path, the
// ways out of the terminal, keys typed with the focus elsewhere, the
// controls' sizes and reach at 200 % zoom, 320 px wide and on phones, and
// what the page says when it cannot start or cannot style itself.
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
const { patience, launchChromium, pageScreen, pageWaitFor, countBells, textPoint, paste } = shared;
const { parts, nth, questions, asked, linesOf, heard, statementHeading, lastFigures, summaryRow, literally, exactly } =
  require('./screen_texts.js');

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
// loaded when `until` is null; records the page's errors. An option
// `before` is run in the page before its own script.
async function onPage({ before = null, ...options }, body, { url = pageUrl, until = questions.agree } = {}) {
  const context = await browser.newContext(options);
  const page = await context.newPage();
  page.problems = [];
  page.on('pageerror', (e) => page.problems.push(e.message));
  await page.addInitScript(countBells);
  if (before !== null) await page.addInitScript(before);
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

clipboardTest('Ctrl+C, Ctrl+Insert and Ctrl+Shift+C copy a selection and leave the run going; the paste keys answer; Ctrl+C with nothing selected ends the run', () =>
  onPage(desktop, async (page) => {
    await page.context().grantPermissions(['clipboard-read', 'clipboard-write']);
    await paste(page, session);
    await pageWaitFor(page, questions.again);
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
      ['Control+V', 'y\n3\n', statementHeading(3)],
      ['Control+Shift+V', 'y\n7\n', statementHeading(7)],
      ['Shift+Insert', 'y\n9\n', statementHeading(9)],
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
    await pageWaitFor(page, questions.installment);
    assert.match(await pageScreen(page), summaryRow('principal', '100000.00'));
    // A paste of 200 KB leaves nothing behind either, so the next key
    // costs what a key costs: here, Ctrl-C ends the run at once.
    await putOnClipboard(page, { text: '12\ny\n'.repeat(40000) });
    await page.keyboard.press('Control+V');
    assert.strictEqual(await inputHolds(), 0);
    await pageWaitFor(page, statementHeading(12));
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
      await paste(page, session + 'n\nn\n');
      await pageWaitFor(page, questions.farewell);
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
      await pageWaitFor(page, questions.agree);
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
    await pageWaitFor(page, questions.agree);
    assert.deepStrictEqual(page.problems, []);
  }));

// The summary's and the statement's rows as a terminal wide enough shows
// them: none may wrap on the phone's screen.
const statementRows = [linesOf(nth.installment)[1], asked(nth.installment) + '12', lastFigures];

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
    await pageWaitFor(page, questions.again);
    const rows = await pageRows(page);
    for (const row of statementRows) assert.ok(rows.includes(row), `${JSON.stringify(row)} is not one row:\n${rows.join('\n')}`);
    // The text around the terminal opens from its About, and folds again.
    for (const text of ['#about', '#keys', '#reports']) assert.ok(await page.locator(text).isHidden(), text);
    await page.tap('#about-switch');
    for (const text of ['#about', '#keys', '#reports']) assert.ok(await page.locator(text).isVisible(), text);
    await page.tap('#about-switch');
    assert.ok(await page.locator('#about').isHidden());
    if (process.env.NORVELTA_SCREENSHOT) {
      // Every animation that ends over before the picture, or cancelled, as
      // xterm.js's scrollbar fade is when the About text folds away.
      await page.evaluate(() => Promise.all(document.getAnimations()
        .filter((a) => a.effect.getComputedTiming().endTime !== Infinity).map((a) => a.finished.catch(() => {}))));
      await page.screenshot({ path: process.env.NORVELTA_SCREENSHOT, scale: 'css' });
    }
    assert.deepStrictEqual(page.problems, []);
  }));

test('a desktop window 360 px wide fits the statement too, and one of 200 by 200 px keeps rows for the terminal', async () => {
  await onPage({ viewport: { width: 360, height: 640 } }, async (page) => {
    await page.keyboard.type(session);
    await pageWaitFor(page, questions.again);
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
      await pageWaitFor(page, questions.principal);
      // The end of the run, with its message, leaves the terminal its share.
      await page.keyboard.press('Control+C');
      await endShown(page);
      assert.ok((await terminalShape(page)).share >= 0.7, 'the end message takes the height');
    });
  }
});

// The font follows the window's width after the page has opened: the
// largest from 15 px down at which 45 columns fit, larger again as the
// window widens (the sizes as a 360, 400 and 1000 px window open with).
test('a window widened or narrowed after it opened takes the largest font that fits it', () =>
  onPage({ viewport: { width: 360, height: 640 } }, async (page) => {
    const fontIs = (size) => page.waitForFunction((px) =>
      parseFloat(getComputedStyle(document.querySelector('.xterm-rows')).fontSize) === px, size, { polling: 'raf' });
    await fontIs(12.5);
    for (const [width, size] of [[1000, 15], [400, 14], [360, 12.5], [400, 14], [1000, 15]]) {
      await page.setViewportSize({ width, height: 640 });
      await fontIs(size);
    }
    assert.deepStrictEqual(page.problems, []);
  }));

// The bells of the entry screen answered on one line (its five prompts and
// the installment's) as tones and flashes, and whether the cursor blinks,
// run after run on one page: each run's choice of the Bell control, or none
// to keep the last, and what the run shows.
const bellRuns = [
  ['by default', {}, [
    [null, { choice: 'tone and flash', blinks: true, bells: { tones: 6, flashes: 6 } }],
    ['tone', { choice: 'tone', blinks: true, bells: { tones: 6, flashes: 0 } }],
    ['flash', { choice: 'flash', blinks: true, bells: { tones: 0, flashes: 6 } }],
    ['off', { choice: 'off', blinks: true, bells: { tones: 0, flashes: 0 } }],
    [null, { choice: 'off', blinks: true, bells: { tones: 0, flashes: 0 } }],
  ]],
  ['with reduced motion', { reducedMotion: 'reduce' }, [
    [null, { choice: 'tone', blinks: false, bells: { tones: 6, flashes: 0 } }],
    ['tone and flash', { choice: 'tone and flash', blinks: false, bells: { tones: 6, flashes: 6 } }],
  ]],
];

// What the page does for bells and the cursor: the Bell control's choice as
// shown, whether the cursor blinks, and the bells counted.
function bellState(page) {
  return page.evaluate(() => {
    const choice = document.getElementById('bell');
    return {
      choice: choice.selectedOptions[0].textContent,
      blinks: document.querySelector('.xterm-cursor-blink') !== null,
      bells: window.bells,
    };
  });
}

// Answers the entry screen on one line, up to the installment's prompt.
async function answerEntry(page) {
  await paste(page, 'y\n100000 12 12 m 8884.88\n');
  await pageWaitFor(page, questions.installment);
}

test('the Bell control chooses tone and flash, tone, flash or off for the page\'s life; reduced motion starts it at tone and stops the blink', async () => {
  for (const [what, options, runs] of bellRuns) {
    await onPage({ ...desktop, ...options }, async (page) => {
      for (const [index, [choice, expected]] of runs.entries()) {
        if (index > 0) {
          await page.keyboard.press('Control+C');
          await endShown(page);
          await page.click('#again');
          await pageWaitFor(page, questions.agree);
          await page.evaluate(() => {
            window.bells = { tones: 0, flashes: 0 };
          });
        }
        if (choice !== null) {
          await page.selectOption('#bell', { label: choice });
          await page.click('#terminal');
        }
        await answerEntry(page);
        assert.deepStrictEqual(await bellState(page), expected, `${what}, run ${index + 1}`);
      }
      const stored = await page.evaluate(() => [document.cookie, localStorage.length, sessionStorage.length]);
      assert.deepStrictEqual(stored, ['', 0, 0]);
      // Less motion asked for while the page is open stops the blink at once.
      await page.emulateMedia({ reducedMotion: 'reduce' });
      await page.waitForFunction(() => document.querySelector('.xterm-cursor-blink') === null, null, { timeout: patience });
    });
  }
});

test('bells three tenths of a second apart sound and flash every other one, fewer than three times a second', () =>
  onPage(desktop, async (page) => {
    await page.evaluate(() => {
      window.clockStep = 300;
    });
    await answerEntry(page);
    // The six bells at 0.3 s, 0.6 s, ... 1.8 s: those at 0.3, 0.9 and 1.5 s.
    assert.deepStrictEqual(await page.evaluate(() => window.bells), { tones: 3, flashes: 3 });
  }));

// What Chromium's accessibility tree gives assistive technology: the text
// of each live region, every name in the tree, and the focused node.
async function accessibility(page) {
  const session = await page.context().newCDPSession(page);
  const { nodes } = await session.send('Accessibility.getFullAXTree');
  await session.detach();
  const byId = new Map(nodes.map((n) => [n.nodeId, n]));
  const property = (n, name) => (n.properties || []).find((p) => p.name === name)?.value.value;
  const textOf = (n) => (n.role?.value === 'StaticText' ? n.name.value
    : (n.childIds || []).map((id) => byId.get(id)).filter(Boolean).map(textOf).join('\n'));
  const shown = nodes.filter((n) => !n.ignored);
  const focus = shown.find((n) => property(n, 'focused') && n.role.value !== 'RootWebArea');
  return {
    live: shown.filter((n) => ['polite', 'assertive'].includes(property(n, 'live')) && property(n, 'atomic') !== undefined)
      .map(textOf),
    names: shown.filter((n) => n.name && n.name.value).map((n) => n.name.value).join('\n'),
    focus: focus ? `${focus.role.value} ${focus.name?.value ?? ''}`.trim() : 'none',
  };
}

// Waits until the accessibility tree holds text (the terminal brings its
// rows there a little after it draws them).
async function accessibleWaitFor(page, pattern) {
  const until = Date.now() + patience;
  for (;;) {
    const { names } = await accessibility(page);
    if (pattern.test(names)) return;
    if (Date.now() > until) throw new Error(`the accessibility tree never held ${pattern}:\n${names}`);
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}

// Resolves once the page has drawn twice more: anything a key set going
// has been written by then.
const endOfTurn = (page) => page.evaluate(() => new Promise((resolve) =>
  requestAnimationFrame(() => requestAnimationFrame(resolve))));

// Pastes text as the browser's own paste, with the clipboard and a key.
const pasteWith = (key, text) => async (page) => {
  await page.evaluate((t) => navigator.clipboard.writeText(t), text);
  await page.keyboard.press(key);
};
// Takes the focus off the terminal with a click on the header's text.
const clickAway = (page) => page.click('header p');

// A flood: a paste that answers forty statements.
const flood = '3\ny\n'.repeat(40) + '3\n';

// One session through every key and paste path, in order: what each does,
// what it leaves in the page's live region (its whole text), the focus
// after it, and a prompt that the terminal's rows in the accessibility tree
// must hold. A row whose region is `same` announces nothing new; every other
// region's text differs from the last, so a row whose announcement never
// comes fails. The echo of what is typed is never in it.
const readingPaths = [
  ['the opening', async () => {}, exactly(heard(parts[nth.agree])), 'textbox Terminal input', questions.agree],
  ['y and Enter typed', (page) => page.keyboard.type('y\n'),
    exactly(heard(parts[nth.principal])), 'textbox Terminal input', questions.principal],
  ['1 typed, then Shift+Tab, which only moves the focus', async (page) => {
    await page.keyboard.type('1');
    await page.keyboard.press('Shift+Tab');
  }, 'same', 'combobox Bell', asked(nth.principal) + '1'],
  ['00000 and Enter typed on the Bell control', (page) => page.keyboard.type('00000\n'),
    exactly(heard(parts[nth.rate])), 'textbox Terminal input', questions.rate],
  ['Ctrl+V of answers on one line', pasteWith('Control+V', '12 12 m\n'),
    exactly(heard(parts[nth.installments] + parts[nth.mode] + parts[nth.emi])),
    'textbox Terminal input', questions.emi],
  ['Shift+Insert of one answer', pasteWith('Shift+Insert', '8884.88\n'),
    exactly(heard(parts[nth.installment])),
    'textbox Terminal input', questions.installment],
  ['a paste with the focus elsewhere', async (page) => {
    await clickAway(page);
    await page.evaluate(() => {
      const data = new DataTransfer();
      data.setData('text/plain', '12\n');
      document.body.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
    });
  }, exactly(heard(parts[nth.again])),
  'textbox Terminal input', questions.again],
  // Its echo fills what the terminal may have waiting to be drawn twice
  // over (xterm.js draws the first batch after a key at once), so the rest
  // of the paste waits while the program reads the first line; that read,
  // with more typed behind it, is no wait for the user.
  ['a paste whose echo outruns the terminal', pasteWith('Control+V', 'y\n12' + ' '.repeat(600000) + '\n'),
    exactly(heard(parts[nth.installment] + parts[nth.again])),
    'textbox Terminal input', questions.again],
  ['y and Enter typed with the focus elsewhere', async (page) => {
    await clickAway(page);
    await page.keyboard.type('y\n');
  }, exactly(heard(parts[nth.installment])), 'textbox Terminal input', questions.installment],
  ['a flood of forty statements pasted', pasteWith('Control+V', flood),
    new RegExp(`^\\d+ lines were written, too many to read out\\. The last: ${literally(questions.again)}\\. The terminal's rows hold the last screen of them: read it with the screen reader's reading keys\\.$`),
    'textbox Terminal input', statementHeading(3)],
  ['n pasted after the flood', pasteWith('Control+V', 'n\n'),
    exactly(heard(parts[nth.newAccount])), 'textbox Terminal input', questions.newAccount],
  ['Ctrl+Shift+V of n', pasteWith('Control+Shift+V', 'n\n'),
    exactly(heard(parts[nth.farewell])), 'textbox Terminal input', questions.farewell],
  ['the farewell\'s key', (page) => page.keyboard.press('z'), 'same', 'generic The run has ended. Tab to', questions.farewell],
  ['Tab, then Enter on New run', async (page) => {
    await page.keyboard.press('Tab');
    await page.keyboard.press('Enter');
  }, exactly(heard(parts[nth.agree])), 'textbox Terminal input', questions.agree],
];

clipboardTest('what is written in answer to each key and paste path is in the live region and the accessibility tree, and the terminal\'s own announcer is silent', () =>
  onPage(desktop, async (page) => {
    await page.context().grantPermissions(['clipboard-read', 'clipboard-write']);
    let before = null;
    for (const [what, action, region, focus, prompt] of readingPaths) {
      await action(page);
      await pageWaitFor(page, prompt);
      const announced = () => page.$eval('#reading', (r) => r.textContent);
      if (region === 'same') {
        await endOfTurn(page);
        assert.strictEqual(await announced(), before, what);
      } else {
        // The announcement is made as the program waits, before the prompt
        // is drawn, so once it differs from the last it is the whole of it.
        try {
          await page.waitForFunction((old) => document.getElementById('reading').textContent !== old,
            before, { timeout: patience });
        } catch (e) {
          throw new Error(`${what}: the live region still holds the last announcement\n${await announced()}`);
        }
        assert.match(await announced(), region, `${what}: the live region was to match ${region}`);
      }
      const text = await announced();
      before = text;
      // Nothing of what was typed or pasted is read back.
      assert.doesNotMatch(text, new RegExp(`12 12 m|${literally(asked(nth.principal) + '1')}|^[3yn]$`, 'm'), what);
      await accessibleWaitFor(page, new RegExp(prompt.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')));
      const tree = await accessibility(page);
      // One live region, the page's, holding what the page announced.
      assert.deepStrictEqual(tree.live, [text], what);
      assert.strictEqual(tree.focus, focus, what);
    }
    // The terminal's input says how to leave it.
    assert.match(await page.$eval('.xterm-helper-textarea', (t) => document.getElementById(t.getAttribute('aria-describedby')).textContent),
      /Shift-Tab leaves the terminal/);
    assert.deepStrictEqual(page.problems, []);
  }));

test('Shift+Tab and Esc then Tab leave the terminal, Tab alone does not, and keys typed with the focus elsewhere reach the terminal', () =>
  onPage(desktop, async (page) => {
    assert.strictEqual(await focused(page), 'terminal');
    await page.keyboard.press('Tab');
    assert.strictEqual(await focused(page), 'terminal', 'Tab alone left the terminal');
    await page.keyboard.press('Control+U');
    await page.keyboard.press('Escape');
    await page.keyboard.press('Shift+Tab');
    assert.strictEqual(await focused(page), 'bell');
    // The focus shows where it is.
    assert.notStrictEqual(await page.$eval('#bell', (b) => getComputedStyle(b).outlineStyle), 'none');
    // A key typed on a control goes to the terminal, and the focus with it.
    await page.keyboard.type('y\n');
    await pageWaitFor(page, questions.principal);
    assert.strictEqual(await focused(page), 'terminal');
    assert.notStrictEqual(await page.$eval('#terminal', (t) => getComputedStyle(t).outlineStyle), 'none');
    // Neither the Esc nor the Tab is typed into the line, nor Shift+Tab.
    await page.keyboard.type('1');
    await page.keyboard.press('Escape');
    await page.keyboard.press('Tab');
    assert.strictEqual(await focused(page), 'summary', 'Esc then Tab did not reach the next control');
    await page.keyboard.type('0');
    await page.keyboard.press('Shift+Tab');
    assert.strictEqual(await focused(page), 'bell', 'Shift+Tab did not reach the control before');
    // A click on the header's text takes the focus from the terminal; what
    // is typed then, and pasted, still answers.
    await page.click('header p');
    assert.strictEqual(await focused(page), 'body');
    await page.keyboard.type('0000\n');
    await pageWaitFor(page, questions.rate);
    await page.click('header p');
    await page.evaluate(() => {
      const data = new DataTransfer();
      data.setData('text/plain', '12 12 m 8884.88\n');
      document.body.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
    });
    await pageWaitFor(page, questions.installment);
    assert.match(await pageScreen(page), summaryRow('principal', '100000.00'));
    // At the farewell Shift+Tab leaves too, and is no key.
    await page.keyboard.type('12\nn\nn\n');
    await pageWaitFor(page, questions.farewell);
    await page.keyboard.press('Shift+Tab');
    assert.strictEqual(await focused(page), 'bell');
    assert.ok(await page.locator('#ended').isHidden(), 'Shift+Tab ended the run');
    assert.deepStrictEqual(page.problems, []);
  }));

// The page's controls and the texts around the terminal, each as a user
// must reach it: shown, inside the window and uncovered at its middle, and
// its size.
async function reachable(page, selector) {
  return page.$eval(selector, (e) => {
    const box = e.getBoundingClientRect();
    const middle = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
    return {
      shown: box.width > 0 && box.height > 0 && getComputedStyle(e).visibility === 'visible',
      inside: box.left >= 0 && box.top >= 0 && box.right <= innerWidth + 0.5 && box.bottom <= innerHeight + 0.5,
      uncovered: middle !== null && (e.contains(middle) || middle.contains(e)),
      width: box.width,
      height: box.height,
    };
  });
}
const pageControls = ['#bell', '#about-switch', '#again', '#reports summary'];
const pageTexts = ['#about', '#keys'];

// The windows every control must be reached in, a device at a time, the
// window resized between: a desktop's, the same at 200 % zoom (as wide and
// high in CSS px as half the window), WCAG's reflow width of 320 px, and
// phones; with whether the keys' hint shows before About is opened and the
// end message's words.
const devices = [
  [{}, [['a desktop window', 1000, 760], ['a desktop window at 200 % zoom', 500, 380], ['a window 320 px wide', 320, 640]],
    { hint: true, words: 'Tab to', least: 24 }],
  [{ isMobile: true, hasTouch: true, deviceScaleFactor: 2 }, [['a phone', 360, 640], ['a phone of 200 by 200 px', 200, 200]],
    { hint: false, words: 'Tap', least: 44 }],
];

test('every control is at least 24 by 24 px (44 by 44 on a touch screen) and can be reached, with every hint, at 200 % zoom, 320 px wide and on phones; the end message says tap on a touch screen', async () => {
  for (const [options, sizes, { hint, words, least }] of devices) {
    const [, width, height] = sizes[0];
    await onPage({ ...options, viewport: { width, height } }, async (page) => {
      await page.keyboard.press('Control+C');
      await endShown(page);
      assert.strictEqual((await page.innerText('#ended-text')).trim(), `The run has ended. ${words}`);
      for (const [what, width, height] of sizes) {
        await page.setViewportSize({ width, height });
        await endOfTurn(page);
        const folds = await page.locator('#about-switch').isVisible();
        if (folds) assert.strictEqual(await page.locator('#keys').isVisible(), hint, `${what}: the keys' hint`);
        if (folds) await page.click('#about-switch');
        for (const selector of [...pageControls, ...pageTexts]) {
          const seen = await reachable(page, selector);
          const where = `${what}: ${selector} ${JSON.stringify(seen)}`;
          if (selector === '#about-switch' && !folds) {
            assert.ok(!seen.shown, where);
            continue;
          }
          assert.ok(seen.shown && seen.inside && seen.uncovered, where);
          if (pageControls.includes(selector)) assert.ok(seen.width >= least && seen.height >= least, where);
        }
        // Nothing is left beside the window.
        assert.ok(await page.evaluate(() => document.scrollingElement.scrollWidth <= innerWidth), `${what}: the page scrolls sideways`);
        if (folds) await page.click('#about-switch');
      }
    });
  }
});

// Leaves the terminal for the Bell control, with Esc then Shift+Tab.
async function focusBell(page) {
  await page.keyboard.press('Escape');
  await page.keyboard.press('Shift+Tab');
  assert.strictEqual(await focused(page), 'bell');
}

clipboardTest('keys typed with the focus elsewhere type what they type in the terminal, and Ctrl-C, Ctrl-\\ and Ctrl-D act from a control', () =>
  onPage(desktop, async (page) => {
    await page.keyboard.type('y\n');
    await pageWaitFor(page, questions.principal);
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
    // Space on a control presses it, and types nothing: here it opens the
    // questions and reports, the control after the terminal.
    await page.keyboard.press('Escape');
    await page.keyboard.press('Tab');
    assert.strictEqual(await focused(page), 'summary');
    await page.keyboard.press(' ');
    assert.strictEqual(await page.$eval('#reports', (d) => d.open), true);
    await fromPage('Enter');
    await pageWaitFor(page, questions.installment);
    assert.match(await pageScreen(page), summaryRow('principal', '5000.00'));
    assert.match(await pageScreen(page), summaryRow('emi', '8884.88'));
    // Ctrl+C copies what the page has selected, and the run goes on.
    await page.context().grantPermissions(['clipboard-read', 'clipboard-write']);
    await page.dblclick('#about');
    await page.keyboard.press('Control+C');
    assert.ok(await page.locator('#ended').isHidden(), 'a copy of the page\'s text ended the run');
    assert.notStrictEqual(await page.evaluate(() => navigator.clipboard.readText()), '');
    // With nothing selected, from the Bell control, each ends the run.
    for (const [key, shown] of [['Control+C', /\^C$/], ['Control+Backslash', /\^\\$/], ['Control+D', new RegExp(`${literally(questions.agree)}$`)]]) {
      await page.evaluate(() => document.getSelection().removeAllRanges());
      await focusBell(page);
      await page.keyboard.press(key);
      await endShown(page);
      assert.match(await pageScreen(page), shown, `${key} from a control`);
      await page.keyboard.press('Tab');
      await page.keyboard.press('Enter');
      await page.locator('#ended').waitFor({ state: 'hidden', timeout: patience });
      await pageWaitFor(page, questions.agree);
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

// The ways a page may be kept from starting, by a server's policy, by the
// browser or by its user, and the one message each must show in place of
// the terminal, true to its cause.
const built = fs.readFileSync(pagePath, 'utf8');
const script = built.match(/'sha256-[A-Za-z0-9+/]+=*'/)[0];
const ownStyle = require('node:crypto').createHash('sha256').update(built.match(/<style>([^]*?)<\/style>/)[1]).digest('base64');
const refusals = [
  ['a policy without WebAssembly, on a phone', `script-src ${script}`, phone,
    /^NORVELTA could not start: the policy of the server that sent this page refused its WebAssembly \(CompileError: .*\)\. The server's Content-Security-Policy must allow it with 'wasm-unsafe-eval' in script-src/],
  ['a policy without the script', "script-src 'none'", {},
    /^NORVELTA has not started: this browser did not run the page's script\. Either the policy of the server that sent the page refused it, or the browser is too old for it\. A server's Content-Security-Policy must allow the page's inline script/],
  ['a policy that refuses inline styles', "style-src 'self'", {},
    /^NORVELTA has not started: the server that sent this page refused its styles, .* must allow inline styles \(style-src 'unsafe-inline'\)/],
  ["a policy that allows the page's own stylesheet alone", `style-src 'sha256-${ownStyle}'`, {},
    /^NORVELTA has not started: the server that sent this page refused its styles, .* must allow inline styles \(style-src 'unsafe-inline'\)/],
  ['a sandbox policy', 'sandbox', {},
    /^NORVELTA runs in this page's script, which this browser does not run: JavaScript is off in it, or the page was opened sandboxed without scripts, by its server/],
  ['JavaScript off', null, { javaScriptEnabled: false }, /^NORVELTA runs in this page's script, which this browser does not run: JavaScript is off in it/],
];

// Checks that the page shows one message, matching `message`, no terminal
// and no control that would do nothing, and its text unfolded.
async function refused(page, what, message) {
  await page.waitForLoadState('load');
  const shown = await page.locator('.failure:visible').allTextContents();
  assert.strictEqual(shown.length, 1, `${what}: ${JSON.stringify(shown)}`);
  assert.match(shown[0].replace(/\s+/g, ' ').trim(), message, what);
  assert.strictEqual(await page.locator('.xterm-screen:visible').count(), 0, `${what}: a terminal is shown`);
  assert.strictEqual(await page.locator('button:visible, select:visible').count(), 0, `${what}: a control is shown`);
  assert.ok(await page.locator('#about').isVisible(), `${what}: the page's text is folded away`);
  assert.deepStrictEqual(page.problems, [], what);
}

test('where the page cannot start, or cannot style itself, it says which in place of the terminal and shows no control', async () => {
  for (const [what, policy, options, message] of refusals) {
    await served(policy, (url) => onPage({ ...desktop, ...options }, (page) => refused(page, what, message), { url, until: null }));
  }
  // A browser without WebAssembly, as a lockdown mode leaves it (Chromium
  // has no switch for that any more, so the page's global is taken away),
  // and one whose WebAssembly fails as it does when memory runs short.
  const withoutWebAssembly = () => {
    delete globalThis.WebAssembly;
  };
  await onPage({ ...desktop, before: withoutWebAssembly }, (page) => refused(page, 'a browser without WebAssembly',
    /^NORVELTA could not start: this browser has WebAssembly turned off, as some security settings do/), { until: null });
  const shortOfMemory = () => {
    WebAssembly.Instance = function () {
      throw new RangeError('WebAssembly.Instance(): Out of memory: Cannot allocate Wasm memory for new instance');
    };
  };
  await onPage({ ...desktop, before: shortOfMemory }, (page) => refused(page, 'a browser short of memory',
    /^NORVELTA could not start in this browser \(RangeError: WebAssembly\.Instance\(\): Out of memory: Cannot allocate Wasm memory for new instance\)\. The page needs/), { until: null });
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
