// What the page reads out of the program's output, under Node: the lines of
// one answer as a screen reader is to get them, a flood summarised, and
// when the program waits for the user, which is when they are read.
//
//   node tests/web/reading_test.js
'use strict';
const assert = require('node:assert');
const { test } = require('node:test');
const vm = require('node:vm');
const { loadPageScripts } = require('./page_scripts.js');
const { parts, nth, questions, questionBytes, linesOf, lastFigures } = require('./screen_texts.js');

// The page's reading, output and line discipline, as the page's script
// holds them.
const context = loadPageScripts(vm.createContext({ TextEncoder, TextDecoder }),
  ['reading.js', 'output.js', 'line-discipline.js']);
const makeHearing = context.createHearing;
const { readMax } = makeHearing();

// The text heard, given in parts as the program writes them, and what is
// announced for it; the screens' texts are the typical session's
// (screen_texts.js).
const summaryHeading = linesOf(nth.installment)[0];
const cases = [
  ['nothing written', [], ''],
  ['the entry screen: the clearing and BEL unsaid, the rule left out, the prompt kept',
    ['\x1b[H\x1b[2J' + parts[nth.principal]], `${linesOf(nth.principal)[0]}\n${questions.principal}`],
  ['a row of escape sequences alone left out, though they hold letters and digits',
    ['\x1b[H\x1b[2J\n' + questionBytes(nth.principal)], questions.principal],
  ['a prompt of marks alone is still read',
    [`${linesOf(nth.mode).at(-2)}\n${questionBytes(nth.mode)}`], `${linesOf(nth.mode).at(-2)}\n${questions.mode}`],
  ['blank rows left out, Tabs read as blanks, CR unsaid',
    ['a\tb\r\n\n\n   \nc\n'], 'a b\nc'],
  ['a clearing and a line cut between writes',
    [lastFigures.slice(0, 13), lastFigures.slice(13) + '\n\x1b[', 'H\x1b[2', 'J' + summaryHeading.slice(0, 7),
      summaryHeading.slice(7) + '\n'], `${lastFigures}\n${summaryHeading}`],
  ['as many lines as are read at once', [Array.from({ length: readMax }, (_, i) => `row ${i}\n`).join('')],
    Array.from({ length: readMax }, (_, i) => `row ${i}`).join('\n')],
  ['one more is a flood: its count, its last line and where to read it',
    [Array.from({ length: readMax }, (_, i) => `row ${i}\n`).join(''), questionBytes(nth.again)],
    `${readMax + 1} lines were written, too many to read out. The last: ${questions.again}. ` +
      "The terminal's rows hold the last screen of them: read it with the screen reader's reading keys."],
];

test('the program\'s output is read as its lines, and a flood as its count and last line', () => {
  for (const [what, parts, expected] of cases) {
    const hearing = makeHearing();
    for (const part of parts) hearing.hear(part);
    assert.strictEqual(hearing.take(), expected, what);
  }
});

test('each announcement holds what was written since the last one', () => {
  const hearing = makeHearing();
  hearing.hear('x\n'.repeat(readMax * 3));
  assert.match(hearing.take(), new RegExp(`^${readMax * 3} lines were written`));
  hearing.hear(parts[nth.newAccount]);
  assert.strictEqual(hearing.take(), questions.newAccount);
  assert.strictEqual(hearing.take(), '');
});

// The line discipline over an emulator that never draws: `before` is typed,
// then the program writes `drawing` characters, then `after` is typed, and
// a read is made. Returns whether the program then waits for the user.
function waitsForUserAfter(before, drawing, after) {
  const term = { write() {}, reset() {} };
  let input = null;
  const output = context.createOutput(term, () => input.pump());
  input = context.createLineDiscipline(output, () => {});
  if (before !== '') input.type(before);
  output.write('x'.repeat(drawing));
  output.flush();
  if (after !== '') input.type(after);
  input.read(4096);
  return input.waitsForUser();
}

// More than the emulator may have waiting to be drawn.
const behind = 300000;
const waits = [
  ['nothing typed', '', 0, '', true],
  ['a line begun and not ended', '12', 0, '', true],
  ['a line typed ahead', '12\r', 0, '', false],
  ['a line typed ahead, not handed over while the emulator is behind', '12\r', behind, '', false],
  ['typing held back while the emulator is behind', '', behind, '1', false],
];

test('the program waits for the user only when a read finds nothing typed ahead, whole or held back', () => {
  for (const [what, before, drawing, after, expected] of waits) {
    assert.strictEqual(waitsForUserAfter(before, drawing, after), expected, what);
  }
});
