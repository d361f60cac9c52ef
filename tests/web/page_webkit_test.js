// The page in a second engine, WebKitGTK (Debian's webkit2gtk-driver: its
// WebKitWebDriver and MiniBrowser, on an Xvfb of its own), driven over
// plain W3C WebDriver with Node's fetch: a pasted session and a typed one
// (with Backspace and Enter as WebDriver's keys) must end on the screen
// headless Chromium shows for the same text; Ctrl-C ends a run; the Bell
// control's choices are dark on light, as WebKitGTK draws their menu in a
// light box of its own. WebKitWebDriver has no print command, so printing
// is left to the Chromium test.
//
//   node tests/web/page_webkit_test.js build-web/norvelta.html
'use strict';
const assert = require('node:assert');
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const net = require('node:net');
const path = require('node:path');
const nodeTest = require('node:test');
const { after, before } = nodeTest;
const shared = require('./browser.js');
const screens = require('./screen_texts.js');
const { patience, launchChromium, onPath, lastRows } = shared;

shared.skipUnlessReady({ tmux: false });

// MiniBrowser, where Debian's libwebkit2gtk-4.1 puts it, or $MINIBROWSER.
const miniBrowser = process.env.MINIBROWSER ||
  ['/usr/lib/x86_64-linux-gnu', '/usr/lib/aarch64-linux-gnu', '/usr/lib']
    .map((dir) => path.join(dir, 'webkit2gtk-4.1/MiniBrowser')).find((file) => fs.existsSync(file));
const missing = [[onPath('WebKitWebDriver') && miniBrowser, 'webkit2gtk-driver'], [onPath('Xvfb'), 'xvfb']]
  .filter(([found]) => !found).map(([, name]) => name);
if (missing.length > 0) {
  console.log(`Skipped, as expected where ${missing.join(' and ')} ${missing.length > 1 ? 'are' : 'is'} missing. ` +
    `Install ${missing.join(' ')} (apt-get), then run this test again: ctest --test-dir build -L engines.`);
  process.exit(77);
}

const pageUrl = 'file://' + path.resolve(process.argv[2]);
const account = '100000 12 12 m 8884.88';

let xvfb;
let display;
let driver;
let port;
let chromium;
before(async () => {
  ({ xvfb, display } = await shared.startXvfb());
  const probe = net.createServer();
  await new Promise((resolve) => probe.listen(0, '127.0.0.1', resolve));
  port = probe.address().port;
  await new Promise((resolve) => probe.close(resolve));
  // The browser's sound and session bus are missing here, and it says so
  // on its standard error: that is no failure of the page.
  driver = spawn('WebKitWebDriver', [`--port=${port}`], { env: { ...process.env, DISPLAY: display }, stdio: 'ignore' });
  const until = Date.now() + patience;
  for (;;) {
    try {
      if ((await command('GET', '/status')).ready) break;
    } catch (error) {
      if (Date.now() > until) throw error;
    }
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  chromium = await launchChromium();
});
after(async () => {
  // The driver and Xvfb go whatever became of the rest, or they would keep
  // the test running.
  if (driver) driver.kill();
  xvfb.kill();
  if (chromium) await chromium.close();
});

// One WebDriver command; its value, or a failure with the driver's message.
async function command(method, where, body) {
  // A command that never returns fails, naming itself, rather than hang.
  const response = await fetch(`http://127.0.0.1:${port}${where}`, {
    method, headers: { 'Content-Type': 'application/json' }, body: body === undefined ? undefined : JSON.stringify(body),
    signal: AbortSignal.timeout(patience),
  }).catch((error) => { throw new Error(`${method} ${where}: ${error.message}`); });
  const answer = await response.json();
  if (!response.ok) throw new Error(`${method} ${where}: ${JSON.stringify(answer.value)}`);
  return answer.value;
}

// A MiniBrowser window 1000 by 760 on the page, once it shows the
// agreement; its session's commands.
async function openWebKit() {
  const { sessionId } = await command('POST', '/session', {
    capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary: miniBrowser, args: ['--automation'] } } },
  });
  const at = `/session/${sessionId}`;
  const run = (script, ...args) => command('POST', `${at}/execute/sync`, { script, args });
  const session = {
    run,
    close: () => command('DELETE', at),
    // Keys as WebDriver sends them to the terminal's input.
    async keys(text) {
      const element = await command('POST', `${at}/element`, { using: 'css selector', value: '.xterm-helper-textarea' });
      await command('POST', `${at}/element/${Object.values(element)[0]}/value`, { text });
    },
    paste: (text) => run(`const area = document.querySelector('.xterm-helper-textarea');
      const data = new DataTransfer();
      data.setData('text/plain', arguments[0]);
      area.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));`, text),
    // Waits until the script, run again and again, gives a true value.
    async until(script, ...args) {
      const deadline = Date.now() + patience;
      while (!(await run(script, ...args))) {
        if (Date.now() > deadline) throw new Error(`WebKit never came to ${script}:\n${await session.screen()}`);
        await new Promise((resolve) => setTimeout(resolve, 50));
      }
    },
    shows: (text) => session.until("return document.querySelector('.xterm-rows')?.textContent.includes(arguments[0]) ?? false", text),
    screen: () => run("return Array.from(document.querySelectorAll('.xterm-rows > div'), (r) => r.textContent).join('\\n')"),
  };
  await command('POST', `${at}/window/rect`, { width: 1000, height: 760 });
  await command('POST', `${at}/url`, { url: pageUrl });
  await session.shows(screens.questions.agree);
  return session;
}

const chromiumScreen = (...steps) => shared.chromiumScreen(chromium, pageUrl, ...steps);

const last = screens.questions.again;

nodeTest.describe('the page in WebKitGTK', { concurrency: 1 }, () => {
  nodeTest.test('a pasted session ends on the screen Chromium shows', async () => {
    const webkit = await openWebKit();
    try {
      const text = `y\n${account}\n12\n`;
      await webkit.paste(text);
      await webkit.shows(last);
      assert.strictEqual(lastRows(await webkit.screen()), lastRows(await chromiumScreen([text, last])));
    } finally {
      await webkit.close();
    }
  });

  nodeTest.test('a typed session, with Backspace and Enter as keys, ends on the screen of the same text pasted', async () => {
    const webkit = await openWebKit();
    try {
      // WebDriver's Enter and Backspace.
      await webkit.keys('y\uE007');
      await webkit.shows(screens.questions.principal);
      await webkit.keys('1000009\uE003 12 12 m 8884.88\uE007');
      await webkit.shows(screens.questions.installment);
      await webkit.keys('12\uE007');
      await webkit.shows(last);
      assert.strictEqual(lastRows(await webkit.screen()), lastRows(await chromiumScreen(['y\n', screens.questions.principal],
        ['1000009\x7f 12 12 m 8884.88\n', screens.questions.installment], ['12\n', last])));
    } finally {
      await webkit.close();
    }
  });

  nodeTest.test('Ctrl-C ends the run at once', async () => {
    const webkit = await openWebKit();
    try {
      await webkit.keys('y\uE007');
      await webkit.shows(screens.questions.principal);
      // Ctrl down, c, all keys up.
      await webkit.keys('\uE009c\uE000');
      await webkit.until("return !document.getElementById('ended').hidden");
      assert.match(await webkit.screen(), new RegExp(screens.literally(screens.asked(screens.nth.principal) + '^C')));
    } finally {
      await webkit.close();
    }
  });

  nodeTest.test("the Bell control's choices are dark on light, as WebKitGTK's menu box is light", async () => {
    const webkit = await openWebKit();
    try {
      const colours = await webkit.run(`return Array.from(document.querySelectorAll('#bell option'), (o) => {
        const s = getComputedStyle(o);
        return s.color + ' on ' + s.backgroundColor;
      })`);
      assert.deepStrictEqual([...new Set(colours)], ['rgb(0, 0, 0) on rgb(255, 255, 255)']);
    } finally {
      await webkit.close();
    }
  });
});
