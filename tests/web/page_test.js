// The page in a real browser: headless Chromium, driven by playwright-core,
// on the built file opened from disk and once over HTTP. Every screen the
// page shows is compared with the screen a real terminal (tmux) shows for
// the native program given the same keys, at the same size.
//
//   node tests/web/page_test.js build-web/norvelta.html build/norvelta
//
// Waits are for what the screen must come to show, never for a time; a
// screen that never comes fails the wait after a minute.
'use strict';
const assert = require('node:assert');
const { promisify } = require('node:util');
const { execFile: execFileCallback, spawn } = require('node:child_process');
const execFile = promisify(execFileCallback);
const fs = require('node:fs');
const http = require('node:http');
const os = require('node:os');
const path = require('node:path');
const nodeTest = require('node:test');
const { after, before } = nodeTest;
const { patience, skipUnlessReady, launchChromium, screenText, pageRows, pageScreen, pageShows, pageWaitFor, countBells } =
  require('./browser.js');
const { questions, asked, nth, lastFigures, totalsName, linesOf, summaryRow } = require('./screen_texts.js');

skipUnlessReady({ tmux: true });

const [pagePath, nativeProgram] = process.argv.slice(2).map((p) => path.resolve(p));
const pageUrl = 'file://' + pagePath;

// Keys as the page gets them (Playwright) and as tmux sends them.
const Enter = { page: 'Enter', tmux: 'Enter' };
const Backspace = { page: 'Backspace', tmux: 'BSpace' };
const CtrlD = { page: 'Control+D', tmux: 'C-d' };
const CtrlU = { page: 'Control+U', tmux: 'C-u' };
const Left = { page: 'ArrowLeft', tmux: 'Left' };

// The native program at a real terminal of the given size, in tmux. Its
// screen is read as the page's is: rows without trailing blanks.
// When the program ends, the pane's shell signals it and sleeps, so that
// nothing is written below what the program left.
// Each tmux server has its socket in a directory of the test's own, removed
// at the end. Commands go to the server through one client in control mode,
// which also says whenever the pane has output: a tmux run for each key and
// each look at the screen cost the two cores more than the page did.
const sockets = fs.mkdtempSync(path.join(os.tmpdir(), 'norvelta-page-test-'));
let terminalsMade = 0;

// A word of a tmux command, quoted: tmux reads escapes in double quotes,
// and a line end would end the command.
const tmuxWord = (text) => '"' + text.replace(/[\\"$]/g, '\\$&')
  .replace(/[\x00-\x1f\x7f]/g, (c) => '\\' + c.charCodeAt(0).toString(8).padStart(3, '0')) + '"';

class ReferenceTerminal {
  constructor(cols, rows) {
    this.socket = path.join(sockets, String(++terminalsMade));
    // Replies awaited, in the order the commands were sent; the lines of the
    // one being read; output notifications so far, and who waits for the next.
    this.awaited = [];
    this.reply = null;
    this.outputs = 0;
    this.waiting = [];
    this.started = this.start(cols, rows);
  }
  async start(cols, rows) {
    await execFile('tmux', ['-S', this.socket, '-u', '-f', '/dev/null', 'new-session', '-d', '-x', String(cols),
      '-y', String(rows), `'${nativeProgram}'; tmux -S '${this.socket}' wait-for -S ended; exec sleep 100000`,
      ';', 'set-option', '-g', 'status', 'off'], { timeout: patience });
    this.client = spawn('tmux', ['-S', this.socket, '-u', '-C', 'attach-session'], { stdio: ['pipe', 'pipe', 'inherit'] });
    this.client.on('error', (error) => this.fail(error));
    this.client.on('exit', () => this.fail(new Error('the tmux client ended')));
    let pending = '';
    this.client.stdout.setEncoding('utf8').on('data', (data) => {
      const lines = (pending + data).split('\n');
      pending = lines.pop();
      for (const line of lines) this.take(line);
    });
  }
  // One line from the control client: a line of a reply, the reply's end,
  // or a notification. Only the blocks of this client's own commands (flag
  // 1) are replies.
  take(line) {
    if (this.reply !== null) {
      const end = /^%(end|error) \d+ \d+ 1$/.exec(line);
      if (end === null) {
        this.reply.push(line);
        return;
      }
      const { resolve, reject } = this.awaited.shift();
      const text = this.reply.join('\n');
      this.reply = null;
      if (end[1] === 'end') resolve(text);
      else reject(new Error(`tmux: ${text}`));
    } else if (/^%begin \d+ \d+ 1$/.test(line)) {
      this.reply = [];
    } else if (line.startsWith('%output ')) {
      this.outputs += 1;
      for (const wake of this.waiting.splice(0)) wake();
    }
  }
  fail(error) {
    for (const { reject } of this.awaited.splice(0)) reject(error);
  }
  // Runs a tmux command on this terminal's server and resolves with its
  // output.
  async tmux(...words) {
    await this.started;
    return new Promise((resolve, reject) => {
      this.awaited.push({ resolve, reject });
      this.client.stdin.write(words.map(tmuxWord).join(' ') + '\n');
    });
  }
  // Resolves at the pane's next output, or at the time given.
  nextOutput(until) {
    return new Promise((resolve) => {
      const timer = setTimeout(resolve, Math.max(0, until - Date.now()));
      this.waiting.push(() => {
        clearTimeout(timer);
        resolve();
      });
    });
  }
  // Waits until the program has ended.
  waitForEnd() {
    return execFile('tmux', ['-S', this.socket, 'wait-for', 'ended'], { timeout: patience });
  }
  type(text) {
    return text === '' ? undefined : this.tmux('send-keys', '-l', '--', text);
  }
  press(key) {
    return this.tmux('send-keys', key.tmux);
  }
  async paste(text) {
    await this.tmux('set-buffer', '--', text);
    await this.tmux('paste-buffer');
  }
  resize(cols, rows) {
    return this.tmux('resize-window', '-x', String(cols), '-y', String(rows));
  }
  async screen() {
    return screenText((await this.tmux('capture-pane', '-p')).split('\n'));
  }
  // Waits until the screen shows text, looking again after each output.
  async waitFor(text) {
    const until = Date.now() + patience;
    for (;;) {
      const outputs = this.outputs;
      const screen = await this.screen();
      if (screen.includes(text)) return;
      if (Date.now() > until) throw new Error(`the terminal never showed ${JSON.stringify(text)}:\n${screen}`);
      if (this.outputs === outputs) await this.nextOutput(until);
    }
  }
  async close() {
    try {
      await execFile('tmux', ['-S', this.socket, 'kill-server'], { timeout: patience });
    } catch (e) {
      // Already gone.
    }
    this.client?.removeAllListeners('exit');
  }
}

// Pastes text into the page's terminal, as the browser does with the
// clipboard.
async function pasteInto(page, text) {
  await page.$eval('.xterm-helper-textarea', (area, pasted) => {
    const data = new DataTransfer();
    data.setData('text/plain', pasted);
    area.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
  }, text);
}

// The tests are run a few at a time, each on a page of its own beside a
// tmux server of its own: they wait on the browser and tmux far more than
// they work, and the suite is to take under a minute on two cores.
const declared = [];
const test = (name, body) => declared.push([name, body]);

let browser;
before(async () => {
  browser = await launchChromium();
});
after(async () => {
  await browser.close();
  fs.rmSync(sockets, { recursive: true, force: true });
});

// Opens the page in a window of the given size and waits for the agreement;
// records every request and every policy violation the page meets.
// Keeps the page's terminal emulator as window.pageTerminal, for a test to
// read its scrollback: xterm.js's Terminal is taken, as it is defined, for
// one that notes itself. Runs in the page, before its script.
function keepTerminal() {
  let made;
  Object.defineProperty(window, 'Terminal', {
    configurable: true,
    get: () => made,
    set: (Terminal) => {
      made = class extends Terminal {
        constructor(...options) {
          super(...options);
          window.pageTerminal = window.pageTerminal || this;
        }
      };
    },
  });
}

async function openPage(width, height, url = pageUrl) {
  const context = await browser.newContext({ viewport: { width, height } });
  const page = await context.newPage();
  page.requests = [];
  page.problems = [];
  page.on('request', (r) => page.requests.push(r.url()));
  page.on('pageerror', (e) => page.problems.push(e.message));
  page.on('console', (m) => {
    // xterm.js warns when a task of its own ran long, which a loaded machine
    // makes happen; it is no fault of the page's.
    if (/^task queue exceeded allotted deadline/.test(m.text())) return;
    if (m.type() === 'error' || m.type() === 'warning') page.problems.push(m.text());
  });
  await page.addInitScript(countBells);
  await page.addInitScript(keepTerminal);
  await page.goto(url);
  await pageWaitFor(page, questions.agree);
  page.cols = (await pageSize(page)).cols;
  return page;
}

// The terminal's size in the page: its rows, and its columns, which the
// notice's paragraph shows, as it is far longer than any row and fills
// every row it wraps on but its last.
async function pageSize(page) {
  const rows = await pageRows(page);
  return { cols: Math.max(...rows.map((r) => r.length)), rows: rows.length };
}

// One step of a session: keys typed (a string, one key at a time) or
// pressed, then what the program writes once it has taken them.
// A key may also be { paste: text }, pasted into both, or { cols }, the
// window resized to that many columns. With until null, the step waits
// for the screens to agree, and with until { tail: n }, for their last n
// rows to (a terminal narrowed keeps the rows above the cursor where its own
// policy has them).
async function step(page, terminal, keys, until) {
  for (const key of keys) {
    if (typeof key === 'string') {
      await page.keyboard.type(key);
      await terminal.type(key);
    } else if (key.paste !== undefined) {
      await pasteInto(page, key.paste);
      await terminal.paste(key.paste);
    } else if (key.cols !== undefined) {
      await resizeTo(page, key.cols);
      await terminal.resize(key.cols, (await pageSize(page)).rows);
    } else {
      await page.keyboard.press(key.page);
      await terminal.press(key);
    }
  }
  if (until === null || until.tail) {
    await screensAgree(page, terminal, keys, until?.tail);
    return;
  }
  await pageWaitFor(page, until);
  await terminal.waitFor(until);
  assert.strictEqual(await pageScreen(page), await terminal.screen(), `the screens differ after ${JSON.stringify(keys)}`);
}

// Waits until the page and the terminal show the same screen; fails with
// both when they never do. The terminal is asked for its screen again after
// each output; the page is watched in the page itself, for a fifth of a
// second at a time, until it shows that screen.
async function screensAgree(page, terminal, keys, tail) {
  const until = Date.now() + patience;
  const rows = (text) => (tail ? text.split('\n').slice(-tail).join('\n') : text);
  for (;;) {
    const outputs = terminal.outputs;
    const expected = rows(await terminal.screen());
    if (await pageShows(page, expected, tail, 200) && terminal.outputs === outputs) return;
    if (Date.now() > until) assert.strictEqual(rows(await pageScreen(page)), expected, `the screens differ after ${JSON.stringify(keys)}`);
  }
}

// Resizes the page's window until its terminal has the given columns: from
// the cell's width a width is worked out, and nudged by a pixel when it
// rounds the other way. Each try waits for the terminal's width to change.
async function resizeTo(page, cols) {
  const screenWidth = () => page.$eval('.xterm-screen', (s) => s.getBoundingClientRect().width);
  const cell = (await screenWidth()) / page.cols;
  const { width, height } = page.viewportSize();
  const target = width + (cols - page.cols) * cell;
  for (const nudge of [0.5, -0.5, 1.5, -1.5].map((n) => n * cell / 2)) {
    const before = await screenWidth();
    await page.setViewportSize({ width: Math.round(target + nudge), height });
    await page.waitForFunction((w) => document.querySelector('.xterm-screen').getBoundingClientRect().width !== w,
      before, { timeout: patience, polling: 'raf' }).catch(() => {});
    if (Math.round((await screenWidth()) / cell) === cols) {
      page.cols = cols;
      return;
    }
  }
  throw new Error(`the page never had ${cols} columns`);
}

// The README's session, typed key by key, with an empty line at the
// agreement (which answers nothing) and the principal corrected by
// Backspace before Enter.
const typedSession = [
  [[Enter, 'y', Enter], questions.principal],
  [['100009', Backspace, Backspace, '00', Enter], questions.rate],
  [['12', Enter], questions.installments],
  [['12', Enter], questions.mode],
  [['m', Enter], questions.emi],
  [['8884.88', Enter], questions.installment],
  [['12', Enter], questions.again],
];

// Runs body on a page opened in a window of the given size, and closes it.
async function onPage(width, height, body) {
  const page = await openPage(width, height);
  try {
    await body(page);
  } finally {
    await page.context().close();
  }
}

// Runs body with the native program in a terminal of the page's size, both
// at the agreement, and closes the terminal.
async function besideTerminal(page, body) {
  const { cols, rows } = await pageSize(page);
  const terminal = new ReferenceTerminal(cols, rows);
  try {
    await terminal.waitFor(questions.agree);
    await body(terminal);
  } finally {
    await terminal.close();
  }
}

async function endMessageShown(page) {
  await page.locator('#ended').waitFor({ state: 'visible', timeout: patience });
  return page.locator('#ended').textContent();
}

// Starts a new run from the end message, which has the focus: Tab to the
// button, then Enter.
async function startNewRun(page) {
  await endMessageShown(page);
  await page.keyboard.press('Tab');
  await page.keyboard.press('Enter');
}

test('the typed session shows every screen a terminal shows, rings every bell and ends on one unechoed key', () =>
  onPage(1000, 760, async (page) => {
    const { cols } = await pageSize(page);
    assert.ok(cols >= 80, `only ${cols} columns`);
    await besideTerminal(page, async (terminal) => {
      assert.strictEqual(await pageScreen(page), await terminal.screen(), 'the opening notice differs');
      for (const [keys, until] of typedSession) await step(page, terminal, keys, until);
      assert.match(await pageScreen(page), summaryRow('principal', '100000.00'));
      if (process.env.NORVELTA_SCREENSHOT) {
        // Once the last bell's flash is over, the statement as it stays; an
        // animation cancelled on the way is over too (xterm.js fades its
        // scrollbar in and out, and a change of layout cancels the fade).
        await page.evaluate(() => Promise.all(document.getAnimations()
          .filter((a) => a.effect.getComputedTiming().endTime !== Infinity).map((a) => a.finished.catch(() => {}))));
        // Down to the bottom of the last row that shows text, whole.
        const bottom = await page.$$eval('.xterm-rows > div', (rows) =>
          Math.ceil(rows.filter((r) => r.textContent.trim() !== '').pop().getBoundingClientRect().bottom) + 4);
        await page.screenshot({ path: process.env.NORVELTA_SCREENSHOT, clip: { x: 0, y: 0, width: 1000, height: bottom } });
      }
      await step(page, terminal, ['n', Enter], questions.newAccount);
      await step(page, terminal, ['n', Enter], questions.farewell);
      const farewell = await pageScreen(page);
      await page.keyboard.type('x');
      assert.match(await endMessageShown(page), /The run has ended/);
      await terminal.type('x');
      await terminal.waitForEnd();
      assert.strictEqual(await pageScreen(page), await terminal.screen(), 'the screens differ at the end');
      const end = await pageScreen(page);
      assert.strictEqual(end, farewell, 'the farewell key was echoed');
      // Five entry prompts, the installment, both questions and the farewell.
      assert.deepStrictEqual(await page.evaluate(() => window.bells), { tones: 9, flashes: 9 });
      assert.deepStrictEqual(page.problems, []);
      assert.deepStrictEqual(page.requests, [pageUrl]);
    });
  }));

test('a pasted session answers the prompts in order and a new run starts afresh', () =>
  onPage(1000, 760, (page) => besideTerminal(page, async (terminal) => {
    const session = 'y\n100000 12 12 m 8884.88\n12\nn\nn\n';
    await pasteInto(page, session);
    await terminal.paste(session);
    await pageWaitFor(page, questions.farewell);
    await terminal.waitFor(questions.farewell);
    assert.strictEqual(await pageScreen(page), await terminal.screen());
    assert.deepStrictEqual(await page.evaluate(() => window.bells), { tones: 9, flashes: 9 });
    await page.keyboard.press('Enter');
    // The new run starts on a cleared terminal, with the program's values
    // at start (ten installments until a count is read).
    await startNewRun(page);
    await page.locator('#ended').waitFor({ state: 'hidden', timeout: patience });
    await pageWaitFor(page, questions.agree);
    assert.ok((await pageScreen(page)).startsWith(linesOf(0)[0]));
    await page.keyboard.type('y\n5000 10 none\n2000\n');
    await pageWaitFor(page, 'Enter the installment number (1 to 10) :');
    assert.deepStrictEqual(page.problems, []);
  })));

test('Ctrl-D ends the input as at a terminal, Ctrl-Z does nothing, Ctrl-C and a declined agreement end the run', () =>
  onPage(1000, 760, async (page) => {
    // Ctrl-D on an empty line at the agreement: the input has ended, which
    // declines.
    await besideTerminal(page, async (terminal) => {
      await page.keyboard.press(CtrlD.page);
      await terminal.press(CtrlD);
      await endMessageShown(page);
      await terminal.waitForEnd();
      assert.strictEqual(await pageScreen(page), await terminal.screen());
    });
    await startNewRun(page);
    await pageWaitFor(page, questions.agree);
    await besideTerminal(page, async (terminal) => {
      await step(page, terminal, ['y', Enter], questions.principal);
      // Ctrl-Z: a page has no shell to stop to; nothing is typed.
      await page.keyboard.press('Control+Z');
      // Ctrl-U erases the line typed so far.
      await step(page, terminal, ['99', CtrlU, '1000', Enter], questions.rate);
      // Ctrl-D in the middle of a line hands over what is typed so far.
      await step(page, terminal, ['12 1', CtrlD, '2', Enter], questions.mode);
      await page.keyboard.press('Control+C');
      assert.match(await endMessageShown(page), /The run has ended/);
      await pageWaitFor(page, '^C');
      assert.match(await pageScreen(page), /____________________: \^C$/);
    });
    // Declining the agreement ends the run the same way.
    await startNewRun(page);
    await pageWaitFor(page, questions.agree);
    await besideTerminal(page, async (terminal) => {
      await page.keyboard.type('n\n');
      await terminal.type('n');
      await terminal.press(Enter);
      assert.match(await endMessageShown(page), /The run has ended/);
      await terminal.waitForEnd();
      assert.strictEqual(await pageScreen(page), await terminal.screen());
      assert.deepStrictEqual(page.problems, []);
    });
  }));

test('a line longer than a terminal holds is cut where a terminal cuts it', () =>
  onPage(1000, 760, (page) => besideTerminal(page, async (terminal) => {
    // Kept whole, the number would be 1111.11; cut at 4095 characters it is
    // too large for a float.
    const session = `y\n${'1'.repeat(4095)}.5e-4092\n12 12 m 8884.88\n`;
    await pasteInto(page, session);
    await terminal.paste(session);
    await pageWaitFor(page, 'Enter the installment number');
    await terminal.waitFor('Enter the installment number');
    assert.match(await pageScreen(page), summaryRow('principal', 'inf'));
    assert.strictEqual(await pageScreen(page), await terminal.screen());
  })));

test('a line longer than the terminal and its scrollback hold leaves them as the whole echo would', () =>
  onPage(1000, 760, async (page) => {
    // Past its 4095th character a line is only echoed, and the page hands
    // the emulator only as much of such a run as leaves it the same. Here
    // the line's 4095 characters kept are 1s and the run past them 7s,
    // whole rows of them and one, about 300,000: a tail a row short would
    // leave the row where the 1s end in the scrollback, and one of whole
    // rows only would end a column short. (A terminal's own echo
    // of so long a paste is no reference: the kernel drops echo when its
    // output waits.) The reference is xterm.js itself, of the page's size,
    // written the screen before the paste and the whole echo.
    await page.keyboard.type('y\n');
    await pageWaitFor(page, questions.principal);
    const before = await pageScreen(page);
    const kept = asked(nth.principal).length + 4095;
    const run = page.cols * 2750 + 1;
    const line = '1'.repeat(4095) + '7'.repeat(run);
    await pasteInto(page, line);
    // The run ends a column after where the 1s did.
    assert.ok(kept % page.cols + 1 < page.cols);
    assert.ok(await pageShows(page, '7'.repeat(page.cols) + '\n' + '7'.repeat((kept + run) % page.cols), 2, patience));
    const compare = ([screen, echo]) => new Promise((resolve) => {
      const term = window.pageTerminal;
      const reference = new window.Terminal({ cols: term.cols, rows: term.rows, scrollback: term.options.scrollback,
        convertEol: true });
      const rows = (t) => {
        const buffer = t.buffer.active;
        return Array.from({ length: buffer.length }, (_, y) => buffer.getLine(y).translateToString(true).trimEnd()).join('\n');
      };
      const cursor = (t) => [t.buffer.active.cursorX, t.buffer.active.cursorY, t.buffer.active.baseY];
      reference.write(`${screen}  ${echo}`, () => resolve([[rows(term), cursor(term)], [rows(reference), cursor(reference)]]));
    });
    const [shown, whole] = await page.evaluate(compare, [before, line]);
    assert.ok(whole[0].split('\n').length > 1000, 'the reference fills its scrollback');
    assert.strictEqual(shown[0], whole[0]);
    assert.deepStrictEqual(shown[1], whole[1]);
    // Enter hands over the line kept, too large a number.
    await page.keyboard.press('Enter');
    await pageWaitFor(page, questions.rate);
    assert.deepStrictEqual(page.problems, []);
  }));

test('in a window 40 columns wide the screens wrap as a narrow terminal wraps them', async () => {
  // The cell width, from a wide window, gives the window 40 columns hold.
  // A window too narrow for 45 columns at 15 px has the page's smallest
  // font, 12 px, whose cells are four fifths as wide.
  const wide = await openPage(1000, 700);
  const wideCols = (await pageSize(wide)).cols;
  const cell = await wide.$eval('.xterm-screen', (s) => s.getBoundingClientRect().width) / wideCols;
  await wide.context().close();
  let page;
  for (const nudge of [0, 1, -1, 2, -2]) {
    page = await openPage(Math.round(1000 - wideCols * cell + 40 * cell * 0.8) + nudge, 700);
    if ((await pageSize(page)).cols === 40) break;
    await page.context().close();
  }
  assert.strictEqual((await pageSize(page)).cols, 40);
  try {
    await besideTerminal(page, async (terminal) => {
      assert.strictEqual(await pageScreen(page), await terminal.screen(), 'the opening notice differs');
      for (const [keys, until] of typedSession) await step(page, terminal, keys, until);
      // The terminal follows the window when it grows again.
      await page.setViewportSize({ width: 1000, height: 700 });
      await page.waitForFunction(() => document.querySelector('.xterm-screen').getBoundingClientRect().width > 900,
        null, { timeout: patience });
    });
  } finally {
    await page.context().close();
  }
});

test('over HTTP the page loads nothing but itself', async () => {
  const html = fs.readFileSync(pagePath);
  const server = http.createServer((request, response) => {
    response.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
    response.end(html);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const url = `http://127.0.0.1:${server.address().port}/norvelta.html`;
  try {
    const page = await openPage(1000, 700, url);
    await page.keyboard.type('y\n100000 12 12 m 8884.88\n12\n');
    await pageWaitFor(page, lastFigures);
    assert.deepStrictEqual(page.requests, [url]);
    assert.deepStrictEqual(page.problems, []);
    const stored = await page.evaluate(() => [document.cookie, localStorage.length, sessionStorage.length]);
    assert.deepStrictEqual(stored, ['', 0, 0]);
    // The policy: nothing by default, the page's one script by its hash.
    const policy = await page.$eval('meta[http-equiv="Content-Security-Policy"]', (m) => m.content);
    assert.match(policy, /^default-src 'none'; script-src 'sha256-[A-Za-z0-9+/]+=*' 'wasm-unsafe-eval';/);
    assert.strictEqual(await page.$$eval('script', (s) => s.length), 1);
    await page.context().close();
  } finally {
    server.close();
  }
});

// Rows typed at the principal prompt, each into the page and into the
// terminal, the screens compared after every step. Each ends at a screen
// that shows the figures the program took, so a page that echoes a line
// right but hands over another fails too. A row may be a function of the
// terminal's columns and the column where the answer's echo starts.
const entered = questions.installment;
const lineRows = [
  // Tabs typed, pasted and erased between answers are the line
  // discipline's alone, shown beside the kernel's in line_discipline_test.js.
  // The sign handed over by Ctrl-D stays unread while the number's read
  // looks for a digit, so the next read asks for one byte less than the
  // 4096 of the next line, which it then gets in two parts.
  ['a line read in two parts', [[['-', CtrlD], null], [[{ paste: '.5' + ' '.repeat(4092) + '2\n' }], null],
    [['12 m 8884.88', Enter], entered]], new RegExp(`${summaryRow('principal', '-0.50').source}\\n${summaryRow('rate', '2.00').source.slice(1)}`, 'm')],
  ['an emoji followed by text', [[['100000 12 12 m😀東x 8884.88'], null], [[Enter], entered]]],
  // A sign one column wide before Unicode 9 and two since, as at the
  // terminal, typed into the last column: it goes to the next row.
  ['a sign wide since Unicode 9 at the last column', ({ cols, at }) => [
    [['9'.repeat(cols - at - 1) + '\u26a1'], null],
    [[CtrlU, '100000 12 12 m 8884.88', Enter], entered]], summaryRow('principal', '100000.00')],
  ['Backspace at the last column', ({ cols, at }) => [
    [['9'.repeat(cols - at)], null],
    [[Backspace, Backspace, '5'], null],
    [[Backspace, Backspace, Backspace], null],
    [[CtrlU, '100000 12 12 m 8884.88', Enter], entered]], summaryRow('principal', '100000.00')],
  ['a wrapped line erased', ({ cols, at }) => [
    [['7'.repeat(cols - at + 5)], null],
    [[CtrlU], null],
    [['8'.repeat(cols - at + 3), ...Array(5).fill(Backspace)], null],
    [[CtrlU, '100000 12 12 m 8884.88', Enter], entered]], summaryRow('principal', '100000.00')],
  // A window narrower than 360 px takes a smaller font, so the line is
  // long enough to wrap in a wider one.
  ['a resize in the middle of a line', ({ cols }) => [
    [['100000' + ' '.repeat(30) + '12'], null],
    [[{ cols: 45 }], { tail: 2 }],
    [[{ cols }], null],
    [[' 12 m 8884.88', Enter], entered]], summaryRow('principal', '100000.00')],
];

// An arrow key's sequence stays in the line, and the reads after the
// number's take it, with the program's values at start.
test('typed at a prompt as at a terminal: an arrow in the middle of a line', () =>
  onPage(1000, 760, (page) => besideTerminal(page, async (terminal) => {
    await step(page, terminal, ['y', Enter], questions.principal);
    await step(page, terminal, ['10', Left, '00'], null);
    await step(page, terminal, [Enter], questions.emi);
    await step(page, terminal, ['8884.88', Enter], 'Enter the installment number (1 to 10) :');
    assert.match(await pageScreen(page), summaryRow('principal', '10.00'));
  })));

// The rows follow one another on one page beside one terminal: each ends
// at a statement's prompt, from which a new account brings the principal's
// prompt back, on a cleared screen.
test('typed at a prompt as at a terminal', (t) =>
  onPage(1000, 760, (page) => besideTerminal(page, async (terminal) => {
    await step(page, terminal, ['y', Enter], questions.principal);
    // Where the answer's echo starts: one x typed, and taken back.
    await step(page, terminal, ['x'], null);
    const at = (await pageRows(page)).find((r) => r.includes(questions.principal)).replace(/[\s\u00a0]+$/, '').length - 1;
    await step(page, terminal, [Backspace], null);
    for (const [name, row, shows] of lineRows) {
      await t.test(name, async () => {
        const steps = typeof row === 'function' ? row({ cols: page.cols, at }) : row;
        for (const [keys, until] of steps) await step(page, terminal, keys, until);
        if (shows) assert.match(await pageScreen(page), shows);
        assert.deepStrictEqual(page.problems, []);
      });
      await step(page, terminal, ['1', Enter], questions.again);
      await step(page, terminal, ['n', Enter], questions.newAccount);
      await step(page, terminal, ['y', Enter], questions.principal);
    }
  })));

// A pasted session of the given statements, each asked for and continued,
// that ends at the farewell.
function longSession(statements) {
  return 'y\n100000 12 12 m 8884.88\n' + '12\ny\n'.repeat(statements - 1) + '12\nn\nn\n';
}

test('Ctrl-\\ and Ctrl-C end a long run at once, and a new run shows nothing of it', () =>
  onPage(1000, 760, async (page) => {
    for (const [key, echo] of [['Control+Backslash', '^\\'], ['Control+C', '^C']]) {
      if (key === 'Control+C') {
        await startNewRun(page);
        await pageWaitFor(page, questions.agree);
      }
      await pasteInto(page, longSession(60000));
      await pageWaitFor(page, totalsName);
      await page.keyboard.press(key);
      await endMessageShown(page);
      // What was queued before it is drawn first; then the key's echo, and
      // nothing more.
      await pageWaitFor(page, echo);
      const shown = await pageScreen(page);
      assert.ok(shown.endsWith(echo), `${key} did not end the run at once:\n${shown}`);
      assert.ok(!shown.includes(questions.farewell), `${key} let the run go on to the farewell:\n${shown}`);
    }
    await startNewRun(page);
    await pageWaitFor(page, questions.agree);
    await page.keyboard.type('y\n');
    await pageWaitFor(page, questions.principal);
    const fresh = await pageScreen(page);
    assert.ok(fresh.startsWith(linesOf(nth.principal)[0] + '\n'), fresh);
    assert.ok(!fresh.includes(totalsName) && !fresh.includes('^C'), fresh);
    // Ctrl-D at once followed by a new run: it starts on the top row.
    await page.keyboard.press('Control+C');
    await startNewRun(page);
    await pageWaitFor(page, questions.agree);
    await page.keyboard.press('Control+D');
    await startNewRun(page);
    await page.locator('#ended').waitFor({ state: 'hidden', timeout: patience });
    await pageWaitFor(page, questions.agree);
    assert.ok((await pageScreen(page)).startsWith(linesOf(0)[0]));
    assert.deepStrictEqual(page.problems, []);
  }));

test('C1 controls typed or pasted are echoed in a visible form and never obeyed', () =>
  onPage(1000, 760, async (page) => {
    await page.keyboard.type('y\n');
    await pageWaitFor(page, questions.principal);
    await pasteInto(page, 'AB\u009b2J\u009d8;;https://example.com/\u009cX\u009d8;;\u009c\u0085Z\u001b[2J');
    await pageWaitFor(page, 'ABM-^[2JM-^]8;;https://example.com/M-^\\XM-^]8;;M-^\\M-^EZ^[[2J');
    const shown = await pageScreen(page);
    assert.ok(shown.startsWith(linesOf(nth.principal)[0] + '\n'), shown);
    assert.doesNotMatch(shown, /example\.com\/\n/);
    // The line reaches the program as typed: none of it is a number, so
    // the mode's read takes it and the EMI's waits.
    await page.keyboard.press('Enter');
    await pageWaitFor(page, questions.emi);
    await page.keyboard.type('8884.88\n');
    await pageWaitFor(page, 'Enter the installment number (1 to 10) :');
    assert.strictEqual(await page.$$eval('a', (links) => links.length), 0);
    assert.deepStrictEqual(page.requests, [pageUrl]);
    assert.deepStrictEqual(page.problems, []);
  }));

test('thousands of bells sound as a few, and a paste of thousands of statements runs to its end with nothing dropped', () =>
  onPage(1000, 760, async (page) => {
    // With the page's clock standing still, only the first bell may sound.
    await page.evaluate(() => {
      window.clockStands = true;
    });
    await pasteInto(page, longSession(2000));
    await pageWaitFor(page, questions.farewell, 600000);
    assert.deepStrictEqual(await page.evaluate(() => window.bells), { tones: 1, flashes: 1 });
    // The emulator says so when it drops output.
    assert.deepStrictEqual(page.problems, []);
  }));

nodeTest.describe('the page beside a terminal', { concurrency: 3 }, () => {
  for (const [name, body] of declared) nodeTest.test(name, body);
});
