// A run's life on the page under Node (web/runs.js): the WebAssembly program
// started on the page's own host (web/host.js), line discipline and output,
// writing to a stand-in terminal emulator that draws a little at a time;
// its start, its end by its own exit or by Ctrl-C, the drain of what it
// wrote before the next run's reset, and that reset.
//
//   node tests/web/runs_test.js build-web/norvelta.js
'use strict';
const assert = require('node:assert');
const fs = require('node:fs');
const vm = require('node:vm');
const { loadPageScripts } = require('./page_scripts');
const { programUnderNode } = require('./program_under_node.js');
const screens = require('./screen_texts.js');

// The tests, run one after another: node:test would take each run's end,
// thrown past the program as in the page, for a failure of its own.
const tests = [];
const test = (name, body) => tests.push([name, body]);

const programFile = process.argv[2];
const createNorvelta = programUnderNode(programFile);
// The program's module, as the page's script holds it, compiled as
// wasm-start.js compiles it.
const wasmBytes = () => Buffer.from(
  /wasmBinaryFile="data:application\/octet-stream;base64,([A-Za-z0-9+/=]+)"/.exec(fs.readFileSync(programFile, 'utf8'))[1],
  'base64');

// How long a wait for what the screen must come to show may take, as a
// guard against a run that stalls, not as a measure.
const patience = 60000;

// A terminal emulator that draws at most drawnPerTurn characters a turn of
// the event loop, and none while it is held; a reset clears its screen, and
// notes how much still waited to be drawn then.
const drawnPerTurn = 4096;
function slowTerminal() {
  const term = { waiting: 0, shown: '', queue: [], resets: [], held: false };
  const draw = () => {
    let budget = drawnPerTurn;
    while (!term.held && term.queue.length > 0 && budget > 0) {
      const [text, drawn] = term.queue.shift();
      budget -= text.length;
      term.waiting -= text.length;
      term.shown += text;
      drawn();
    }
    if (!term.held && term.queue.length > 0) setImmediate(draw);
  };
  term.write = (text, drawn) => {
    term.waiting += text.length;
    if (term.queue.push([text, drawn]) === 1) setImmediate(draw);
  };
  term.reset = () => {
    term.resets.push(term.waiting);
    term.shown = '';
  };
  term.hold = () => {
    term.held = true;
  };
  term.release = () => {
    term.held = false;
    setImmediate(draw);
  };
  return term;
}

// The page's parts on a stand-in terminal, with the page's hooks noting
// each step; norveltaCompiled is what wasm-start.js gives (null where there
// is no WebAssembly to compile ahead).
function pageOf({ compiled = null, program = createNorvelta } = {}) {
  const steps = [];
  const hosts = [];
  const readings = [];
  const context = vm.createContext({
    TextEncoder,
    TextDecoder,
    WebAssembly,
    norveltaCompiled: compiled,
    createNorvelta: (settings) => {
      hosts.push(settings.norveltaHost);
      if (settings.instantiateWasm) steps.push('instance of the module compiled ahead');
      return program(settings);
    },
  });
  loadPageScripts(context, ['output.js', 'line-discipline.js', 'host.js', 'runs.js']);
  const term = slowTerminal();
  let shownAtEnd = null;
  const output = context.createOutput(term, () => input.pump());
  const input = context.createLineDiscipline(output, () => runs.finish());
  const view = { refresh: () => steps.push('refresh') };
  const runs = context.createRuns(output, input, view, {
    reading: () => {
      const reading = { heard: '', announced: 0 };
      reading.hear = (bytes) => {
        reading.heard += Buffer.from(bytes).toString();
      };
      reading.announce = () => {
        reading.announced += 1;
      };
      readings.push(reading);
      return reading;
    },
    keyboard: (kind) => steps.push(`keyboard ${kind}`),
    starting: () => steps.push('starting'),
    started: () => steps.push('started'),
    ended: () => {
      steps.push('ended');
      shownAtEnd = term.shown;
    },
    failed: (error) => steps.push(`failed: ${error}`),
  });
  // Resolves once check() holds, looked at every millisecond or so, which
  // leaves the processor to the program and the drawing meanwhile.
  const until = (what, check) => new Promise((resolve, reject) => {
    const deadline = Date.now() + patience;
    const look = () => {
      if (check()) return resolve();
      if (Date.now() > deadline) return reject(new Error(`never came: ${what}\nthe screen:\n${term.shown}`));
      setTimeout(look, 1);
    };
    look();
  });
  const shows = (text) => until(JSON.stringify(text), () => term.shown.includes(text));
  return { runs, input, output, term, steps, hosts, readings, until, shows, shownAtEnd: () => shownAtEnd };
}

// A loan's answers, then statements asked for one after another.
const loan = 'y\n100000 12 12 m 8884.88\n';
const statements = (n) => '12\ny\n'.repeat(n - 1) + '12\n';
const agree = screens.questions.agree;
const farewell = screens.questions.farewell;

test('a run starts on a fresh terminal, its program on a host of its own, and waits for the user', async () => {
  const page = pageOf();
  assert.strictEqual(page.runs.running(), false);
  await page.runs.run();
  assert.deepStrictEqual(page.steps.slice(0, 2), ['starting', 'started']);
  assert.strictEqual(page.runs.running(), true);
  // Nothing was written to the terminal yet, which is as a reset leaves it:
  // the first run costs no reset.
  assert.deepStrictEqual(page.term.resets, []);
  await page.shows(agree);
  // The host says its output is a screen that clears, and its input gives
  // single keys.
  assert.strictEqual(page.hosts[0].streams(), 7);
  await page.until('the question read out', () => page.readings[0].announced > 0);
  assert.ok(page.readings[0].heard.includes(agree));
  assert.ok(page.steps.includes('keyboard text'));
  assert.strictEqual(page.runs.holdsTyping(), false);
  page.runs.type('y\n');
  assert.strictEqual(page.runs.holdsTyping(), true);
  // The entry screen is cleared, as at a terminal.
  await page.shows('\x1b[H\x1b[2J' + screens.linesOf(screens.nth.principal)[0]);
});

test('the program\'s own end ends the run once the farewell\'s key is pressed, and offers a new one', async () => {
  const page = pageOf();
  await page.runs.run();
  // The farewell's key is pressed while the screen is still behind: the
  // program has it once the screen shows everything written before.
  page.term.hold();
  page.runs.type(`${loan}12\nn\nn\n`);
  await page.until('the farewell\'s key asked for', () => page.input.waitsForKey());
  assert.deepStrictEqual(page.steps.slice(-2), ['keyboard text', 'refresh']);
  page.runs.type('x');
  page.term.release();
  await page.until('the run\'s end', () => page.steps.includes('ended'));
  assert.ok(page.shownAtEnd().includes(farewell), 'the program took its farewell key before the screen showed it');
  assert.strictEqual(page.runs.running(), false);
  assert.strictEqual(page.runs.holdsTyping(), false);
  // The view is made again for the ended screen, then the end is shown.
  assert.deepStrictEqual(page.steps.slice(-2), ['refresh', 'ended']);
  // Keys pressed once it has ended reach no run; the next run takes its
  // answers afresh.
  page.runs.type('y\n');
  assert.strictEqual(page.runs.holdsTyping(), false);
  await page.runs.run();
  await page.shows(agree);
  await page.until('the question read out', () => page.readings[1]?.announced > 0);
  assert.ok(!page.term.shown.includes(screens.linesOf(screens.nth.principal)[0]), 'a key pressed between runs answered the new one');
  page.runs.type('y\n');
  await page.shows(screens.linesOf(screens.nth.principal)[0]);
});

test('Ctrl-C ends the run at once; its program, still waiting, is given nothing more and shows nothing', async () => {
  const page = pageOf();
  await page.runs.run();
  await page.shows(agree);
  page.runs.type('\x03');
  await page.until('the run\'s end', () => page.steps.includes('ended'));
  await page.shows('^C\r\n');
  assert.strictEqual(page.runs.running(), false);
  // The ended run's host: its writes reach nothing, before the next run
  // or during it, and its reads never return, not even once the next run
  // waits for a line and is given one.
  const old = page.hosts[0];
  const late = async () => {
    const shownBefore = page.term.shown;
    assert.strictEqual(old.write(Buffer.from('late')), 0);
    old.error(Buffer.from('late'));
    await page.output.untilDrawn(0);
    assert.strictEqual(page.term.shown, shownBefore, 'an ended run\'s program wrote to the screen');
  };
  await late();
  await page.runs.run();
  await page.shows(agree);
  await page.until('the question read out', () => page.readings[1]?.announced > 0);
  await late();
  let oldRead = 'pending';
  old.read(100, 'text').then(() => {
    oldRead = 'returned';
  });
  page.runs.type('y\n');
  await page.shows(screens.questions.principal);
  assert.strictEqual(oldRead, 'pending');
  assert.ok(!page.readings[0].heard.includes('Principal'), 'the old run heard the new run\'s output');
  assert.ok(!page.readings[0].heard.includes('late'));
  assert.ok(page.readings[1].heard.includes('Principal'));
});

test('a new run starts only once everything the last one wrote is drawn: no old statement shows after the reset', async () => {
  const page = pageOf();
  await page.runs.run();
  await page.shows(agree);
  // The terminal falls behind, until what waits to be drawn holds the
  // program back, with more of the paste still to be taken in; the run is
  // ended then, and a new one asked for at once, as a click on New run
  // would.
  page.term.hold();
  page.runs.type(loan + statements(2000));
  await page.until('the program held back by the drawing', () => !page.output.hasRoom());
  page.runs.type('\x03');
  assert.ok(page.steps.includes('ended'));
  const starting = page.runs.run();
  await page.until('the new run starting', () => page.steps.filter((s) => s === 'starting').length === 2);
  assert.deepStrictEqual(page.term.resets, [], 'the terminal was reset with the last run\'s output still to be drawn');
  page.term.release();
  await starting;
  assert.deepStrictEqual(page.term.resets, [0], 'the terminal was reset with the last run\'s output still to be drawn');
  await page.shows(agree);
  await page.until('all drawn', () => page.term.waiting === 0);
  assert.ok(!page.term.shown.includes(screens.totalsName), 'a statement of the last run shows through the new one');
  assert.ok(!page.term.shown.includes('^C'));
});

test('New run pressed again while a run starts, or runs, starts no second program', async () => {
  const page = pageOf();
  const first = page.runs.run();
  const second = page.runs.run();
  await Promise.all([first, second]);
  await page.runs.run();
  await page.shows(agree);
  assert.strictEqual(page.hosts.length, 1);
  assert.deepStrictEqual(page.term.resets, []);
  assert.strictEqual(page.steps.filter((s) => s === 'starting').length, 1);
});

test('a new run takes nothing typed in the last: it waits at its first question with nothing typed ahead', async () => {
  const page = pageOf();
  await page.runs.run();
  await page.shows(agree);
  // Typed ahead, then the run ended: the answers go with it.
  page.runs.type('y\n100000 12');
  page.runs.type('\x03');
  page.runs.type('y\n');
  await page.runs.run();
  await page.shows(agree);
  await page.until('the question read out', () => page.readings[1]?.announced > 0);
  await page.until('all drawn', () => page.term.waiting === 0);
  assert.ok(!page.term.shown.includes('Principal'), 'an answer typed in the last run answered the new one');
  assert.strictEqual(page.runs.holdsTyping(), false);
});

test('the page\'s module compiled ahead is made the run\'s instance; one that cannot be says why, once', async () => {
  const page = pageOf({ compiled: WebAssembly.compile(wasmBytes()) });
  await page.runs.run();
  await page.shows(agree);
  page.runs.type('y\n');
  await page.shows(screens.questions.principal);
  assert.ok(page.steps.includes('instance of the module compiled ahead'));
  const plain = pageOf();
  await plain.runs.run();
  await plain.shows(agree);
  assert.ok(!plain.steps.includes('instance of the module compiled ahead'));

  const refused = pageOf({ compiled: Promise.reject(new Error('Refused to compile: Content Security Policy')) });
  await refused.runs.run();
  await refused.until('the failure told', () => refused.steps.some((s) => s.startsWith('failed')));
  assert.deepStrictEqual(refused.steps.filter((s) => s.startsWith('failed')),
    ['failed: Error: Refused to compile: Content Security Policy']);

  const broken = pageOf({ program: () => {
    throw new Error('no WebAssembly');
  } });
  await broken.runs.run();
  assert.deepStrictEqual(broken.steps.filter((s) => s.startsWith('failed')), ['failed: Error: no WebAssembly']);
});

(async () => {
  let failed = 0;
  for (const [name, body] of tests) {
    try {
      await body();
      console.log(`ok - ${name}`);
    } catch (error) {
      failed += 1;
      console.log(`not ok - ${name}`);
      console.error(error);
    }
  }
  console.log(`${tests.length - failed} of ${tests.length} passed`);
  process.exit(failed === 0 ? 0 : 1);
})();
