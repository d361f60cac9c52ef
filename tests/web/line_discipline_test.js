// The page's line discipline against the kernel's, without a browser: each
// row is typed into web/line-discipline.js (with web/output.js writing to a
// stand-in for the terminal emulator) and into a real pseudo-terminal
// (pty_typist.py), and the two must give the same bytes: the echo, and
// what each read gets.
//
//   node tests/web/line_discipline_test.js
'use strict';
const assert = require('node:assert');
const { execFileSync } = require('node:child_process');
const path = require('node:path');
const { test } = require('node:test');
const vm = require('node:vm');
const { loadPageScripts } = require('./page_scripts.js');

// The page's output and line discipline, as the page's script holds them.
function loadModules() {
  return loadPageScripts(vm.createContext({ TextEncoder, TextDecoder }), ['output.js', 'line-discipline.js']);
}

// A stand-in for xterm.js: it keeps what it is given and draws it on the
// next turn of the event loop.
function fakeTerminal() {
  const term = { written: '', drawing: 0, largest: 0 };
  term.write = (text, drawn) => {
    term.written += text;
    term.largest = Math.max(term.largest, text.length);
    term.drawing += 1;
    setImmediate(() => {
      term.drawing -= 1;
      drawn();
    });
  };
  term.reset = () => {};
  return term;
}

// Types a row into the page's line discipline: the program writes start,
// a read of size bytes waits all along, and each chunk is typed once the
// last has been taken in and drawn.
async function typeIntoPage(row) {
  const modules = loadModules();
  const term = fakeTerminal();
  let ended = false;
  const output = modules.createOutput(term, () => input.pump());
  const input = modules.createLineDiscipline(output, () => {
    ended = true;
  });
  const settle = async () => {
    do await new Promise(setImmediate);
    while (term.drawing > 0);
  };
  // The program's bytes one at a time, so that a character comes split
  // between writes.
  for (const byte of new TextEncoder().encode(row.start)) output.write(Uint8Array.of(byte));
  output.flush();
  await settle();
  const shown = term.written.length;
  const reads = [];
  (async () => {
    while (!ended) reads.push(Buffer.from(await input.read(row.size)));
  })();
  for (const chunk of row.chunks) {
    if (!ended) input.type(chunk);
    await settle();
  }
  return { echo: Buffer.from(term.written.slice(shown)), reads };
}

// Types every row into its own pseudo-terminal, all in one run of the
// helper.
function typeIntoKernel(rows) {
  const results = JSON.parse(execFileSync(process.env.NORVELTA_PYTHON || 'python3', [path.join(__dirname, 'pty_typist.py')], {
    input: JSON.stringify(rows.map(({ start, chunks, size }) => ({ start, chunks, size }))),
    maxBuffer: 1 << 26,
  }).toString());
  return results.map((r) => ({ echo: Buffer.from(r.echo, 'latin1'), reads: r.reads.map((s) => Buffer.from(s, 'latin1')) }));
}

// A row: its name, what the program writes before the keys (the prompt;
// its length is the start column), the keys as chunks of one write each,
// and, where the page differs from Linux on purpose, why and what the page
// gives instead of what the kernel gives.
const prompts = ['', 'Rs.: ', 'Principal        Rs.: ', 'abc\tdefg'];
const rows = [];
function row(name, chunks, options = {}) {
  const starts = options.starts ?? prompts;
  for (const start of starts) {
    rows.push({ name: `${name}, after ${JSON.stringify(start)}`, start, chunks: [].concat(chunks), size: options.size ?? 4096,
      differs: options.differs });
  }
}
const each = (text) => Array.from(text);
const bs = '\x7f';
const ctrlU = '\x15';
const ctrlW = '\x17';
const ctrlR = '\x12';
const ctrlV = '\x16';
const ctrlD = '\x04';

// Tab from each column of a tab stop, then erased each way.
for (let col = 0; col < 8; ++col) {
  const lead = 'x'.repeat(col);
  row(`Tab from column ${col} of a stop, then Backspace`, each(lead + '\t' + bs + bs + '1\n'));
  row(`Tab from column ${col}, after a Tab, then Backspace`, each('a\t' + lead + '\tb' + bs + bs + bs + '2\n'));
  row(`Tab from column ${col}, then Ctrl-U`, each(lead + '\tz\t' + ctrlU + '3\n'));
  row(`Tab from column ${col}, then Ctrl-W`, each('w ' + lead + '\t' + ctrlW + ctrlW + '4\n'));
}
row('a Tab after letters whose second byte is 0x80 to 0x9F, erased', each('ąĀ\t' + bs + 'v\n'));
row('a Tab after prompts with a bell, a Backspace, a CR and a letter beyond ASCII, erased',
  each('ab\t' + bs + 'c\t' + bs + bs + '\n'), { starts: ['Rs.: \x07', '\b\bab', 'abc\rde', 'Prêt Rs.: '] });
row('Tabs around controls and wide characters, erased one by one',
  each('\x01\t東\t😀é\t' + ctrlV + '\x1b\t' + bs.repeat(9) + '5\n'));
row('answers parted by Tabs, pasted', ['100000\t12\t12\tm\t8884.88\n']);
row('answers parted by Tabs, with Tabs erased between them',
  each('10\t' + bs + '00\tx' + bs + bs + '00\t' + '12 ab\t' + bs + bs + bs + '12 m\t8884.88\n'));

// Ctrl-W over words, blanks and punctuation.
for (const text of ['5000 ééé', 'one two  ', 'a.b-c', '  lead', '__x_1 y', '$$ ,,', 'a\tb\t', 'x ×÷ y',
  'Ωmega ӛ ש', '東京 tokyo', '😀😀 x']) {
  row(`Ctrl-W over ${JSON.stringify(text)}`, each(text + ctrlW) .concat(['|' + ctrlW + ctrlW + '\n']), { starts: prompts.slice(1, 2) });
}

// Ctrl-R with controls, wide characters and Tabs in the line.
row('Ctrl-R over C0 controls', ['ab', ctrlV + '\x01', ctrlV + '\x1b', 'c', ctrlR, 'd\n']);
row('Ctrl-R over wide characters and emoji', each('東京😀x' + ctrlR + bs + bs + 'y\n'));
row('Ctrl-R over Tabs, then a Tab erased', each('ab\tcd\t' + ctrlR + bs + bs + 'e' + bs + bs + '\tf\n'));
row('Ctrl-R then a first Tab erased', each('\t' + ctrlR + bs + 'g\n'));
row('Ctrl-R on an empty line', [ctrlR, 'h\n']);
row('Ctrl-R over C1 controls', ['a\u0080\u0085\u009fb' + ctrlR + '\n'], {
  differs: {
    why: 'a C1 control is echoed M-^X, never raw, as an emulator would obey it',
    page: (echo) => echo.replace(/[\u0080-\u009f]/g, (c) => 'M-^' + String.fromCharCode((c.charCodeAt(0) - 0x80) ^ 64)),
  },
});

// Controls kept in the line as typed, without Ctrl-V.
row('VT and FF typed, then erased', each('1\x0b2\x0c3' + bs + bs + bs + '\n'));
row('Backspace and Ctrl-U on an empty line', each(bs + bs + ctrlU + '1' + bs + bs + '6\n'));

// Ctrl-V before each control.
for (let c = 0; c < 32; ++c) {
  if (c === 0) continue;
  row(`Ctrl-V before ^${String.fromCharCode(c ^ 64)}`, [ctrlV, String.fromCharCode(c), 'k' + bs + bs + 'm\n'],
    { starts: prompts.slice(0, 2) });
}
row('Ctrl-V before DEL', [ctrlV, '\x7f', 'n' + bs + bs + '\n'], { starts: prompts.slice(0, 2) });
row('Ctrl-V before Ctrl-V', [ctrlV + ctrlV, 'o\n'], { starts: prompts.slice(0, 2) });

// Erase over wide, combining and emoji characters.
row('Backspace over wide characters', each('東京' + bs + 'x' + bs + bs + '\n'));
row('Backspace over a combining accent', each('e\u0301a' + bs + bs + bs + 'f\n'));
row('Backspace over emoji and their joiners', each('😀👍🏽x' + bs + bs + bs + bs + '\n'));
row('Ctrl-U over wide and combining characters', each('東e\u0301😀' + ctrlU + 'q\n'));

// The 4095-byte cap.
row('a line of 4095 bytes', ['1'.repeat(4095) + '\n'], { starts: prompts.slice(0, 2) });
row('a line cut at 4095 bytes', ['2'.repeat(4100) + '\n'], { starts: prompts.slice(0, 2) });
row('a line of é cut inside a character', ['é'.repeat(2050) + '\n'], { starts: prompts.slice(0, 1) });
row('a cut line erased after the cut', ['3'.repeat(4097), bs + bs + '\n'], { starts: prompts.slice(0, 1) });
row('lines typed ahead beyond a read', ['45\n'.repeat(1500)], { starts: prompts.slice(0, 1), size: 2 });

// Ctrl-D mid-line and on an empty line.
row('Ctrl-D mid-line', ['12' + ctrlD + '34\n']);
row('Ctrl-D on an empty line', [ctrlD, 'r\n']);
row('Ctrl-D twice after text', ['s' + ctrlD + ctrlD + '\n']);
row('Ctrl-D after a Tab, then Backspace', ['\t' + ctrlD + bs + 't\n']);

// A paste of nothing (an image, HTML alone) or a dead key gives no text.
row('nothing pasted between keys', ['12', '', '3\n'], { starts: prompts.slice(0, 1) });

// CR, LF and CR LF in a paste.
row('CR, LF and CR LF in a paste', ['a\rb\nc\r\nd\n\re\n']);
row('a paste without its last line end', ['1 2\r3']);

// A line that wraps at the last column: the driver knows no width.
row('a line past the last column, erased back', ['9'.repeat(70), each(bs.repeat(5) + '\t' + bs + 'u\n')].flat(),
  { starts: ['Principal        Rs.: '] });

// Keys the page ends its run on.
const endsRun = { why: 'the run ends there, and the page starts a new line for its end message, as a shell would', page: (echo) => echo + '\r\n' };
row('Ctrl-C mid-line', ['12', '\x03'], { differs: endsRun });
row('Ctrl-\\ mid-line', ['34', '\x1c'], { differs: endsRun });

test('each row echoes and reads as a Linux terminal does', async () => {
  const kernel = typeIntoKernel(rows);
  const failures = [];
  for (const [i, r] of rows.entries()) {
    const page = await typeIntoPage(r);
    const echo = kernel[i].echo.toString();
    const expected = { echo: r.differs ? r.differs.page(echo) : echo, reads: kernel[i].reads.map((b) => b.toString('latin1')) };
    const got = { echo: page.echo.toString(), reads: page.reads.map((b) => b.toString('latin1')) };
    try {
      assert.deepStrictEqual(got, expected);
    } catch (e) {
      failures.push(`${r.name}:\n  page   ${JSON.stringify(page.echo.toString())} ${JSON.stringify(page.reads.map(String))}\n` +
        `  kernel ${JSON.stringify(kernel[i].echo.toString())} ${JSON.stringify(kernel[i].reads.map(String))}`);
    }
  }
  assert.deepStrictEqual(failures, []);
});

// The page's input as the tests above make it, typed into directly.
function pageInput() {
  const modules = loadModules();
  const term = fakeTerminal();
  const seen = { ended: false, reads: 0 };
  const output = modules.createOutput(term, () => input.pump());
  const input = modules.createLineDiscipline(output, () => {
    seen.ended = true;
  });
  return { term, input, output, seen };
}

test('Ctrl-C and Ctrl-\\ act when the lines typed ahead fill the buffer', () => {
  for (const key of ['\x03', '\x1c']) {
    const { input, seen } = pageInput();
    input.type('1'.repeat(4094) + '\n' + key);
    assert.ok(seen.ended, `${JSON.stringify(key)} waited for room`);
  }
});

// Lines not yet read and the line being typed share the driver's 4095
// bytes: after a line of 2 bytes, a Linux pseudo-terminal takes (and
// echoes) 4093 more characters and holds the rest back.
test('a line typed ahead and the line being typed share 4095 bytes', async () => {
  const { term, input } = pageInput();
  input.type('1\n' + 'x'.repeat(4100));
  while (term.drawing > 0) await new Promise(setImmediate);
  assert.strictEqual(term.written.split('x').length - 1, 4093);
});

// The page has no shell to stop to and no output to stop: Ctrl-Z, Ctrl-S
// and Ctrl-Q are neither kept in the line nor echoed.
test('Ctrl-Z, Ctrl-S and Ctrl-Q are neither kept nor echoed', async () => {
  const { term, input } = pageInput();
  const read = input.read(4096);
  input.type('1\x1a2\x133\x114\n');
  assert.strictEqual(Buffer.from(await read).toString(), '1234\n');
  assert.strictEqual(term.written, '1234\r\n');
});

test('a new run takes a Tab back from the left edge, whatever the last run left', async () => {
  const { term, input, output } = pageInput();
  output.write('Rs.: ');
  output.flush();
  output.restart();
  input.type('\t\x7f');
  await new Promise(setImmediate);
  assert.ok(term.written.endsWith('\t' + '\b'.repeat(8)), JSON.stringify(term.written));
});

test('Ctrl-C and Ctrl-\\ behind a paste still being taken in end the run at once, the paste dropped', async () => {
  for (const [key, echo] of [['\x03', '^C\r\n'], ['\x1c', '^\\\r\n']]) {
    const { term, input, seen } = pageInput();
    (async () => {
      for (;;) {
        await input.read(4096);
        seen.reads += 1;
      }
    })();
    input.type('7\n'.repeat(5000));
    input.type('x' + key);
    assert.ok(seen.ended, `${JSON.stringify(key)} waited behind the paste`);
    await new Promise(setImmediate);
    assert.ok(seen.reads < 5000, 'the paste was not dropped');
    assert.ok(term.written.endsWith(echo) && !term.written.includes('x'), JSON.stringify(term.written.slice(-10)));
  }
});

test('Ctrl-C and Ctrl-\\ end the run at once while the output is still being drawn', () => {
  for (const key of ['\x03', '\x1c']) {
    const { input, output, seen } = pageInput();
    input.read(4096);
    output.write('-'.repeat(1 << 20));
    assert.ok(!output.hasRoom(), 'the output was drawn at once');
    input.type(key);
    assert.ok(seen.ended, `${JSON.stringify(key)} waited for the output`);
  }
});

test('the single key is the first byte of the next text; nothing pasted is no key, Ctrl-C and Ctrl-\\ end the run unechoed', async () => {
  for (const [keys, key, ended] of [[['é'], 0xc3, false], [['', 'q'], 0x71, false], [['\x03'], undefined, true],
    [['\x1c'], undefined, true]]) {
    const { term, input, seen } = pageInput();
    input.type('typed ahead\n');
    let got;
    input.readKey().then((k) => {
      got = k;
    });
    for (const k of keys) input.type(k);
    await new Promise(setImmediate);
    assert.deepStrictEqual({ got, ended: seen.ended }, { got: key, ended }, JSON.stringify(keys));
    assert.strictEqual(term.written, 'typed ahead\r\n');
  }
});

test('a paste still being taken in when the single key is asked for is dropped, unechoed', async () => {
  const { term, input } = pageInput();
  input.type('8'.repeat(1 << 20));
  const echoed = term.written.length;
  input.readKey();
  while (term.drawing > 0) await new Promise(setImmediate);
  assert.strictEqual(term.written.length, echoed);
});

test('a megabyte pasted on one line is echoed no faster than it is drawn', async () => {
  const { term, input } = pageInput();
  input.type('9'.repeat(1 << 20));
  while (term.written.length < 1 << 20) await new Promise(setImmediate);
  // What output.js lets wait to be drawn, and one key's echo past it.
  assert.ok(term.largest <= 262144 + 4, `${term.largest} characters were handed over at once`);
});
