// The screens' texts for the page's tests, taken from the golden
// transcripts (tests/golden), which the program itself makes: a test names
// a text by its place in the typical session, never by a copy of its own,
// so that a text changed in the program and its transcripts regenerated
// needs nothing here.
//
// The typical session (typical.in) answers every question once, in turn;
// its output is cut into the program's parts between one question and the
// next: part i is what the program writes after the answer to question i-1
// up to and including question i (its bell, and the blank after it, that
// the cursor then stands behind). The opening is part 0, the whole of the
// declined session's output.
'use strict';
const fs = require('node:fs');
const path = require('node:path');

const golden = (name) => fs.readFileSync(path.join(__dirname, '../golden', `${name}.out`), 'utf8');

// The typical session's parts, bells and all.
function partsOf() {
  const opening = golden('declined');
  const typical = golden('typical');
  if (!typical.startsWith(opening)) throw new Error('typical.out does not begin with declined.out, the opening');
  const parts = [opening];
  const rest = typical.slice(opening.length);
  for (let at = 0; at < rest.length;) {
    const bell = rest.indexOf('\x07', at);
    let end = bell < 0 ? rest.length : bell + 1;
    while (rest[end] === ' ') end += 1;
    parts.push(rest.slice(at, end));
    at = end;
  }
  return parts;
}
const parts = partsOf();

const lines = (text) => text.replace(/\x07/g, '').split('\n');
// The last line of part i as the screen shows it when the program asks:
// the cursor behind it, its blanks kept.
const asked = (i) => lines(parts[i]).at(-1);
// The last line of part i as the program writes it, bell and all.
const questionBytes = (i) => parts[i].slice(parts[i].lastIndexOf('\n') + 1);
// The question of part i, as the screen's row shows it.
const question = (i) => asked(i).trimEnd();
// The lines of part i, without the bells.
const linesOf = (i) => lines(parts[i]);

// What the page's live region is to say for the program's output between
// two waits for the user: its lines, without the bells, blank lines and
// rules (lines with no letter or digit), each without its trailing blanks.
const heard = (text) => lines(text).map((line) => line.trimEnd()).filter((line) => /[\p{L}\p{N}]/u.test(line)).join('\n');

// The parts by what they ask, in the typical session's order.
const named = ['agree', 'principal', 'rate', 'installments', 'mode', 'emi', 'installment', 'again', 'newAccount', 'farewell'];
if (parts.length !== named.length || !parts.at(-1).endsWith('\x07')) {
  throw new Error(`typical.out holds ${parts.length} questions, not the ${named.length} these tests name`);
}
const nth = Object.fromEntries(named.map((name, i) => [name, i]));
const questions = Object.fromEntries(named.map((name, i) => [name, question(i)]));

// The statement's heading for installment n, as the typical session's
// statement heads it with its own number.
const statementHeading = (n) => linesOf(nth.again)[0].replace(/\d+$/, String(n));
// The statement's last row of figures: the totals' EMI.
const lastFigures = linesOf(nth.again).filter((line) => /\d/.test(line)).at(-1);
// That row's name, without its figure.
const totalsName = lastFigures.slice(0, lastFigures.indexOf('Rs.:')).trimEnd();

// A text as the source of a regular expression that matches it.
const literally = (text) => text.replace(/[.*+?^${}()|[\]\\/]/g, '\\$&');
// A regular expression that matches the text and nothing more.
const exactly = (text) => new RegExp(`^${literally(text)}$`);

// The summary's row, named as the entry screen's question, with the figure
// given (right-aligned in its field, as the typical session's figure is),
// as a regular expression for a row of a screen.
const summaryNames = ['principal', 'rate', 'installments', 'mode', 'emi'];
function summaryRow(name, figure) {
  const line = linesOf(nth.installment)[1 + summaryNames.indexOf(name)];
  const label = line.replace(/ *\S+$/, '');
  return new RegExp(`^${literally(label + figure.padStart(line.length - label.length))}$`, 'm');
}

module.exports = { parts, nth, asked, questionBytes, question, questions, linesOf, heard, statementHeading, lastFigures, totalsName, literally,
  exactly, summaryRow };
