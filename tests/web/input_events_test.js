// Text as the browser gives it, in headless Chromium driven by
// playwright-core: one table of event sequences, each as a real keyboard,
// input method, dictation, emoji picker or drop sends it (with where that
// is documented), replayed through the DevTools protocol (keydown 229,
// Input.insertText, Input.imeSetComposition, Input.dispatchDragEvent) at
// three paces: pipelined (every event sent before the first is handled), a
// finger's (each event once the page has handled the last and drawn a
// frame, as a finger's 16 ms from keydown to text, 40 ms down and 120 ms
// between keys leave it, with every timer run) and fast thumbs (each key
// pressed before the last is up). What
// reaches the program is checked by the statement it prints: the page's
// screen after the row and the answers that follow it must be the screen
// of the same text pasted, figure for figure.
//
//   node tests/web/input_events_test.js build-web/norvelta.html
'use strict';
const assert = require('node:assert');
const path = require('node:path');
const nodeTest = require('node:test');
const { after, before } = nodeTest;
const shared = require('./browser.js');
const screens = require('./screen_texts.js');
const { launchChromium, pageScreen, pageWaitFor, paste, textPoint } = shared;

shared.skipUnlessReady({ tmux: false });

const pageUrl = 'file://' + path.resolve(process.argv[2]);

let browser;
before(async () => {
  browser = await launchChromium();
});
after(() => browser.close());

const desktop = { viewport: { width: 1000, height: 760 } };
const phone = { viewport: { width: 360, height: 640 }, isMobile: true, hasTouch: true, deviceScaleFactor: 1 };
// A Mac, for Option: the page tells a Mac by its platform.
const mac = { ...desktop, before: () => Object.defineProperty(Navigator.prototype, 'platform', { get: () => 'MacIntel' }) };

// Sources of the sequences.
const W3C = 'W3C Input Events Level 2, https://www.w3.org/TR/input-events-2/';
const UIEVENTS = 'W3C UI Events, keyCode 229, https://www.w3.org/TR/uievents/#determine-keydown-keyup-keyCode';
const ANDROID = 'mdn/browser-compat-data#12950 (keydown "Unidentified", 229 on Chrome for Android)';
const XTERM = 'xterm.js #3600, #4447 (digits doubled on Chrome for Android), #3679 (emoji IME traces)';
const SAFARI = 'w3c/uievents#353 (Safari: keydown, keypress, textInput, beforeinput insertText, input, keyup)';
const IME = 'react#14512 (Chinese IME keys as 229)';
const CDP = 'Chrome DevTools Protocol, Input domain, https://chromedevtools.github.io/devtools-protocol/tot/Input/';

// A key as the browser gets it: each stroke's events while it goes down and
// as it comes up.
const key229 = (type) => ['Input.dispatchKeyEvent', { type, key: 'Unidentified', windowsVirtualKeyCode: 229 }];
const stroke = (down, up = []) => ({ down, up });
// Gboard's keys: keydown 229, then the text committed.
const phoneKeys = (text) => Array.from(text, (ch) =>
  stroke([key229('rawKeyDown'), ['Input.insertText', { text: ch }]], [key229('keyUp')]));
// A composition built step by step, each a key 229, then committed.
const composed = (steps, commit) => [
  ...steps.map((text) => stroke([key229('rawKeyDown'),
    ['Input.imeSetComposition', { text, selectionStart: text.length, selectionEnd: text.length }]], [key229('keyUp')])),
  stroke([key229('rawKeyDown'), ['Input.insertText', { text: commit }]], [key229('keyUp')]),
];
const codes = { Enter: 13, Backspace: 8, ' ': 32, '.': 190 };
const keyEvent = (type, key, more = {}) => ['Input.dispatchKeyEvent', {
  type, key, code: key.length === 1 ? '' : key, windowsVirtualKeyCode: codes[key] ?? key.toUpperCase().charCodeAt(0), ...more,
}];
// A key with its own value and text, as a desktop keyboard and Safari on
// iOS send it; Enter and Backspace as keys of their own.
const ownKeys = (text) => Array.from(text, (ch) =>
  stroke([keyEvent('keyDown', ch, { text: ch })], [keyEvent('keyUp', ch)]));
const namedKey = (name) => stroke([keyEvent(name === 'Enter' ? 'keyDown' : 'rawKeyDown', name,
  name === 'Enter' ? { text: '\r' } : {})], [keyEvent('keyUp', name)]);
// Text inserted with no key at all: dictation, an emoji picker.
const insertedText = (text) => stroke([['Input.insertText', { text }]]);
// A drop of text at a point on the terminal.
const dropped = (text) => (at) => {
  const drag = (type) => ['Input.dispatchDragEvent', { type, x: at.x, y: at.y,
    data: { items: [{ mimeType: 'text/plain', data: text }], dragOperationsMask: 1 } }];
  return [stroke([drag('dragEnter'), drag('dragOver'), drag('drop')])];
};
// A character typed with AltGr (Ctrl+Alt on Windows) or Option.
const modifiedKey = (key, code, modifiers) => stroke(
  [['Input.dispatchKeyEvent', { type: 'keyDown', key, code, text: key, modifiers, windowsVirtualKeyCode: 81 }]],
  [['Input.dispatchKeyEvent', { type: 'keyUp', key, code, modifiers, windowsVirtualKeyCode: 81 }]]);

const account = '100000 12 12 m 8884.88';
// Each row: its name, its sources, the page's options, the question it
// answers (the agreement, or the account after it), what is done first
// (a selection made, the focus moved), its strokes (or a function of the
// terminal's middle giving them), the paces it runs at, the text it must
// type (the same text pasted is the reference), and the answers after it
// where they are not the rest of the account and the installment.
const all = ['pipelined', 'finger', 'thumbs'];
const quick = ['pipelined', 'thumbs'];
const rows = [
  { name: 'Gboard on Chrome for Android: digits committed at once, Enter as a key', source: [ANDROID, XTERM, UIEVENTS],
    options: phone, at: 'account', strokes: [...phoneKeys(account), namedKey('Enter')], paces: all, means: account + '\r' },
  { name: 'Gboard: a word composed with suggestions, committed by the space', source: [XTERM, W3C, CDP],
    options: phone, at: 'agreement', strokes: [...composed(['y', 'ye', 'yes'], 'yes'), ...phoneKeys(' ')], paces: all,
    means: 'yes ' },
  { name: 'Gboard: Backspace in a composition (the composition shortened), then outside it (a key)',
    source: [W3C, XTERM], options: phone, at: 'account',
    strokes: [...phoneKeys('1000009'), namedKey('Backspace'), ...phoneKeys(' 12 12 '), ...composed(['m', 'mq', 'm'], 'm'),
      ...phoneKeys(' 8884.88')], paces: quick, means: '1000009\x7f 12 12 m 8884.88' },
  { name: 'Gboard: autocorrect replacing the word composed as it is committed', source: [XTERM, CDP],
    options: phone, at: 'agreement', strokes: [...composed(['u', 'ue', 'ues'], 'yes'), ...phoneKeys(' ')], paces: quick,
    means: 'yes ' },
  { name: 'Safari on iOS: keys with their own values and text', source: [SAFARI],
    options: phone, at: 'account', strokes: [...ownKeys(account), namedKey('Enter')], paces: quick, means: account + '\r' },
  { name: 'a desktop input method, Japanese, after a selection in the terminal', source: [IME, W3C],
    options: desktop, at: 'agreement', select: 'Agree',
    strokes: [...composed(['と', 'とう', '東'], '東'), ...composed(['き', '京'], '京')], paces: all, means: '東京' },
  { name: 'a desktop input method, Chinese pinyin', source: [IME],
    options: desktop, at: 'agreement', strokes: composed(['b', 'bei', 'beijing', '北京'], '北京'), paces: quick, means: '北京' },
  { name: 'dictation and an emoji picker: text with no key', source: [XTERM, CDP],
    options: phone, at: 'agreement', strokes: [insertedText('👍'), insertedText('\n' + account)], paces: quick,
    means: '👍\n' + account, then: '\n12\n' },
  { name: 'a drop of text on the terminal, typed as a paste', source: [W3C + ' (insertFromDrop)', CDP],
    options: desktop, at: 'agreement', strokes: dropped('y\n' + account), paces: ['pipelined'], means: 'y\n' + account,
    then: '\n12\n' },
  { name: 'AltGr (Ctrl+Alt on Windows) from a page control', source: [UIEVENTS],
    options: desktop, at: 'agreement', focus: '#bell', strokes: [modifiedKey('@', 'KeyQ', 3)], paces: ['pipelined'],
    means: '@' },
  { name: 'Option on a Mac from a page control', source: [UIEVENTS],
    options: mac, at: 'agreement', focus: '#bell', strokes: [modifiedKey('™', 'Digit2', 1)], paces: ['pipelined'],
    means: '™' },
];

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Resolves once the page has drawn a frame and run the timers set by then:
// what a finger's pause leaves the page, whatever the machine's load.
const settled = (page) => page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0))));

// Sends the strokes at a pace.
async function replay(page, cdp, strokes, pace) {
  const send = ([method, params]) => cdp.send(method, params);
  if (pace === 'pipelined') {
    await Promise.all(strokes.flatMap((s) => [...s.down, ...s.up]).map(send));
  } else if (pace === 'finger') {
    for (const s of strokes) {
      for (const [i, event] of s.down.entries()) {
        if (i > 0) await settled(page);
        await send(event);
      }
      await settled(page);
      for (const event of s.up) await send(event);
      await settled(page);
    }
  } else {
    // Each key goes down before the one before it is up.
    for (const [i, s] of strokes.entries()) {
      for (const event of s.down) await send(event);
      if (i > 0) for (const event of strokes[i - 1].up) await send(event);
      await sleep(8);
    }
    for (const event of strokes[strokes.length - 1].up) await send(event);
  }
}

const before_ = { agreement: '', account: 'y\n' };
const after_ = { agreement: '\n' + account + '\n12\n', account: '\n12\n' };
const last = screens.questions.again;

// Runs a page with the given options to its question, then body, then the
// answers after the row, and gives the screen that shows the statement.
async function session({ before: script = null, ...options }, at, then, body) {
  const context = await browser.newContext(options);
  const page = await context.newPage();
  const problems = [];
  page.on('pageerror', (e) => problems.push(e.message));
  if (script !== null) await page.addInitScript(script);
  try {
    await page.goto(pageUrl);
    await pageWaitFor(page, screens.questions.agree);
    if (before_[at]) {
      await paste(page, before_[at]);
      await pageWaitFor(page, screens.questions.principal);
    }
    await body(page);
    await paste(page, then ?? after_[at]);
    await pageWaitFor(page, last);
    assert.deepStrictEqual(problems, []);
    return await pageScreen(page);
  } finally {
    await context.close();
  }
}

// The screen of the text pasted: the reference, made once for each page,
// question, text and answers after it that a row names.
const references = new Map();
function reference(row) {
  const key = JSON.stringify([row.options, row.at, row.then, row.means]);
  if (!references.has(key)) references.set(key, session(row.options, row.at, row.then, (page) => paste(page, row.means)));
  return references.get(key);
}

nodeTest.describe('text as the browser gives it', { concurrency: 3 }, () => {
  for (const row of rows) {
    for (const pace of row.paces) {
      nodeTest.test(`${row.name}, ${pace} (${row.source.join('; ')})`, async () => {
        const shown = await session(row.options, row.at, row.then, async (page) => {
          const cdp = await page.context().newCDPSession(page);
          if (row.select) {
            const point = await textPoint(page, row.select);
            await page.mouse.dblclick(point.x, point.y);
          }
          if (row.focus) await page.focus(row.focus);
          const box = await page.locator('#terminal').boundingBox();
          const strokes = typeof row.strokes === 'function'
            ? row.strokes({ x: box.x + box.width / 2, y: box.y + box.height / 2 }) : row.strokes;
          await replay(page, cdp, strokes, pace);
          // Every event has been handled once the page answers; the page's
          // input then holds nothing an input method could compose again.
          await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 0)));
          assert.strictEqual(await page.$eval('.xterm-helper-textarea', (area) => area.value), '');
        });
        assert.strictEqual(shown, await reference(row));
      });
    }
  }
});

// Holds back xterm.js's word that a write is drawn while window.holdDrawing
// is set, and hands the held words on with window.drawHeld(). Runs in the
// page before its script, which puts the terminal emulator on the global.
function holdDrawing() {
  const held = [];
  window.drawHeld = () => {
    window.holdDrawing = false;
    for (const done of held.splice(0)) done();
  };
  let Terminal;
  Object.defineProperty(globalThis, 'Terminal', {
    configurable: true,
    get: () => Terminal,
    set(value) {
      Terminal = value;
      const write = value.prototype.write;
      value.prototype.write = function (data, done) {
        return write.call(this, data, () => (window.holdDrawing ? held.push(done) : done && done()));
      };
    },
  });
}

nodeTest.test('keys typed once the farewell asks for its key, before the screen has caught up, end the run unechoed, as the native program ends on the first', async () => {
  const context = await browser.newContext(desktop);
  const page = await context.newPage();
  await page.addInitScript(holdDrawing);
  try {
    await page.goto(pageUrl);
    await pageWaitFor(page, screens.questions.agree);
    await page.evaluate(() => {
      window.holdDrawing = true;
    });
    await paste(page, 'y\n' + account + '\n12\nn\nn\n');
    // The farewell is read out as the program asks for its key, while the
    // screen still waits to draw it.
    await page.waitForFunction((farewell) => document.getElementById('reading').textContent.includes(farewell),
      screens.questions.farewell, { timeout: shared.patience, polling: 20 });
    await page.keyboard.type('abc');
    await page.evaluate(() => window.drawHeld());
    await page.locator('#ended').waitFor({ state: 'visible', timeout: shared.patience });
    assert.ok((await pageScreen(page)).endsWith(screens.questions.farewell), 'the farewell is not the last screen');
  } finally {
    await context.close();
  }
});

// Each of the dialogue's questions, the answer given to it, and the
// keyboard a phone is to show there (inputmode): the number pad with a
// decimal point for an amount or a rate, without for a count, the letters
// for a word and for the farewell's key.
const questions = [
  [screens.questions.agree, 'y', 'text'],
  [screens.questions.principal, '100000', 'decimal'],
  ['Interest Rate       :', '12', 'decimal'],
  ['No. of Installments :', '12', 'numeric'],
  ['____________________:', 'm', 'text'],
  [screens.questions.emi, '8884.88', 'decimal'],
  [screens.questions.installment, '12', 'numeric'],
  [screens.questions.again, 'n', 'text'],
  [screens.questions.newAccount, 'n', 'text'],
  [screens.questions.farewell, null, 'text'],
];

nodeTest.test("a phone's keyboard fits each question: the number pad for numbers, letters for words", async () => {
  const context = await browser.newContext(phone);
  const page = await context.newPage();
  try {
    await page.goto(pageUrl);
    for (const [prompt, answer, mode] of questions) {
      await pageWaitFor(page, prompt);
      await page.waitForFunction((m) => document.querySelector('.xterm-helper-textarea').inputMode === m, mode,
        { timeout: shared.patience, polling: 20 }).catch(async () => {
        const shown = await page.$eval('.xterm-helper-textarea', (area) => area.inputMode);
        assert.fail(`at ${JSON.stringify(prompt)} the keyboard is ${JSON.stringify(shown)}, not ${mode}`);
      });
      if (answer !== null) await paste(page, answer + '\n');
    }
  } finally {
    await context.close();
  }
});

nodeTest.test('the text being composed is shown over the cursor until it is committed, and is no part of the line', async () => {
  const context = await browser.newContext(desktop);
  const page = await context.newPage();
  try {
    await page.goto(pageUrl);
    await pageWaitFor(page, screens.questions.agree);
    const cdp = await context.newCDPSession(page);
    await cdp.send('Input.imeSetComposition', { text: 'とう', selectionStart: 2, selectionEnd: 2 });
    const view = page.locator('.composition-view.active');
    await view.waitFor({ state: 'visible', timeout: shared.patience });
    assert.strictEqual(await view.textContent(), 'とう');
    // Where the cursor is: just after the prompt, on its row.
    const prompt = await textPoint(page, screens.questions.agree);
    const box = await view.boundingBox();
    assert.ok(Math.abs(box.y + box.height / 2 - prompt.y) < box.height / 2, `the composition is not on the cursor's row: ${JSON.stringify([box, prompt])}`);
    assert.ok(box.x > prompt.x, 'the composition is not after the prompt');
    assert.match(await pageScreen(page), new RegExp(`${screens.literally(screens.questions.agree)}$`));
    await cdp.send('Input.insertText', { text: '東' });
    await page.locator('.composition-view').waitFor({ state: 'hidden', timeout: shared.patience });
    await pageWaitFor(page, screens.questions.agree + '東');
  } finally {
    await context.close();
  }
});
