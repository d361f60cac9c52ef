// The page's flow control, measured: the WebAssembly program under Node,
// on the page's output and line discipline, writes to a stand-in for the
// terminal emulator that draws a little at a time, through a long pasted
// session. The most ever waiting to be drawn must stay within its bound,
// and every statement must reach the screen.
//
//   node tests/web/flow_control_test.js build-web/norvelta.js
'use strict';
const assert = require('node:assert');
const vm = require('node:vm');
const { loadPageScripts } = require('./page_scripts');

const createNorvelta = require('./program_under_node.js').programUnderNode(process.argv[2]);
const screens = require('./screen_texts.js');

// What the page lets wait to be drawn (output.js), and what may come on top
// of it: the output of one read and the echo of one key, which a gate
// between them cannot hold back.
const queueMax = 262144;
const slack = 16384;

// A terminal emulator that draws at most this many characters a turn of
// the event loop, far slower than the program writes.
const drawnPerTurn = 2048;

function slowTerminal() {
  const term = { waiting: 0, most: 0, shown: '', queue: [], overlapping: 0 };
  const draw = () => {
    let budget = drawnPerTurn;
    while (term.queue.length > 0 && budget > 0) {
      const [text, drawn] = term.queue.shift();
      budget -= text.length;
      term.waiting -= text.length;
      term.shown += text;
      drawn();
    }
    if (term.queue.length > 0) setImmediate(draw);
  };
  term.write = (text, drawn) => {
    // The page keeps one write at a time with the emulator, since each
    // costs it as much again as drawing a statement.
    if (term.queue.length > 0) term.overlapping += 1;
    term.waiting += text.length;
    term.most = Math.max(term.most, term.waiting);
    if (term.queue.push([text, drawn]) === 1) setImmediate(draw);
  };
  term.reset = () => {};
  return term;
}

// Runs the program on the page's input and output and its host, and
// resolves with the terminal once the program has ended. The farewell's key
// is pressed once the program waits for it.
function runOnPage(term, paste) {
  const context = vm.createContext({ TextEncoder, TextDecoder });
  loadPageScripts(context, ['output.js', 'line-discipline.js', 'host.js']);
  return new Promise((resolve) => {
    const output = context.createOutput(term, () => input.pump());
    const input = context.createLineDiscipline(output, () => {});
    const host = context.createTerminalHost(input, output, () => true, {
      asks: () => {},
      waits: () => setImmediate(() => {
        if (input.waitsForKey()) input.type('x');
      }),
      hears: () => {},
    });
    createNorvelta({
      norveltaHost: host,
      onExit: () => output.untilDrawn(0).then(() => resolve(term)),
    });
    input.type(paste);
  });
}

// A program that stalls leaves Node nothing to wait for, and Node would end
// with status 0 before the checks below are reached.
let checked = false;
process.on('exit', (status) => {
  if (status !== 0 || checked) return;
  console.error('the run never ended: the program or the page stalled');
  process.exitCode = 1;
});

// Through a long pasted session the output waiting to be drawn stays within
// its bound, and none is lost.
(async () => {
  const statements = 3000;
  const paste = 'y\n100000 12 12 m 8884.88\n' + '12\ny\n'.repeat(statements - 1) + '12\nn\nn\n';
  const term = await runOnPage(slowTerminal(), paste);
  assert.strictEqual(term.shown.split(screens.totalsName).length - 1, statements, 'statements were lost');
  assert.ok(term.shown.includes(screens.questions.farewell), 'the farewell was lost');
  assert.ok(term.most <= queueMax + slack, `${term.most} characters waited to be drawn`);
  assert.strictEqual(term.overlapping, 0, 'writes were handed to the emulator while it still drew another');
  // The emulator was slow enough for the gate to hold the program back.
  assert.ok(term.most > queueMax, `only ${term.most} characters waited: the gate was never reached`);
  console.log(`${statements} statements, at most ${term.most} characters waiting to be drawn`);
  checked = true;
})();
