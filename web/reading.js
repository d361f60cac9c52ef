// What the page reads out to a screen reader: the program's output in
// answer to each input, typed or pasted, from the moment the program takes
// it until it waits for the next, as one announcement in the page's live
// region. (The terminal emulator's own announcer counts lines from the last
// key pressed, so a paste silenced it; it is turned off.) The echo is not
// read, as the screen reader speaks what is typed itself, and the
// terminal's rows stay in the accessibility tree to be read again.
//
//   const reading = createReading(region);   one for each run
//   reading.hear(bytes)   the program's output
//   reading.announce()    the program waits for the user: says what it wrote
//
// createHearing() is the part without a page: text in, what to say out.
function createHearing() {
  'use strict';
  // The most lines read out at once: the longest answer of a session, a
  // whole session pasted at the first question, is under 40. More is a
  // flood, of which the count and the last line are read.
  const readMax = 50;
  // The program's escape sequences (the clearing), and the controls a
  // screen reader has no word for: BEL, CR and the rest but Tab and line
  // feed.
  const unspoken = /\x1b\[[0-?]*[ -/]*[@-~]|[\x00-\x08\x0b-\x1f\x7f]/g;

  let kept = [];
  let heard = 0;
  let last = '';
  let rest = '';

  // The text of a row as it is to be read.
  const spoken = (raw) => raw.replace(unspoken, '').replace(/\t/g, ' ').trimEnd();
  // Whether a row says anything: blank rows and rules (rows of marks alone,
  // as ____ or ****, which a reader would spell out mark by mark) do not.
  // Only an escape sequence can hide a letter or a digit that is no text.
  const says = (raw) => /[\p{L}\p{N}]/u.test(raw.includes('\x1b') ? raw.replace(unspoken, '') : raw);

  // Counts a row heard, and keeps it while there are few; the last is made
  // ready to read only when it is read, as a flood has thousands.
  function note(row) {
    heard += 1;
    last = row;
    if (kept.length < readMax) kept.push(spoken(row));
  }

  // Takes text the program wrote, a row at a time; the row not ended yet
  // waits for the rest.
  function hear(text) {
    const rows = (rest + text).split('\n');
    rest = rows.pop();
    for (const row of rows) if (says(row)) note(row);
  }

  // What to say for the text heard since the last time, '' for nothing:
  // every line, the row not ended (the prompt, whatever it holds) last, or
  // for a flood how many there were, the last, and where to read them.
  function take() {
    if (spoken(rest).trim() !== '') note(rest);
    rest = '';
    const text = heard <= readMax ? kept.join('\n')
      : `${heard} lines were written, too many to read out. The last: ${spoken(last)}. ` +
        "The terminal's rows hold the last screen of them: read it with the screen reader's reading keys.";
    kept = [];
    heard = 0;
    last = '';
    return text;
  }

  return { hear, take, readMax };
}

// The live region the announcements go to: each is a new paragraph in it,
// so that one the same as the last is read again.
function createReading(region) {
  'use strict';
  const hearing = createHearing();
  const decoder = new TextDecoder();

  // Takes the program's bytes; a character split between writes is decoded
  // once its last byte comes.
  const hear = (bytes) => hearing.hear(decoder.decode(bytes, { stream: true }));

  // Says what was heard since the last announcement, if anything.
  function announce() {
    const text = hearing.take();
    if (text === '') return;
    const said = document.createElement('p');
    said.textContent = text;
    region.replaceChildren(said);
  }

  return { hear, announce };
}
