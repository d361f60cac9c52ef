// The page's side of the program: a terminal emulator (xterm.js) with the
// line discipline a Linux terminal driver keeps (canonical mode with echo,
// echoctl and echoke), handed to the program as its host. Lines are echoed
// and edited as they are typed and reach the program when Enter is pressed;
// the farewell's key is read alone, without echo. The program goes only as
// fast as the emulator draws, so no output is ever dropped.
'use strict';

(function () {
  const term = new Terminal({
    allowProposedApi: true, // for the Unicode 11 widths
    convertEol: true, // a line break starts a new line, as a terminal's output does
    cursorBlink: true,
    fontFamily: 'monospace',
    fontSize: 15,
    // A link is never followed, whatever text reaches the screen.
    linkHandler: { activate() {}, allowNonHttpProtocols: false },
    // The line being typed is wrapped again when the width changes, as
    // every other line is.
    reflowCursorLine: true,
    scrollback: 1000,
    screenReaderMode: true, // the rows and what is written reach assistive technology
  });
  const fit = new FitAddon.FitAddon();
  const screen = document.getElementById('terminal');
  const ended = document.getElementById('ended');
  const again = document.getElementById('again');
  const endedText = document.getElementById('ended-text');
  const encoder = new TextEncoder();

  // The bytes a line holds at most, as at a Linux terminal; the Enter that
  // ends it is the byte after them.
  const lineMax = 4095;
  // The most the emulator may have waiting to be drawn before the program
  // and the line discipline wait for it.
  const queueMax = 262144;

  // ---- Output: everything goes to the emulator through show().

  // Characters handed to the emulator and not yet drawn, and who waits for
  // that count to fall.
  let queued = 0;
  let drainWaiters = [];
  // The output column as a terminal driver counts it: printable characters
  // since the last line start, tabs to the next multiple of eight, Backspace
  // back one. Its mistakes (escape sequences counted as text, no wrapping)
  // are the driver's, so that a Tab is taken back as at a terminal.
  let column = 0;

  // Moves the column over text written to the terminal.
  function advanceColumn(codes) {
    for (const c of codes) {
      if (c === 10 || c === 13) column = 0;
      else if (c === 9) column = (column | 7) + 1;
      else if (c === 8) column = Math.max(column - 1, 0);
      else if (c < 32 || c === 127 || (c >= 0x80 && c < 0xc0 && codes instanceof Uint8Array)) continue;
      else column += 1;
    }
  }

  // The code points of a text, for advanceColumn.
  const codesOf = (text) => Array.from(text, (ch) => ch.codePointAt(0));

  // Writes the program's output, moving the column over it.
  function show(data) {
    advanceColumn(typeof data === 'string' ? codesOf(data) : data);
    emit(data);
  }

  // Hands text or bytes to the emulator and counts them until they are drawn.
  function emit(data) {
    if (data.length === 0) return;
    queued += data.length;
    term.write(data, () => {
      queued -= data.length;
      drained();
    });
  }

  // The emulator has caught up by some amount: wakes whoever waited for it.
  function drained() {
    const ready = drainWaiters.filter((w) => queued <= w.limit);
    drainWaiters = drainWaiters.filter((w) => queued > w.limit);
    for (const w of ready) w.resolve();
    absorb();
    deliver();
  }

  // Resolves once no more than limit characters wait to be drawn.
  function untilDrawn(limit) {
    if (queued <= limit) return Promise.resolve();
    return new Promise((resolve) => drainWaiters.push({ limit, resolve }));
  }

  // ---- Input: the line discipline.

  // Typed or pasted text not yet taken in (a terminal driver takes no more
  // than its buffer holds; the rest waits, as it waits in the emulator's
  // pipe), as strings with the position reached in the first.
  let pending = [];
  let pendingAt = 0;
  // Whole lines typed ahead and not yet read (null marks an end of input,
  // Ctrl-D) with their bytes, the characters of the line being typed with
  // theirs, and the column where its echo began.
  let lines = [];
  let linesBytes = 0;
  let typing = [];
  let typingBytes = 0;
  let startColumn = 0;
  let literalNext = false;
  // Echo gathered while characters are taken in, written at once.
  let pendingEcho = '';
  // The read waiting for a line, and the single-key read, if any.
  let reader = null;
  let keyReader = null;
  let running = false;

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
    return '\b'.repeat(Math.min(8 - (cols & 7), column));
  }

  // The columns a terminal driver counts for an echo: one a code point.
  const width = (text) => codesOf(text).length;

  // Takes the last character off the line and echoes what erases it.
  function eraseOne() {
    const unit = typing[typing.length - 1];
    echo(unit.ch === '\t' ? tabEraser(typing.length - 1) : '\b \b'.repeat(width(unit.shown)));
    typing.pop();
    typingBytes -= unit.bytes.length;
  }

  // Erases the last word, as Ctrl-W does: any non-word characters after it,
  // then the word.
  function eraseWord() {
    let seenWord = false;
    while (typing.length > 0) {
      const isWord = /^[0-9A-Za-z_]$/.test(typing[typing.length - 1].ch);
      if (isWord) seenWord = true;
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
    const bytes = encoder.encode(ch);
    const room = lineMax - typingBytes;
    const shown = echoOf(ch);
    if (room > 0) {
      if (typing.length === 0) startColumn = column;
      const kept = bytes.length > room ? bytes.subarray(0, room) : bytes;
      typing.push({ ch, bytes: kept, shown });
      typingBytes += kept.length;
    }
    echo(shown);
  }

  // Whether the driver's buffer has room for a character now. Lines not
  // yet read share it with the line being typed; a line alone may grow past
  // it, its excess echoed and dropped.
  function hasRoom(ch) {
    if (lines.length === 0) return true;
    return linesBytes + typingBytes + encoder.encode(ch).length <= lineMax;
  }

  // Adds to the echo; the column moves at once, as the driver's does.
  function echo(text) {
    pendingEcho += text;
    advanceColumn(codesOf(text));
  }

  // Takes one typed character as a terminal driver in canonical mode does.
  // Returns false when the run has ended on it.
  function takeChar(ch) {
    if (literalNext) {
      literalNext = false;
      echo('\b');
      keep(ch);
      return true;
    }
    switch (ch) {
      case '\r':
      case '\n':
        echo('\r\n');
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
        echo('^R\r\n' + typing.map((u) => u.shown).join(''));
        return true;
      case '\x16':
        literalNext = true;
        echo('^');
        return true;
      case '\x03':
      case '\x1c':
        interrupt(visible(ch));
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
  // emulator keeps up with the echo, then writes the echo.
  function absorb() {
    while (running && pending.length > 0 && queued + pendingEcho.length <= queueMax) {
      const chunk = pending[0];
      const ch = String.fromCodePoint(chunk.codePointAt(pendingAt));
      if (!literalNext && ch !== '\x03' && !hasRoom(ch)) break;
      pendingAt += ch.length;
      if (pendingAt >= chunk.length) {
        pending.shift();
        pendingAt = 0;
      }
      if (!takeChar(ch)) return;
    }
    flushEcho();
  }

  // Writes the echo gathered so far. The emulator may draw it, and call
  // back, before write returns, so the echo is taken first.
  function flushEcho() {
    const text = pendingEcho;
    pendingEcho = '';
    emit(text);
  }

  // Hands the oldest line typed ahead to a waiting read, a part at a time
  // when the read asks for less, once the emulator has caught up.
  function deliver() {
    if (reader === null || lines.length === 0 || queued > queueMax) return;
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
    absorb();
  }

  // Ctrl-C (or Ctrl-\) ends the run at once, as its signal ends the program
  // at a terminal: what waits to be taken in is dropped with it.
  function interrupt(shown) {
    echo(shown + '\r\n');
    finish();
    flushEcho();
  }

  // Every key the terminal gives: the farewell's single key, or typing.
  function onData(data) {
    startSound();
    if (!running) return;
    if (keyReader !== null) {
      const resolve = keyReader;
      keyReader = null;
      // Ctrl-C ends the run here too, unechoed, as key mode echoes
      // nothing.
      if (data === '\x03') {
        finish();
        return;
      }
      resolve(encoder.encode(data)[0]);
      return;
    }
    // Behind a paste still being taken in, Ctrl-C does not wait its turn:
    // a terminal takes it from the keyboard at once.
    if (pending.length > 0 && data.includes('\x03')) {
      interrupt('^C');
      return;
    }
    pending.push(data);
    absorb();
    deliver();
  }

  // The program's host for one run: once the run has ended, whatever that
  // program still does reaches nothing, and its reads never return.
  function makeHost(isCurrent) {
    const never = () => new Promise(() => {});
    return {
      streams: () => 1 | 2 | 4,
      read: (size) => {
        if (!isCurrent()) return never();
        return new Promise((resolve) => {
          reader = { resolve, size };
          deliver();
        });
      },
      // What was typed before the key was asked for is dropped, as a
      // terminal drops type-ahead when it takes single keys; the key is
      // asked for once the screen shows everything written before.
      readKey: async () => {
        await untilDrawn(0);
        if (!isCurrent()) return never();
        lines = [];
        linesBytes = 0;
        typing = [];
        typingBytes = 0;
        pending = [];
        pendingAt = 0;
        return new Promise((resolve) => {
          keyReader = resolve;
        });
      },
      write: (bytes) => {
        if (isCurrent()) show(bytes);
        return 0;
      },
      error: (bytes) => {
        if (isCurrent()) show(bytes);
      },
      failure: () => 'EIO',
    };
  }

  // ---- The bell: a short tone and a flash, a few a second at most.

  // Sound starts once the browser lets the page make it: after the first
  // key.
  let sound = null;
  function startSound() {
    if (sound === null && typeof AudioContext === 'function') sound = new AudioContext();
    if (sound !== null && sound.state === 'suspended') sound.resume();
  }
  function beep() {
    if (!toneOn) return;
    if (sound === null) return;
    const tone = sound.createOscillator();
    const volume = sound.createGain();
    tone.frequency.value = 880;
    volume.gain.value = 0.1;
    tone.connect(volume).connect(sound.destination);
    tone.start();
    tone.stop(sound.currentTime + 0.08);
  }
  function flash() {
    if (stillness.matches) return;
    screen.animate([{ filter: 'invert(1)' }, { filter: 'none' }], { duration: 150 });
  }
  // Bells closer together than this (in milliseconds) after one that
  // sounded stay silent. The time is the page's animation clock, which the
  // flash runs on.
  const bellGap = 250;
  let lastBell = -Infinity;
  function ring() {
    const now = document.timeline.currentTime ?? performance.now();
    if (now - lastBell < bellGap) return;
    lastBell = now;
    beep();
    flash();
  }

  // ---- Runs.

  // Counts runs, so that a host knows whether its run is the current one.
  let runs = 0;

  // The run has ended, by the program's own end or by Ctrl-C: whatever it
  // still waits for is dropped with it, and a new run is offered.
  function finish() {
    running = false;
    runs += 1;
    reader = null;
    keyReader = null;
    lines = [];
    linesBytes = 0;
    typing = [];
    typingBytes = 0;
    pending = [];
    pendingAt = 0;
    literalNext = false;
    ended.hidden = false;
    // The focus goes to the message, not to the button: no key pressed as
    // the run ended (an Enter after the farewell's key, a held key) can
    // start a new run, which takes Tab and then Enter, Space or a click.
    endedText.focus();
  }

  // The page around the terminal: its controls, the browser's own keys,
  // and the end of a run kept safe from the keys that ended it.
  const toneSwitch = document.getElementById('tone');
  const aboutSwitch = document.getElementById('about-switch');
  const notStarted = document.getElementById('not-started');
  const stillness = matchMedia('(prefers-reduced-motion: reduce)');
  // A phone, or a window as narrow as one: the font may shrink so that the
  // summary's and the statement's lines fit, and the installment prompt
  // with its answer for up to 360 installments, 45 columns.
  const narrow = matchMedia('(max-width: 360px), (pointer: coarse)');
  let toneOn = true;

  // The largest font, from 15 px down to 12, at which a narrow screen holds
  // those 45 columns; 15 px elsewhere.
  function fitFont() {
    let size = 15;
    if (narrow.matches) {
      for (; size > 12; size -= 0.5) {
        term.options.fontSize = size;
        const proposed = fit.proposeDimensions();
        if (proposed === undefined || proposed.cols >= 45) break;
      }
    }
    if (term.options.fontSize !== size) term.options.fontSize = size;
  }

  // The browser's own keys for copy and paste, which a terminal would take
  // as control characters, and Esc then Tab to leave the terminal, as Tab
  // alone is typed into the line. Returns false for a key the terminal must
  // leave to the browser.
  let leaving = false;
  function browserKeys(event) {
    if (event.type !== 'keydown') return true;
    if (['Shift', 'Control', 'Alt', 'Meta'].includes(event.key)) return true;
    // Esc itself types nothing into a line, so that leaving leaves the line
    // as it was; the farewell takes it as any key.
    const wasLeaving = leaving;
    leaving = event.key === 'Escape';
    if (leaving) return keyReader !== null;
    if (event.key === 'Tab' && wasLeaving) return false;
    const command = (event.ctrlKey || event.metaKey) && !event.altKey;
    const key = event.key.toLowerCase();
    // Ctrl+C (Cmd+C) copies a selection; without one, Ctrl+C is ^C. So do
    // Ctrl+Insert, and Ctrl+Shift+C, which the browser itself does not
    // take for a copy.
    if (command && key === 'c' && term.hasSelection()) {
      if (event.shiftKey) {
        event.preventDefault();
        document.execCommand('copy');
      }
      return false;
    }
    if (event.ctrlKey && key === 'insert' && term.hasSelection()) return false;
    // Ctrl+V and Cmd+V paste, as Ctrl+Shift+V and Shift+Insert do.
    if (command && key === 'v') return false;
    return true;
  }

  // A key typed while the focus is elsewhere on the page, on no control
  // that takes it, goes to the terminal, and so does a paste.
  function routeKey(event) {
    if (!running || event.defaultPrevented || screen.contains(event.target)) return;
    if (event.ctrlKey || event.metaKey || event.altKey || event.isComposing) return;
    const control = event.target.closest && event.target.closest('button, summary, a, input, textarea, select');
    const own = { Enter: '\r', Backspace: '\x7f' };
    const data = event.key.length === 1 ? event.key : own[event.key];
    if (data === undefined || (control && (data === ' ' || data === '\r'))) return;
    event.preventDefault();
    term.focus();
    term.input(data, true);
  }
  // A paste made with the focus elsewhere goes to the terminal.
  function routePaste(event) {
    if (!running || screen.contains(event.target)) return;
    event.preventDefault();
    term.focus();
    term.paste(event.clipboardData.getData('text/plain'));
  }

  // The tone's switch: it holds for this page only, nothing is stored.
  function switchTone() {
    toneOn = !toneOn;
    toneSwitch.setAttribute('aria-pressed', String(toneOn));
  }

  // The About control of a small screen opens and folds the text around
  // the terminal.
  function switchAbout() {
    const open = document.body.classList.toggle('about-open');
    aboutSwitch.setAttribute('aria-expanded', String(open));
  }

  // Starts the program, or says in place of the terminal why it cannot
  // start (a server's policy that refuses WebAssembly, say).
  function start(settings) {
    settings.onAbort = startFailed;
    try {
      createNorvelta(settings);
    } catch (error) {
      startFailed(error);
    }
  }
  // Puts the reason the program could not start in place of the terminal.
  function startFailed(error) {
    running = false;
    ended.hidden = true;
    term.element.hidden = true;
    notStarted.textContent = `NORVELTA could not start in this browser (${error}). ` +
      'The page needs JavaScript and WebAssembly, and a server must allow them: ' +
      "its policy must allow the page's script and 'wasm-unsafe-eval' (see the manual, under In a browser).";
    notStarted.hidden = false;
  }

  // Text inserted without a key press (an emoji picker, dictation, some
  // input methods) is typed as a key's text is: in screen-reader mode
  // xterm.js leaves it to the browser, and it would never reach the line.
  let keySeen = false;
  function typeInserted(event) {
    if (event.type === 'keydown') keySeen = true;
    else if (event.type === 'keyup') keySeen = false;
    else if (event.data && event.inputType === 'insertText' && (!event.composed || !keySeen)) {
      term.input(event.data, true);
      term.textarea.value = '';
    }
  }

  // Sets up the page's own controls and keys around the terminal.
  function setUpPage() {
    for (const type of ['keydown', 'keyup', 'input']) term.textarea.addEventListener(type, typeInserted);
    term.textarea.setAttribute('aria-describedby', 'keys');
    term.attachCustomKeyEventHandler(browserKeys);
    window.addEventListener('keydown', routeKey);
    window.addEventListener('paste', routePaste);
    // A copy leaves nothing selected, so that the next Ctrl+C is ^C again.
    term.element.addEventListener('copy', () => term.clearSelection());
    toneSwitch.addEventListener('click', switchTone);
    aboutSwitch.addEventListener('click', switchAbout);
  }

  // Starts the program from its start on a reset terminal, once everything
  // the last run wrote is drawn, so that none of it comes after the reset.
  let starting = false;
  async function run() {
    if (starting || running) return;
    starting = true;
    ended.hidden = true;
    await untilDrawn(0);
    term.reset();
    // Backspace at the left edge goes back to the end of the row the line
    // wrapped from, so erasing works across wrapped rows.
    show('\x1b[?45h');
    column = 0;
    running = true;
    starting = false;
    term.focus();
    const id = ++runs;
    const isCurrent = () => running && runs === id;
    start({
      norveltaHost: makeHost(isCurrent),
      onExit: () => {
        if (isCurrent()) finish();
      },
    });
  }

  notStarted.hidden = true;
  term.open(screen);
  term.loadAddon(fit);
  term.loadAddon(new Unicode11Addon.Unicode11Addon());
  term.unicode.activeVersion = '11';
  fitFont();
  fit.fit();
  new ResizeObserver(fitFont).observe(screen);
  new ResizeObserver(() => fit.fit()).observe(screen);
  term.onData(onData);
  term.onBell(ring);
  again.addEventListener('click', run);
  setUpPage();
  // The program's loader ends a run by throwing its exit status past the
  // program; that is no error of the page.
  window.addEventListener('unhandledrejection', (event) => {
    if (event.reason && event.reason.name === 'ExitStatus') event.preventDefault();
  });
  run();
})();
