// The page printed and zoomed, in headless Chromium driven by
// playwright-core: saved as PDF (as the browser prints, without background
// colours) at a window's and a phone's size, the text read back with
// pdftotext (poppler-utils) must be the screen's, whole, as text and not a
// picture, dark on white, with none of the page's controls; and at 250 %
// zoom the installment prompt with its answer keeps to one row.
//
//   node tests/web/page_print_test.js build-web/norvelta.html
'use strict';
const assert = require('node:assert');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const nodeTest = require('node:test');
const { after, before } = nodeTest;
const shared = require('./browser.js');
const screens = require('./screen_texts.js');
const { launchChromium, pageRows, pageWaitFor, paste } = shared;

shared.skipUnlessReady({ tmux: false });
for (const tool of ['pdftotext', 'pdfimages']) {
  try {
    execFileSync(tool, ['-v'], { stdio: 'ignore' });
  } catch (error) {
    if (error.code !== 'ENOENT') continue;
    console.log(`Skipped, as expected where ${tool} is missing. Install it (apt-get install poppler-utils), ` +
      'then run this test again: ctest --test-dir build -L web.');
    process.exit(77);
  }
}

const pageUrl = 'file://' + path.resolve(process.argv[2]);
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'norvelta-print-'));

let browser;
before(async () => {
  browser = await launchChromium();
});
after(async () => {
  await browser.close();
  fs.rmSync(scratch, { recursive: true, force: true });
});

async function onPage(options, body) {
  const context = await browser.newContext(options);
  const page = await context.newPage();
  try {
    await page.goto(pageUrl);
    await pageWaitFor(page, screens.questions.agree);
    await body(page);
  } finally {
    await context.close();
  }
}

// Text with every run of blanks as one: pdftotext lays text out again.
const squeezed = (lines) => lines.map((l) => l.replace(/[\s\u00a0]+/g, ' ').trim()).filter((l) => l !== '');

// The colours of the terminal's text as printed, and of what lies behind
// it: each text's colour, and the first background that is not
// transparent behind it, up to the page's. Runs in the page.
function printedColours() {
  const seen = new Set();
  const walker = document.createTreeWalker(document.querySelector('.xterm-rows'), NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    if (node.data.trim() === '') continue;
    let back = 'rgba(0, 0, 0, 0)';
    for (let e = node.parentElement; e && back === 'rgba(0, 0, 0, 0)'; e = e.parentElement) {
      back = getComputedStyle(e).backgroundColor;
    }
    seen.add(`${getComputedStyle(node.parentElement).color} on ${back}`);
  }
  return [...seen];
}

const sizes = [
  ['a window', { viewport: { width: 1000, height: 760 } }],
  ['a phone', { viewport: { width: 360, height: 640 }, isMobile: true, hasTouch: true }],
];

nodeTest.describe('the page printed and zoomed', { concurrency: 2 }, () => {
  for (const [name, options] of sizes) {
    nodeTest.test(`printed as PDF at ${name}, just after a bell's flash: the screen's text whole, as text, dark on white, no controls`, () =>
      onPage(options, async (page) => {
        await paste(page, 'y\n100000 12 12 m 8884.88\n12\n');
        await pageWaitFor(page, screens.questions.again);
        const file = path.join(scratch, `${options.viewport.width}.pdf`);
        await page.pdf({ path: file });
        const printed = squeezed(execFileSync('pdftotext', ['-layout', file, '-'], { encoding: 'utf8' }).split('\n'));
        assert.deepStrictEqual(printed, squeezed(await pageRows(page)));
        // No picture of the screen: pdfimages lists its heading alone.
        assert.strictEqual(execFileSync('pdfimages', ['-list', file], { encoding: 'utf8' }).trim().split('\n').length, 2);
        await page.emulateMedia({ media: 'print' });
        assert.deepStrictEqual(await page.evaluate(printedColours), ['rgb(0, 0, 0) on rgb(255, 255, 255)']);
      }));
  }

  nodeTest.test('at 250 % zoom (400 CSS px wide) the installment prompt and its answer for 360 installments keep to one row', () =>
    onPage({ viewport: { width: 400, height: 304 }, deviceScaleFactor: 2.5 }, async (page) => {
      await paste(page, 'y\n100000 12 360 m 1100\n');
      await pageWaitFor(page, screens.questions.installment.replace('(1 to 12)', '(1 to 360)'));
      await paste(page, '360');
      await pageWaitFor(page, ': 360');
      const rows = (await pageRows(page)).map((r) => r.replace(/[\s\u00a0]+$/, ''));
      assert.ok(rows.includes(screens.asked(screens.nth.installment).replace('(1 to 12)', '(1 to 360)') + '360'), rows.join('\n'));
    }));
});
