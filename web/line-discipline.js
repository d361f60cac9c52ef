// The line discipline a Linux terminal driver keeps in canonical mode with
// its default modes (echo, echoe, echoctl, echoke, iexten, isig): keys in,
// echo out through the output, lines handed to the program's reads. It
// owns the input: text typed or pasted and not yet taken in, the lines
// typed ahead, the line being typed, literal-next, and the waiting reads.
// It knows no page and no terminal emulator, only the output it is given:
//
//   const input = createLineDiscipline(output, interrupted);
//   input.type(data)      every key or paste, as text
//   input.read(size)      a promise of the next line's bytes, at most size
//   input.readKey()       a promise of the next key's first byte, unechoed
//   input.pump()          takes in what waits, once the output has room
//   input.reset()         forgets everything, for a new run
//   input.waitsForKey()   whether a single key is asked for
//   input.waitsForUser()  whether a read waits with nothing typed ahead
//
// interrupted() is called when Ctrl-C or Ctrl-\ ends the run.
function createLineDiscipline(output, interrupted) {
  'use strict';
  const encoder = new TextEncoder();
  // The UTF-8 bytes of one character; those of ASCII are made once, as a
  // paste of thousands of answers is ASCII, character after character.
  const asciiBytes = Array.from({ length: 128 }, (_, c) => encoder.encode(String.fromCharCode(c)));
  const bytesOf = (ch) => (ch.charCodeAt(0) < 128 ? asciiBytes[ch.charCodeAt(0)] : encoder.encode(ch));
  // The bytes a line holds at most, as at a Linux terminal; the Enter that
  // ends it is the byte after them.
  const lineMax = 4095;

  // Typed or pasted text not yet taken in (a terminal driver takes no more
  // than its buffer holds; the rest waits, as it waits in the emulator's
  // pipe), as strings with the position reached in the first.
  let pending;
  let pendingAt;
  // Whole lines typed ahead and not yet read (null marks an end of input,
  // Ctrl-D) with their bytes, the characters of the line being typed with
  // theirs, and the column where its echo began.
  let lines;
  let linesBytes;
  let typing;
  let typingBytes;
  let startColumn;
  let literalNext;
  // The read waiting for a line, and the single-key read, if any; once
  // that key is taken, the program is ending and takes nothing more.
  let reader;
  let keyReader;
  let keyTaken;

  // Forgets all input and every waiting read.
  function reset() {
    pending = [];
    pendingAt = 0;
    lines = [];
    linesBytes = 0;
    typing = [];
    typingBytes = 0;
    startColumn = 0;
    literalNext = false;
    reader = null;
    keyReader = null;
    keyTaken = false;
  }
  reset();

  // How a control character is echoed: C0 controls as ^X, as echoctl shows
  // them; C1 controls as M-^X, as cat -v does. Neither ever reaches the
  // emulator raw.
  function visible(ch) {
    const c = ch.codePointAt(0);
    if (c < 32 || c === 127) return '^' + String.fromCharCode(c ^ 64);
    if (c >= 0x80 && c < 0xa0) return 'M-^' + String.fromCharCode((c - 0x80) ^ 64);
    return null;
  }

  // Echoes a character kept in the line: Tab as it is, to the next tab stop;
  // controls in their visible form; the rest as typed.
  function echoOf(ch) {
    if (ch === '\t') return '\t';
    const shown = visible(ch);
    return shown === null ? ch : shown;
  }

  // The columns a terminal driver counts for an echo: one a code point.
  const width = (text) => Array.from(text).length;

  // The Backspaces that take back a Tab: as far as its tab stop lies from
  // the previous Tab, or from where the line's echo began.
  function tabEraser(index) {
    let cols = 0;
    let afterTab = false;
    for (let i = index - 1; i >= 0; --i) {
      if (typing[i].ch === '\t') {
        afterTab = true;
        break;
      }
      cols += width(typing[i].shown);
    }
    if (!afterTab) cols += startColumn;
    return '\b'.repeat(8 - (cols & 7));
  }

  // Takes the last character off the line and echoes what erases it.
  function eraseOne() {
    const unit = typing[typing.length - 1];
    output.write(unit.ch === '\t' ? tabEraser(typing.length - 1) : '\b \b'.repeat(width(unit.shown)));
    typing.pop();
    typingBytes -= unit.bytes.length;
  }

  // Whether a character is part of a word for Ctrl-W, as Linux has it: an
  // ASCII letter, digit or _, or a character whose first UTF-8 byte is a
  // Latin-1 letter (0xC0 up, but for × and ÷), so é and 東 are, and a
  // Hebrew letter (first byte 0xD7, ×) is not.
  function isWord(unit) {
    const first = unit.bytes[0];
    return /^[0-9A-Za-z_]$/.test(unit.ch) || (first >= 0xc0 && first !== 0xd7 && first !== 0xf7);
  }

  // Erases the last word, as Ctrl-W does: any non-word characters after it,
  // then the word.
  function eraseWord() {
    let seenWord = false;
    while (typing.length > 0) {
      if (isWord(typing[typing.length - 1])) seenWord = true;
      else if (seenWord) break;
      eraseOne();
    }
  }

  // Ends the line being typed; an empty line ended by Ctrl-D is the end of
  // the input.
  function endLine(ending) {
    const bytes = new Uint8Array(typingBytes + ending.length);
    let at = 0;
    for (const unit of typing) {
      bytes.set(unit.bytes, at);
      at += unit.bytes.length;
    }
    bytes.set(encoder.encode(ending), at);
    typing = [];
    typingBytes = 0;
    lines.push(bytes.length === 0 ? null : bytes);
    linesBytes += Math.max(bytes.length, 1);
  }

  // Keeps a character in the line, as many of its bytes as the line has
  // room for, and echoes it. A terminal echoes what it cannot keep too.
  function keep(ch) {
    const bytes = bytesOf(ch);
    const room = lineMax - typingBytes;
    const shown = echoOf(ch);
    if (room > 0) {
      if (typing.length === 0) startColumn = output.column();
      const kept = bytes.length > room ? bytes.subarray(0, room) : bytes;
      typing.push({ ch, bytes: kept, shown });
      typingBytes += kept.length;
    }
    output.write(shown);
  }

  // Whether the driver's buffer has room for a character now. Lines not
  // yet read share it with the line being typed; a line alone may grow past
  // it, its excess echoed and dropped.
  function hasRoom(ch) {
    if (lines.length === 0) return true;
    return linesBytes + typingBytes + bytesOf(ch).length <= lineMax;
  }

  // Takes one typed character as a terminal driver in canonical mode does.
  // Returns false when the run has ended on it.
  function takeChar(ch) {
    if (literalNext) {
      literalNext = false;
      output.write('\b');
      keep(ch);
      return true;
    }
    switch (ch) {
      case '\r':
      case '\n':
        output.write('\r\n');
        endLine('\n');
        return true;
      case '\x7f':
        if (typing.length > 0) eraseOne();
        return true;
      case '\x15':
        while (typing.length > 0) eraseOne();
        return true;
      case '\x17':
        eraseWord();
        return true;
      case '\x04':
        endLine('');
        return true;
      case '\x12':
        // The reprint starts a row of its own, from which a Tab is then
        // taken back.
        output.write('^R\r\n');
        startColumn = output.column();
        output.write(typing.map((u) => u.shown).join(''));
        return true;
      case '\x16':
        literalNext = true;
        output.write('^');
        return true;
      case '\x03':
      case '\x1c':
        interrupt(ch);
        return false;
      case '\x11': // Ctrl-Q, Ctrl-S: flow control keys, and Ctrl-Z: a page
      case '\x13': // has no shell to stop to; none is kept in the line.
      case '\x1a':
        return true;
      default:
        keep(ch);
        return true;
    }
  }

  // Takes in typed-ahead text while the driver's buffer has room and the
  // output keeps up with the echo, and hands lines to a waiting read. Ctrl-C
  // and Ctrl-\ need no room: the driver acts on a signal's key, it does not
  // keep it.
  function pump() {
    while (output.hasRoom()) {
      if (deliver()) continue;
      if (pending.length === 0) break;
      const chunk = pending[0];
      if (echoOnly(chunk)) continue;
      const ch = String.fromCodePoint(chunk.codePointAt(pendingAt));
      if (!literalNext && ch !== '\x03' && ch !== '\x1c' && !hasRoom(ch)) break;
      pendingAt += ch.length;
      if (pendingAt >= chunk.length) {
        pending.shift();
        pendingAt = 0;
      }
      if (!takeChar(ch)) return;
    }
    output.flush();
  }

  // The most characters looked through at once for a run echoed past a
  // full line.
  const runMax = 1 << 22;

  // Past a full line, with no line waiting to be read, printable ASCII is
  // only echoed, as keep() would echo it character by character: a run of
  // it is echoed as one piece of the pasted text, as a pasted line of
  // megabytes is little else (a string for each character, and batches of
  // them copied by the emulator, cost the page hundreds of megabytes). The
  // output may shorten the run to what leaves the emulator the same; if
  // that is more than the output may be given now, as much as it may (and
  // one) is echoed. Returns whether it took any.
  function echoOnly(chunk) {
    if (literalNext || lines.length > 0 || typingBytes < lineMax) return false;
    const room = Math.max(1, output.room());
    const end = Math.min(chunk.length, pendingAt + Math.max(room, runMax));
    let at = pendingAt;
    while (at < end) {
      const c = chunk.charCodeAt(at);
      if (c < 0x20 || c > 0x7e) break;
      at += 1;
    }
    if (at === pendingAt) return false;
    if (output.tail(at - pendingAt) <= room) {
      output.writeRun(chunk.slice(pendingAt, at));
    } else {
      at = pendingAt + room;
      output.write(chunk.slice(pendingAt, at));
    }
    pendingAt = at;
    if (pendingAt >= chunk.length) {
      pending.shift();
      pendingAt = 0;
    }
    return true;
  }

  // Hands the oldest line typed ahead to a waiting read, a part at a time
  // when the read asks for less. Returns whether it did.
  function deliver() {
    if (reader === null || lines.length === 0) return false;
    const { resolve, size } = reader;
    reader = null;
    const line = lines[0];
    let part;
    if (line === null) {
      lines.shift();
      linesBytes -= 1;
      part = new Uint8Array(0);
    } else if (line.length > size) {
      lines[0] = line.subarray(size);
      part = line.subarray(0, size);
    } else {
      lines.shift();
      part = line;
    }
    linesBytes -= part.length;
    resolve(part);
    return true;
  }

  // Ctrl-C (or Ctrl-\) ends the run at once, as its signal ends the program
  // at a terminal: what waits to be taken in is dropped with it.
  function interrupt(ch) {
    output.write(visible(ch) + '\r\n');
    output.flush();
    reset();
    interrupted();
  }

  // Every key or paste: the single key read waits for, or typing. A paste
  // of nothing (an image, say) and a dead key give no text, and are no key.
  function type(data) {
    if (data === '' || keyTaken) return;
    if (keyReader !== null) {
      const resolve = keyReader;
      keyReader = null;
      keyTaken = true;
      // Ctrl-C and Ctrl-\ end the run here too, unechoed, as key mode
      // echoes nothing.
      if (data === '\x03' || data === '\x1c') {
        reset();
        interrupted();
        return;
      }
      resolve(encoder.encode(data)[0]);
      return;
    }
    // Behind a paste still being taken in, or while the output is still
    // being drawn, Ctrl-C and Ctrl-\ do not wait their turn: a terminal
    // takes them from the keyboard at once.
    const waits = pending.length > 0 || !output.hasRoom();
    const signal = waits ? /[\x03\x1c]/.exec(data) : null;
    if (signal !== null) {
      interrupt(signal[0]);
      return;
    }
    pending.push(data);
    pump();
  }

  // A read of at most size bytes of the next line.
  function read(size) {
    return new Promise((resolve) => {
      reader = { resolve, size };
      pump();
    });
  }

  // What was typed before the key was asked for is dropped, as a terminal
  // drops type-ahead when it takes single keys.
  function readKey() {
    reset();
    return new Promise((resolve) => {
      keyReader = resolve;
    });
  }

  // Whether a read waits with nothing typed ahead for it: the program
  // waits for the user.
  const waitsForUser = () => reader !== null && lines.length === 0 && pending.length === 0;

  return { type, read, readKey, pump, reset, waitsForKey: () => keyReader !== null, waitsForUser };
}
