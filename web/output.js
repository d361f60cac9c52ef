// Everything that reaches the terminal emulator goes through here: the
// program's output and the line discipline's echo, written in batches by
// one writer. It owns the one flow-control gate (how much may wait to be
// drawn before input is taken in again) and the output column as a
// terminal driver counts it, on decoded text.
//
//   const output = createOutput(term, drained, beyondAscii);
//   output.write(text or bytes)   counts the column and adds to the batch
//   output.writeRun(text)         the same for a run of printable ASCII, as
//                                 much of it as leaves the emulator the same
//   output.flush()                hands the batch to the emulator
//   output.hasRoom()              whether the emulator keeps up
//   output.room()                 how many characters it may be given now
//   output.untilDrawn(limit)      resolves once at most limit wait to be drawn
//
// drained() is called whenever the emulator has drawn a batch;
// beyondAscii(), if given, once, just before the first text beyond ASCII is
// handed to it.
function createOutput(term, drained, beyondAscii) {
  'use strict';
  // The most the emulator may have waiting to be drawn before the program
  // and the line discipline wait for it.
  const queueMax = 262144;
  // The program's bytes as text; a character split between two writes is
  // decoded once its last byte comes.
  const decoder = new TextDecoder();

  // Characters handed to the emulator and not yet drawn, those flushed while
  // it was still drawing (handed to it together once it has drawn), the
  // batch not yet flushed, and who waits for the count to fall. One write
  // at a time is the emulator's: each costs it as much again as a
  // statement's drawing, and a flood would make one for every statement.
  let queued = 0;
  let held = '';
  let batch = '';
  let drainWaiters = [];
  // The output column as a terminal driver counts it: printable characters
  // since the last line start, tabs to the next multiple of eight, Backspace
  // back one. Its mistakes (escape sequences counted as text, no wrapping)
  // are the driver's, so that a Tab is taken back as at a terminal.
  let column = 0;
  // Whether anything has been handed to the emulator, which is as fresh as
  // a reset leaves it until then.
  let handed = false;
  // Whether text beyond ASCII has been handed to the emulator.
  let onlyAscii = true;

  // Moves the column over text written to the terminal. Only what follows
  // the last line start counts, and a statement's kilobyte ends in a
  // prompt's few characters.
  function advance(text) {
    const lineStart = Math.max(text.lastIndexOf('\n'), text.lastIndexOf('\r'));
    if (lineStart >= 0) column = 0;
    for (const ch of text.slice(lineStart + 1)) {
      const c = ch.codePointAt(0);
      if (c === 9) column = (column | 7) + 1;
      else if (c === 8) column = Math.max(column - 1, 0);
      else if (c >= 32 && c !== 127) column += 1;
    }
  }

  // Adds text, or the program's bytes, to the batch.
  function write(data) {
    const text = typeof data === 'string' ? data : decoder.decode(data, { stream: true });
    advance(text);
    batch += text;
  }

  // How many of the last characters of a run of `length` printable ASCII
  // characters (one column each, written with the line wrapping as it
  // does by default) leave the emulator as the whole run would: all of
  // them, unless the run fills more than its screen and scrollback hold.
  // Then whatever the run starts on is pushed out of the scrollback either
  // way, and what is left out is whole rows of the same character, so the
  // rows, the wrapping and the cursor's place end the same.
  function tail(length) {
    const scrollback = term.options && term.options.scrollback;
    if (!(term.cols > 0 && term.rows > 0 && scrollback >= 0)) return length;
    const whole = (term.rows + scrollback + 1) * term.cols;
    return length <= whole ? length : whole + ((length - whole) % term.cols);
  }

  // Adds a run of printable ASCII to the batch as tail() has it, the
  // column counted over all of it: a pasted line of megabytes, echoed
  // whole, cost the emulator hundreds of megabytes and seconds for a screen
  // its last characters make alone.
  function writeRun(text) {
    column += text.length;
    batch += text.slice(text.length - tail(text.length));
  }

  // Hands the batch to the emulator, or holds it while the emulator draws
  // an earlier one.
  function flush() {
    held += batch;
    batch = '';
    if (queued === 0) hand();
  }

  // Hands what is held to the emulator and counts it until it is drawn,
  // then hands what was held meanwhile. The emulator may draw it, and call
  // back, before write returns, so it is taken first.
  function hand() {
    const text = held;
    if (text.length === 0) return;
    held = '';
    handed = true;
    if (onlyAscii && /[^\0-\x7f]/.test(text)) {
      onlyAscii = false;
      if (beyondAscii) beyondAscii();
    }
    queued += text.length;
    term.write(text, () => {
      queued -= text.length;
      hand();
      const waiting = queued + held.length;
      const ready = drainWaiters.filter((w) => waiting <= w.limit);
      drainWaiters = drainWaiters.filter((w) => waiting > w.limit);
      for (const w of ready) w.resolve();
      drained();
    });
  }

  // The gate: whether the emulator keeps up with what it was given, and
  // how many characters more it may be given now.
  const hasRoom = () => queued + held.length + batch.length <= queueMax;
  const room = () => Math.max(0, queueMax - queued - held.length - batch.length);

  // Resolves once no more than limit characters wait to be drawn.
  function untilDrawn(limit) {
    if (queued + held.length <= limit) return Promise.resolve();
    return new Promise((resolve) => drainWaiters.push({ limit, resolve }));
  }

  // The terminal reset for a new run, its column at the left edge. Backspace
  // at the left edge goes back to the end of the row the line wrapped from,
  // so erasing works across wrapped rows.
  function restart() {
    if (handed) term.reset();
    batch = '\x1b[?45h';
    column = 0;
    flush();
  }

  return { write, writeRun, tail, flush, hasRoom, room, untilDrawn, restart, column: () => column };
}
