// What the page reads out of the program's output, under Node: the lines of
// one answer as a screen reader is to get them, and a flood summarised.
//
//   node tests/web/reading_test.js
'use strict';
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const { test } = require('node:test');
const vm = require('node:vm');

// The page's reading, as the page's script holds it.
const context = vm.createContext({});
vm.runInContext(fs.readFileSync(path.join(__dirname, '../../web/reading.js'), 'utf8'), context, { filename: 'reading.js' });
const makeHearing = context.createHearing;
const { readMax } = makeHearing();

// The text heard, given in parts as the program writes them, and what is
// announced for it.
const cases = [
  ['nothing written', [], ''],
  ['the entry screen: the clearing and BEL unsaid, the rule left out, the prompt kept',
    ['\x1b[H\x1b[2JPlease Enter the details of the new Account\n===========================================\nPrincipal        Rs.:  \x07'],
    'Please Enter the details of the new Account\nPrincipal        Rs.:'],
  ['a prompt of marks alone is still read',
    ['    Y - Yearl\n____________________: \x07'], '    Y - Yearl\n____________________:'],
  ['blank rows left out, Tabs read as blanks, CR unsaid',
    ['a\tb\r\n\n\n   \nc\n'], 'a b\nc'],
  ['a clearing and a line cut between writes',
    ['Tot EMI Col  ', 'Rs.: 1\n\x1b[', 'H\x1b[2', 'JDETAILS', ' OF ACCOUNT\n'], 'Tot EMI Col  Rs.: 1\nDETAILS OF ACCOUNT'],
  ['as many lines as are read at once', [Array.from({ length: readMax }, (_, i) => `row ${i}\n`).join('')],
    Array.from({ length: readMax }, (_, i) => `row ${i}`).join('\n')],
  ['one more is a flood: its count, its last line and where to read it',
    [Array.from({ length: readMax }, (_, i) => `row ${i}\n`).join(''), 'Do you want to continue (y/n)? \x07'],
    `${readMax + 1} lines were written, too many to read out. The last: Do you want to continue (y/n)?. ` +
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
  hearing.hear('Do you want to continue with new account (y/n)? \x07');
  assert.strictEqual(hearing.take(), 'Do you want to continue with new account (y/n)?');
  assert.strictEqual(hearing.take(), '');
});
