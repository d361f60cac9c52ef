// The page in a third engine, Firefox ESR (Debian's firefox-esr, headless,
// on a fresh profile with its background connections off), driven with
// puppeteer-core over WebDriver BiDi: a pasted session and a typed one (with
// Backspace, Ctrl+Backspace and Enter as keys) must end on the screen
// headless Chromium shows for the same text; Ctrl-C ends a run; the Bell
// control's choices are dark on light; and over HTTP the page asks for
// nothing but itself and no policy refuses anything, its icon included.
// Printed to PDF by Firefox's own print (WebDriver BiDi's print), the
// screen's text comes back whole from pdftotext, as text, not a picture.
//
//   node tests/web/page_firefox_test.js build-web/norvelta.html
'use strict';
const assert = require('node:assert');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const http = require('node:http');
const path = require('node:path');
const nodeTest = require('node:test');
const { after, before } = nodeTest;
const shared = require('./browser.js');
const screens = require('./screen_texts.js');
const { patience, launchChromium, lastRows } = shared;

shared.skipUnlessReady({ tmux: false });

const puppeteerPath = path.join(__dirname, 'node_modules/puppeteer-core');
// Firefox ESR where $FIREFOX says, or where Debian's firefox-esr puts it.
const firefoxPath = process.env.FIREFOX || ['/usr/lib/firefox-esr/firefox-esr', '/usr/lib/firefox/firefox']
  .find((file) => fs.existsSync(file));
const missing = [[fs.existsSync(puppeteerPath), 'puppeteer-core (make test installs it with npm ci in tests/web/)'],
  [firefoxPath, 'firefox-esr (apt-get install firefox-esr, or set FIREFOX)']]
  .filter(([found]) => !found).map(([, name]) => name);
if (missing.length > 0) {
  console.log(`Skipped, as expected where ${missing.join(' and ')} ${missing.length > 1 ? 'are' : 'is'} missing. ` +
    'Install it, then run this test again: ctest --test-dir build -L engines.');
  process.exit(77);
}
const puppeteer = require(puppeteerPath);
// Whether poppler-utils, which reads the printed PDF back, is installed.
const poppler = ['pdftotext', 'pdfimages'].every((tool) =>
  (process.env.PATH || '').split(':').some((dir) => fs.existsSync(path.join(dir, tool))));

const pagePath = path.resolve(process.argv[2]);
const pageUrl = 'file://' + pagePath;
const account = '100000 12 12 m 8884.88';
const last = screens.questions.again;

// Preferences that keep Firefox from connecting anywhere by itself, beside
// those puppeteer sets on the profile it makes: the machine may have no
// network, and no test may depend on one.
const quietPrefs = {
  'network.captive-portal-service.enabled': false,
  'network.connectivity-service.enabled': false,
  'captivedetect.canonicalURL': '',
  'network.trr.mode': 5,
  'network.dns.disablePrefetch': true,
  'network.prefetch-next': false,
  'network.http.speculative-parallel-limit': 0,
  'browser.region.network.url': '',
  'browser.region.update.enabled': false,
  'browser.search.update': false,
  'browser.safebrowsing.provider.google4.updateURL': '',
  'browser.safebrowsing.provider.mozilla.updateURL': '',
  'app.normandy.enabled': false,
  'app.update.auto': false,
  'datareporting.policy.dataSubmissionEnabled': false,
  'toolkit.telemetry.enabled': false,
  'toolkit.telemetry.server': '',
  'dom.push.connection.enabled': false,
  'extensions.getAddons.cache.enabled': false,
  'extensions.blocklist.enabled': false,
  'media.gmp-manager.url': '',
  'browser.newtabpage.enabled': false,
  'browser.startup.homepage': 'about:blank',
  'browser.topsites.contile.enabled': false,
  // Taken only with MOZ_DISABLE_NONLOCAL_CONNECTIONS set, as below.
  'services.settings.server': 'data:,#remote-settings-dummy/v1',
};

let firefox;
let chromium;
before(async () => {
  // puppeteer makes a fresh profile in a temporary directory, and removes
  // it. Without MOZ_DISABLE_NONLOCAL_CONNECTIONS, Firefox ESR keeps its own
  // remote settings' server whatever the preference says, and looks it up
  // in the DNS dozens of times a run; with it alone, too.
  firefox = await puppeteer.launch({ browser: 'firefox', executablePath: firefoxPath, headless: true,
    extraPrefsFirefox: quietPrefs, timeout: patience, protocolTimeout: patience,
    env: { ...process.env, MOZ_DISABLE_NONLOCAL_CONNECTIONS: '1' } });
  chromium = await launchChromium();
});
after(async () => {
  await chromium.close();
  await firefox.close();
});

// A Firefox page 1000 by 760 on url, once it shows the agreement, with what
// it asked for and what it reported as wrong.
async function openFirefox(url = pageUrl) {
  const page = await firefox.newPage();
  page.requests = [];
  page.problems = [];
  page.on('request', (r) => page.requests.push(r.url()));
  page.on('pageerror', (e) => page.problems.push(e.message));
  page.on('console', (m) => {
    if (m.type() === 'error' || m.type() === 'warn' || m.type() === 'warning') page.problems.push(m.text());
  });
  // Refusals by the page's policy, as the page itself is told of them.
  await page.evaluateOnNewDocument(() => {
    window.refused = [];
    document.addEventListener('securitypolicyviolation', (e) => window.refused.push(e.blockedURI));
  });
  await page.setViewport({ width: 1000, height: 760 });
  await page.goto(url);
  await shows(page, screens.questions.agree);
  return page;
}

// Waits until the Firefox page's terminal shows text; fails with its screen
// when it never does.
async function shows(page, text) {
  try {
    await page.waitForFunction((t) => document.querySelector('.xterm-rows')?.textContent.includes(t),
      { polling: 20, timeout: patience }, text);
  } catch (error) {
    throw new Error(`Firefox never showed ${JSON.stringify(text)}:\n${await screen(page)}`);
  }
}

const screen = (page) => page.evaluate(() =>
  Array.from(document.querySelectorAll('.xterm-rows > div'), (r) => r.textContent).join('\n'));

// Text pasted into the terminal's input, as a browser's paste gives it.
// Firefox's ClipboardEvent constructor leaves the data it is given out of
// the event's clipboardData, so the event is given it afterwards.
function paste(page, text) {
  return page.$eval('.xterm-helper-textarea', (area, pasted) => {
    const data = new DataTransfer();
    data.setData('text/plain', pasted);
    const event = new ClipboardEvent('paste', { bubbles: true, cancelable: true });
    Object.defineProperty(event, 'clipboardData', { value: data });
    area.dispatchEvent(event);
  }, text);
}

const chromiumScreen = (...steps) => shared.chromiumScreen(chromium, pageUrl, ...steps);

// Keys typed one by one at the terminal's input: text, or a key's name.
async function typeKeys(page, ...keys) {
  await page.focus('.xterm-helper-textarea');
  for (const key of keys) {
    if (Array.isArray(key)) {
      await page.keyboard.down(key[0]);
      await page.keyboard.press(key[1]);
      await page.keyboard.up(key[0]);
    } else if (/^[A-Z][a-z]+$/.test(key)) {
      await page.keyboard.press(key);
    } else {
      await page.keyboard.type(key);
    }
  }
}

nodeTest.describe('the page in Firefox', { concurrency: 1 }, () => {
  nodeTest.test('a pasted session ends on the screen Chromium shows', async () => {
    const page = await openFirefox();
    try {
      const text = `y\n${account}\n12\n`;
      await paste(page, text);
      await shows(page, last);
      assert.strictEqual(lastRows(await screen(page)), lastRows(await chromiumScreen([text, last])));
      assert.deepStrictEqual(page.problems, []);
    } finally {
      await page.close();
    }
  });

  nodeTest.test('a typed session, with Backspace, Ctrl+Backspace and Enter as keys, ends on the screen of the same text pasted', async () => {
    const page = await openFirefox();
    try {
      await typeKeys(page, 'y', 'Enter');
      await shows(page, screens.questions.principal);
      // Ctrl+Backspace erases the word 99, as Ctrl-W does.
      await typeKeys(page, '1000009', 'Backspace', ' 99', ['Control', 'Backspace'], '12 12 m 8884.88', 'Enter');
      await shows(page, screens.questions.installment);
      await typeKeys(page, '12', 'Enter');
      await shows(page, last);
      assert.strictEqual(lastRows(await screen(page)), lastRows(await chromiumScreen(['y\n', screens.questions.principal],
        ['1000009\x7f 99\x1712 12 m 8884.88\n', screens.questions.installment], ['12\n', last])));
      assert.strictEqual(await page.$eval('.xterm-helper-textarea', (area) => area.value), '');
    } finally {
      await page.close();
    }
  });

  nodeTest.test('Ctrl-C ends the run at once', async () => {
    const page = await openFirefox();
    try {
      await typeKeys(page, 'y', 'Enter');
      await shows(page, screens.questions.principal);
      await typeKeys(page, ['Control', 'c']);
      await page.waitForFunction(() => !document.getElementById('ended').hidden, { polling: 20, timeout: patience });
      assert.match(await screen(page), new RegExp(screens.literally(screens.asked(screens.nth.principal) + '^C')));
    } finally {
      await page.close();
    }
  });

  nodeTest.test("the Bell control's choices are dark on light", async () => {
    const page = await openFirefox();
    try {
      const colours = await page.$$eval('#bell option', (options) => options.map((o) => {
        const s = getComputedStyle(o);
        return s.color + ' on ' + s.backgroundColor;
      }));
      assert.deepStrictEqual([...new Set(colours)], ['rgb(0, 0, 0) on rgb(255, 255, 255)']);
    } finally {
      await page.close();
    }
  });

  nodeTest.test("printed as PDF: the screen's text whole, as text", { skip: !poppler && 'poppler-utils is missing' }, async () => {
    const page = await openFirefox();
    try {
      await paste(page, `y\n${account}\n12\n`);
      await shows(page, last);
      const file = path.join(fs.mkdtempSync(path.join(require('node:os').tmpdir(), 'norvelta-firefox-')), 'page.pdf');
      try {
        fs.writeFileSync(file, await page.pdf());
        // pdftotext lays text out again: every run of blanks counts as one.
        const squeezed = (lines) => lines.map((l) => l.replace(/[\s\u00a0]+/g, ' ').trim()).filter((l) => l !== '');
        const rows = await page.$$eval('.xterm-rows > div', (divs) => divs.map((r) => r.textContent));
        assert.deepStrictEqual(squeezed(execFileSync('pdftotext', ['-layout', file, '-'], { encoding: 'utf8' }).split('\n')),
          squeezed(rows));
        // No picture of the screen: pdfimages lists its heading alone.
        assert.strictEqual(execFileSync('pdfimages', ['-list', file], { encoding: 'utf8' }).trim().split('\n').length, 2);
      } finally {
        fs.rmSync(path.dirname(file), { recursive: true, force: true });
      }
    } finally {
      await page.close();
    }
  });

  nodeTest.test('over HTTP the page asks for nothing but itself, and no policy refuses its icon', async () => {
    const html = fs.readFileSync(pagePath);
    const asked = [];
    const server = http.createServer((request, response) => {
      asked.push(request.url);
      response.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
      response.end(html);
    });
    await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
    const url = `http://127.0.0.1:${server.address().port}/norvelta.html`;
    const page = await openFirefox(url);
    try {
      await paste(page, `y\n${account}\n12\n`);
      await shows(page, last);
      // The icon is the page's own, so the browser fetches none.
      assert.strictEqual(await page.$eval('link[rel="icon"]', (link) => link.href), 'data:,');
      assert.deepStrictEqual(page.requests.filter((r) => !r.startsWith('data:')), [url]);
      assert.deepStrictEqual(asked, ['/norvelta.html']);
      assert.deepStrictEqual(await page.evaluate(() => window.refused), []);
      assert.deepStrictEqual(page.problems, []);
    } finally {
      await page.close();
      server.close();
    }
  });
});
