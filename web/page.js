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
  }

  // Starts the program from its start on a reset terminal.
  function run() {
    ended.hidden = true;
    term.reset();
    running = true;
    term.focus();
    createNorvelta({ norveltaHost: host, onExit: finish });
  }

  term.open(screen);
  term.loadAddon(fit);
  fit.fit();
  new ResizeObserver(() => fit.fit()).observe(screen);
  term.onData(onData);
  term.onBell(() => {
    beep();
    flash();
  });
  again.addEventListener('click', run);
  // The program's loader ends a run by throwing its exit status past the
  // program; that is no error of the page.
  window.addEventListener('unhandledrejection', (event) => {
    if (event.reason && event.reason.name === 'ExitStatus') event.preventDefault();
  });
  run();
})();
