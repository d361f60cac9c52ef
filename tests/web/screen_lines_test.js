// The page's view of the screen for screen readers, under Node: the lines
// it makes of the terminal emulator's rows (wrapped rows joined, a line
// wrapped in from the scrollback whole, blanks and rules left out), and
// when it is made: once the screen shows everything written, and once for
// any number of asks meanwhile.
//
//   node tests/web/screen_lines_test.js
'use strict';
const assert = require('node:assert');
const { test } = require('node:test');
const vm = require('node:vm');
const { loadPageScripts } = require('./page_scripts.js');

const context = loadPageScripts(vm.createContext({ TextEncoder, TextDecoder }), ['screen-view.js', 'output.js']);
const { screenLines, createScreenView } = context;

// A stand-in for the emulator's buffer, as xterm.js keeps it: text written
// is cut into rows of `cols` cells, a row that goes on from the one before
// marked wrapped; a wide character (given as one of `wide`) takes two
// cells, and one that would start at the last cell leaves that cell empty
// and goes to the next row, as at a terminal. The screen is the last
// `rows` rows.
function buffer(text, cols, rows, wide = '') {
  const lines = [];
  for (const line of text.split('\n')) {
    let row = [];
    let wrapped = false;
    const cells = [];
    const end = () => {
      while (row.length < cols) row.push(null);
      cells.push({ cells: row, wrapped });
      row = [];
      wrapped = true;
    };
    for (const ch of line) {
      const width = wide.includes(ch) ? 2 : 1;
      if (row.length + width > cols) end();
      row.push(ch);
      if (width === 2) row.push('');
    }
    end();
    lines.push(...cells);
  }
  const asRow = ({ cells, wrapped }) => ({
    isWrapped: wrapped,
    length: cols,
    getCell: (x) => ({ getChars: () => cells[x] ?? '', getWidth: () => (cells[x] === '' ? 0 : 1) }),
    translateToString(trimRight, start = 0, end = cols) {
      const text = cells.slice(start, end).map((c) => (c === null ? ' ' : c)).join('');
      return trimRight ? text.replace(/ +$/, '') : text;
    },
  });
  return { rows, length: lines.length, baseY: Math.max(0, lines.length - rows), getLine: (y) => asRow(lines[y]) };
}

const statement = [
  '\x1b[H', 'Account as per Installment Number 12', '====================================', '',
  'Opening Principal Rs.:         8796.90   ', 'Interest Amount   Rs.:           87.97', '',
  'Do you want to continue (y/n)? ',
].join('\n');
const notice = 'NORVELTA shows where an installment loan stands, its principal before and after any installment.';

const cases = [
  ['a statement: each line as it stands, its blanks inside kept and at its end left out, blank lines and rules left out',
    buffer(statement.replace('\x1b[H', ''), 60, 10),
    ['Account as per Installment Number 12', 'Opening Principal Rs.:         8796.90', 'Interest Amount   Rs.:           87.97',
      'Do you want to continue (y/n)?']],
  ['a notice wrapped over three rows of 40 is one line, each word whole', buffer(notice, 40, 10), [notice]],
  ['a blank at the last cell of a row is the line\'s own', buffer('abcd efgh', 5, 4), ['abcd efgh']],
  ['a word broken at a row\'s end is joined', buffer('principal', 5, 4), ['principal']],
  ['a line that wraps onto the screen from the scrollback is taken whole', buffer('first\n' + 'x'.repeat(12) + '\nlast', 5, 2),
    ['x'.repeat(12), 'last']],
  ['a line that wraps onto the screen from further up than a screen is taken from a screen above',
    buffer('y'.repeat(5) + 'x'.repeat(10) + 'z'.repeat(10), 5, 2), ['x'.repeat(10) + 'z'.repeat(10)]],
  ['lines above the screen are left out', buffer('gone\nkept', 10, 1), ['kept']],
  ['a wide character that would start at the last cell leaves no blank in the line', buffer('abcd漢字', 5, 4, '漢字'), ['abcd漢字']],
  ['a wide character at a row\'s last two cells', buffer('abc漢字', 5, 4, '漢字'), ['abc漢字']],
  ['a screen of blanks and marks alone has no lines', buffer('   \n____\n\n', 10, 4), []],
];

test('the view\'s lines are the screen\'s lines, wrapped rows joined', () => {
  for (const [what, shown, expected] of cases) {
    assert.deepStrictEqual(Array.from(screenLines(shown, shown.rows)), expected, what);
  }
});

test('the screen is the buffer\'s last rows', () => {
  // 5 rows on a screen of 2: the last two rows' lines alone.
  assert.deepStrictEqual(Array.from(screenLines(buffer('a1\nb2\nc3\nd4\ne5', 10, 2), 2)), ['d4', 'e5']);
});

// A stand-in for the emulator that draws only when told, its buffer made of
// all that was drawn.
function slowTerminal(cols, rows) {
  const term = { drawn: '', rows, waiting: [], buffer: { active: buffer('', cols, rows) } };
  term.write = (text, done) => term.waiting.push([text, done]);
  term.reset = () => {};
  term.draw = () => {
    for (const [text, done] of term.waiting.splice(0)) {
      term.drawn += text;
      term.buffer.active = buffer(term.drawn, cols, rows);
      done();
    }
  };
  return term;
}

const settle = () => new Promise((resolve) => setImmediate(resolve));

test('the view is made once the screen shows everything written, and once for many asks meanwhile', async () => {
  const term = slowTerminal(40, 5);
  const output = context.createOutput(term, () => {});
  const shown = [];
  const view = createScreenView(term, output, (lines) => shown.push(Array.from(lines)));
  output.write('Principal        Rs.:  ');
  output.flush();
  view.refresh();
  view.refresh();
  await settle();
  assert.deepStrictEqual(shown, [], 'made before the screen was drawn');
  output.write('more');
  output.flush();
  term.draw();
  await settle();
  term.draw();
  await settle();
  assert.deepStrictEqual(shown, [['Principal        Rs.:  more']]);
  // With nothing waiting to be drawn, at once.
  view.refresh();
  await settle();
  assert.strictEqual(shown.length, 2);
});
