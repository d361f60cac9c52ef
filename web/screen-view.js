// The page's own view of the terminal's screen for assistive technology:
// the screen's lines, each wrapped line whole (its rows joined), one
// element a line in a named region, so that a screen reader's reading keys
// go through a statement line by line and a word never breaks where a row
// ends. It is made again only when the program waits for the user (and
// when the screen's size changes, the run ends, or the focus leaves the
// terminal), once the terminal shows everything written before, never for
// each character: the terminal emulator's own mode for screen readers kept
// every character echoed until Enter, and cost every paste its share.
//
//   const view = createScreenView(term, output, show);
//   view.refresh()   makes the view again once the screen is drawn
//
// screenLines(buffer, rows) is the part without a page: the screen's lines
// from the emulator's buffer; show(lines) puts them in the page
// (showLines(region) makes one).
function screenLines(buffer, rows) {
  'use strict';
  // The screen is the last `rows` rows of the buffer; a line that wraps
  // onto it from the scrollback is taken from its first row, or from a
  // screen's height above, for a pasted line of megabytes wraps over the
  // whole scrollback.
  const top = buffer.baseY;
  let first = top;
  while (first > 0 && first > top - rows && buffer.getLine(first).isWrapped) first -= 1;
  const last = Math.min(top + rows, buffer.length);
  const lines = [];
  for (let y = first; y < last; y += 1) {
    const row = buffer.getLine(y);
    // A row that goes on into the next keeps its last blanks, which are
    // the line's own (a word's end before the next row's start), but not
    // the empty cell a wide character leaves at the end of a row when it
    // goes to the next.
    const goesOn = y + 1 < buffer.length && buffer.getLine(y + 1).isWrapped;
    let end = row.length;
    while (goesOn && end > 0 && row.getCell(end - 1).getChars() === '' && row.getCell(end - 1).getWidth() === 1) end -= 1;
    const text = row.translateToString(!goesOn, 0, end);
    if (row.isWrapped && lines.length > 0) lines[lines.length - 1] += text;
    else lines.push(text);
  }
  // Blank lines and rules (lines of marks alone, which a reader would
  // spell out mark by mark) say nothing.
  return lines.map((line) => line.trimEnd()).filter((line) => /[\p{L}\p{N}]/u.test(line));
}

function createScreenView(term, output, show) {
  'use strict';
  let pending = false;

  // Makes the view again once nothing written waits to be drawn; calls
  // made meanwhile are one.
  function refresh() {
    if (pending) return;
    pending = true;
    output.untilDrawn(0).then(() => {
      pending = false;
      show(screenLines(term.buffer.active, term.rows));
    });
  }

  return { refresh };
}

// Shows lines in a region of the page, one element a line; a line the same
// as before stays the same element, so that a reader's place in the view is
// kept where the screen has not changed.
function showLines(region) {
  'use strict';
  return (lines) => {
    const shown = region.children;
    lines.forEach((line, i) => {
      if (i >= shown.length) {
        const element = document.createElement('div');
        element.textContent = line;
        region.append(element);
      } else if (shown[i].textContent !== line) {
        shown[i].textContent = line;
      }
    });
    while (shown.length > lines.length) shown[shown.length - 1].remove();
  };
}
