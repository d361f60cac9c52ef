// The page's side of the program: a terminal emulator (xterm.js) with the
// line discipline a terminal driver keeps, handed to the program as its
// host. Lines are echoed and edited as they are typed and reach the program
// when Enter is pressed; the farewell's key is read alone, without echo.
'use strict';

(function () {
  const term = new Terminal({
    convertEol: true, // a line break starts a new line, as a terminal's output does
    cursorBlink: true,
    fontFamily: 'monospace',
    fontSize: 15,
    scrollback: 1000,
    screenReaderMode: true, // the rows and what is written reach assistive technology
  });
  const fit = new FitAddon.FitAddon();
  const screen = document.getElementById('terminal');
  const ended = document.getElementById('ended');
  const again = document.getElementById('again');
  const encoder = new TextEncoder();

  // The input of the run under way: whole lines typed ahead (null marks an
  // end of input, Ctrl-D), the characters of the line being typed, and the
  // read waiting for them, if any.
  let lines = [];
  let typing = [];
  let reader = null;
  let keyReader = null;
  let running = false;

  // Hands the oldest line typed ahead to a waiting read, a part at a time
  // when the read asks for less.
  function deliver() {
    if (reader === null || lines.length === 0) return;
    const { resolve, size } = reader;
    reader = null;
    const line = lines[0];
    if (line === null) {
      lines.shift();
      resolve(new Uint8Array(0));
    } else if (line.length > size) {
      lines[0] = line.subarray(size);
      resolve(line.subarray(0, size));
    } else {
      lines.shift();
      resolve(line);
    }
  }

  // Ends the line being typed, with the given ending.
  function endLine(ending) {
    const text = typing.join('') + ending;
    typing = [];
    if (text === '') lines.push(null);
    else lines.push(encoder.encode(text));
  }

  // Takes typed or pasted text as a terminal driver does in line mode, and
  // echoes it in one write. Escape sequences (arrows, function keys) and
  // other control keys do nothing. A line holds at most 4095 characters, as
  // at a terminal; what is typed beyond them is dropped.
  function typeText(data) {
    let echo = '';
    for (const ch of data.replace(/\x1b(\[[0-?]*[ -/]*[@-~]|O.|.)?/gs, '')) {
      if (ch === '\r' || ch === '\n') {
        echo += '\r\n';
        endLine('\n');
      } else if (ch === '\x7f' || ch === '\b') {
        if (typing.length > 0) {
          typing.pop();
          echo += '\b \b';
        }
      } else if (ch === '\x15') {
        echo += '\b \b'.repeat(typing.length);
        typing = [];
      } else if (ch === '\x04') {
        endLine('');
      } else if (ch === '\x03') {
        term.write(echo + '^C\r\n');
        finish();
        return;
      } else if (ch >= ' ' && typing.length < 4095) {
        typing.push(ch);
        echo += ch;
      }
    }
    term.write(echo);
    deliver();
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
    typeText(data);
  }

  // The program's host: its streams are this terminal.
  const host = {
    streams: () => 1 | 2 | 4,
    read: (size) =>
      new Promise((resolve) => {
        reader = { resolve, size };
        deliver();
      }),
    // What was typed before the key was asked for is dropped, as a terminal
    // drops type-ahead when it takes single keys.
    readKey: () =>
      new Promise((resolve) => {
        lines = [];
        typing = [];
        keyReader = resolve;
      }),
    write: (bytes) => {
      term.write(bytes);
      return 0;
    },
    error: (bytes) => {
      term.write(bytes);
    },
    failure: () => 'EIO',
  };

  // A short tone for every bell, once the browser lets the page make sound:
  // after the first key.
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

  // The run has ended, by the program's own end or by Ctrl-C: whatever it
  // still waits for is dropped with it, and a new run is offered.
  function finish() {
    running = false;
    reader = null;
    keyReader = null;
    lines = [];
    typing = [];
    ended.hidden = false;
    again.focus();
    guardEnd();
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

  // Keys that are down, by their code, and those of them that were down
  // when the run ended: until every one of those is released, no key press
  // counts, so neither the key that ended the run, nor one held or pressed
  // with it, starts a new run. A click always counts.
  const down = new Set();
  let staleKeys = new Set();
  function guardEnd() {
    staleKeys = new Set(down);
  }
  // Forgets the keys held when no release can be seen: the page has lost
  // the focus, say.
  function forgetKeys() {
    down.clear();
    staleKeys.clear();
  }
  // Notes every key's press and release, and swallows those of the keys
  // that ended the run.
  function guardKey(event) {
    if (event.type === 'keydown') down.add(event.code);
    if (event.type === 'keyup') down.delete(event.code);
    // While Cmd is down, a Mac sends no key's release.
    if (event.type === 'keyup' && event.key === 'Meta') forgetKeys();
    if (running || staleKeys.size === 0) return;
    if (event.type === 'keydown') staleKeys.add(event.code);
    if (event.type === 'keyup') staleKeys.delete(event.code);
    event.preventDefault();
    event.stopPropagation();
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

  // Sets up the page's own controls and keys around the terminal.
  function setUpPage() {
    term.textarea.setAttribute('aria-describedby', 'keys');
    term.attachCustomKeyEventHandler(browserKeys);
    for (const type of ['keydown', 'keypress', 'keyup']) window.addEventListener(type, guardKey, true);
    window.addEventListener('blur', forgetKeys);
    window.addEventListener('keydown', routeKey);
    window.addEventListener('paste', routePaste);
    // A copy leaves nothing selected, so that the next Ctrl+C is ^C again.
    term.element.addEventListener('copy', () => term.clearSelection());
    toneSwitch.addEventListener('click', switchTone);
    aboutSwitch.addEventListener('click', switchAbout);
  }

  // Starts the program from its start on a reset terminal.
  function run() {
    ended.hidden = true;
    term.reset();
    running = true;
    term.focus();
    start({ norveltaHost: host, onExit: finish });
  }

  notStarted.hidden = true;
  term.open(screen);
  term.loadAddon(fit);
  fitFont();
  fit.fit();
  new ResizeObserver(fitFont).observe(screen);
  new ResizeObserver(() => fit.fit()).observe(screen);
  term.onData(onData);
  term.onBell(() => {
    beep();
    flash();
  });
  again.addEventListener('click', run);
  setUpPage();
  // The program's loader ends a run by throwing its exit status past the
  // program; that is no error of the page.
  window.addEventListener('unhandledrejection', (event) => {
    if (event.reason && event.reason.name === 'ExitStatus') event.preventDefault();
  });
  run();
})();
