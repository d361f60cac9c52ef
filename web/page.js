// The page around the program: the terminal emulator (xterm.js), the
// page's elements and controls, and their wiring to the page's parts: the
// output (output.js), the line discipline (line-discipline.js), the text
// typed (typed-text.js), the bell (bell.js), what is read out (reading.js),
// the screen's view for assistive technology (screen-view.js), the keys
// (keys.js), the font's fit (font-fit.js) and the runs (runs.js), each on
// its host (host.js). Where the page cannot start, it says why in place of
// the terminal.
(function () {
  'use strict';
  // Less motion, where the user asks for it: the cursor does not blink, and
  // the bell does not flash unless chosen.
  const stillness = matchMedia('(prefers-reduced-motion: reduce)');
  const term = new Terminal({
    allowProposedApi: true, // for the Unicode 11 widths
    convertEol: true, // a line break starts a new line, as a terminal's output does
    cursorBlink: !stillness.matches,
    fontFamily: 'monospace',
    fontSize: 15,
    // A link is never followed, whatever text reaches the screen.
    linkHandler: { activate() {}, allowNonHttpProtocols: false },
    // The line being typed is wrapped again when the width changes, as
    // every other line is.
    reflowCursorLine: true,
    scrollback: 1000,
    // The page's own view of the screen and its reading take the place of
    // the emulator's mode for screen readers, whose announcer holds every
    // character echoed until Enter, a pasted line's megabytes among them.
    screenReaderMode: false,
  });
  const fit = new FitAddon.FitAddon();
  const screen = document.getElementById('terminal');
  const ended = document.getElementById('ended');
  const again = document.getElementById('again');
  const endedText = document.getElementById('ended-text');
  const bell = createBell(screen);
  const readingRegion = document.getElementById('reading');
  const output = createOutput(term, () => input.pump(), useUnicode11);
  const input = createLineDiscipline(output, () => runs.finish());
  const view = createScreenView(term, output, showLines(document.getElementById('screen-view')));
  const isMac = /Mac|iPhone|iPad/.test(navigator.platform);

  // Takes Unicode 11's widths into use. They are the emulator's own for
  // ASCII, the whole first screen, so its addon is evaluated only once text
  // beyond ASCII first comes (output.js).
  function useUnicode11() {
    term.loadAddon(new (unicode11Addon().Unicode11Addon)());
    term.unicode.activeVersion = '11';
  }

  // Every key the terminal gives: the farewell's single key, or typing.
  function onData(data) {
    bell.wake();
    runs.type(data);
  }

  // Leaving the page (a reload, the tab closed, Ctrl+W, which the browser
  // keeps) while a run holds what was typed asks first, as the browser
  // words it.
  function askBeforeLeaving(event) {
    if (!runs.holdsTyping()) return;
    event.preventDefault();
    event.returnValue = '';
  }

  // A phone's keyboard fits the question the program waits at: its number
  // pad, with a decimal point or without, for a number, its letters for a
  // word or a key (inputmode "decimal", "numeric" or "text").
  function fitKeyboard(kind) {
    if (kind && term.textarea.inputMode !== kind) term.textarea.inputMode = kind;
  }

  // The page around the terminal: its controls, the browser's own keys,
  // and the end of a run kept safe from the keys that ended it.
  const controls = document.getElementById('controls');
  const bellChoice = document.getElementById('bell');
  const aboutSwitch = document.getElementById('about-switch');
  const notStarted = document.getElementById('not-started');
  const fontFit = createFontFit(term, fit, screen);

  // The runs, each shown on the page: the end message hidden while one
  // starts; the terminal in the page's order of focus while one is on, and
  // the focus on it; once it has ended, the terminal left out of that
  // order, so that Shift+Tab from the end message does not go back into
  // it, and the focus on the message, not on the button: no key pressed as
  // the run ended (an Enter after the farewell's key, a held key) can start
  // a new run, which takes Tab and then Enter, Space or a click.
  const runs = createRuns(output, input, view, {
    reading: () => createReading(readingRegion),
    keyboard: fitKeyboard,
    starting: () => {
      ended.hidden = true;
    },
    started: () => {
      term.textarea.tabIndex = 0;
      term.focus();
    },
    ended: () => {
      term.textarea.tabIndex = -1;
      ended.hidden = false;
      endedText.focus();
    },
    failed: startFailed,
  });

  // A paste made with the focus elsewhere goes to the terminal.
  function routePaste(event) {
    if (!runs.running() || screen.contains(event.target)) return;
    event.preventDefault();
    term.focus();
    paste(event.clipboardData.getData('text/plain'));
  }

  // Types a paste's text into the terminal, each line end a CR, as
  // xterm.js's own paste does (the program never asks for bracketed
  // paste). That paste copies the whole text to make every LF a CR; the
  // line discipline takes a LF as it takes a CR, so only a CR LF pair (one
  // line end, not two) or a Ctrl-V (which would keep the LF as it is) needs
  // the copy, and a pasted line of megabytes goes as it is.
  function paste(text) {
    term.input(/\r\n|\x16/.test(text) ? text.replace(/\r?\n/g, '\r') : text, true);
  }

  // A paste into the terminal is the page's, before xterm.js's own; the
  // browser would also insert it into the terminal's input, where it would
  // stay, and every later key would cost as much as all of it.
  function pasteHere(event) {
    event.preventDefault();
    event.stopPropagation();
    paste(event.clipboardData.getData('text/plain'));
  }

  // The Bell control: tone and flash, tone, flash or off, for this page
  // only; nothing is stored.
  function chooseBell() {
    const words = bellChoice.value.split(' ');
    bell.choose(words.includes('tone'), words.includes('flash'));
  }

  // The About control of a small screen opens and folds the text around
  // the terminal.
  function switchAbout() {
    const open = document.body.classList.toggle('about-open');
    aboutSwitch.setAttribute('aria-expanded', String(open));
  }

  // Says in place of the terminal why the page cannot run, and leaves no
  // control that would do nothing.
  function cannotRun(text) {
    runs.stop();
    ended.hidden = true;
    controls.hidden = true;
    document.body.classList.remove('ready');
    if (term.element) term.element.hidden = true;
    notStarted.textContent = text;
    notStarted.hidden = false;
  }

  // Puts the reason the program could not start in place of the terminal:
  // WebAssembly missing from the browser, or refused by a policy, or
  // anything else, in the browser's own words.
  function startFailed(failure) {
    const error = String(failure).replace(/\.$/, '');
    const where = ' (see the manual, under In a browser).';
    if (typeof WebAssembly !== 'object') {
      cannotRun('NORVELTA could not start: this browser has WebAssembly turned off, as some ' +
        'security settings do, and the program is WebAssembly. Turn it on for this page' + where);
    } else if (/Content.Security.Policy|CSP/i.test(error)) {
      cannotRun(`NORVELTA could not start: the policy of the server that sent this page refused its WebAssembly (${error}). ` +
        "The server's Content-Security-Policy must allow it with 'wasm-unsafe-eval' in script-src" + where);
    } else {
      cannotRun(`NORVELTA could not start in this browser (${error}). ` +
        'The page needs JavaScript and WebAssembly, and a server must allow them' + where);
    }
  }

  // Whether a style element made as the page runs holds, as the terminal
  // emulator makes its own. A server's policy may refuse them (style-src
  // 'self', or hashes), the page's own stylesheet with them or not, and
  // the terminal is then neither readable nor quick.
  function stylesHold() {
    const probe = document.createElement('style');
    probe.textContent = '#not-started { --made: 1; }';
    document.head.append(probe);
    const made = getComputedStyle(notStarted).getPropertyValue('--made').trim() === '1';
    probe.remove();
    return made;
  }

  // The text typed into the terminal, taken from the browser's input and
  // composition events (typed-text.js): xterm.js, which would take some of
  // it from key codes and the rest from what its input holds a moment
  // later, sees none of them. Its input is kept empty, so that an input
  // method has nothing typed before to compose again.
  const typedText = createTypedText(isMac);
  function takeTyped(event) {
    if (event.target !== term.textarea) return;
    event.stopPropagation();
    if (event.type.startsWith('composition')) showComposing(event.type === 'compositionend' ? '' : event.data);
    const taken = typedText.take(event);
    if (taken.cancel && event.cancelable) event.preventDefault();
    if (taken.text) term.input(taken.text, true);
    if (taken.paste) paste(taken.paste);
    if (!typedText.composing() && event.type !== 'beforeinput') term.textarea.value = '';
  }

  // The keys the browser keeps at the terminal, and those routed to it from
  // elsewhere on the page (keys.js).
  const keys = createKeys({ term, screen, typedText, input, running: runs.running, isMac });

  // The text being composed is shown over the cursor, in xterm.js's own
  // element for it, until it is committed or given up: an input method's
  // text in the page's hidden input would not be seen.
  function showComposing(text) {
    const composed = term.element.querySelector('.composition-view');
    composed.textContent = text;
    composed.classList.toggle('active', text !== '');
    if (text === '') return;
    const rows = term.element.querySelector('.xterm-rows');
    const cellWidth = rows.clientWidth / term.cols;
    const cellHeight = rows.clientHeight / term.rows;
    const cursor = term.buffer.active;
    Object.assign(composed.style, {
      left: `${Math.min(cursor.cursorX, term.cols - 1) * cellWidth}px`,
      top: `${cursor.cursorY * cellHeight}px`,
      height: `${cellHeight}px`,
      lineHeight: `${cellHeight}px`,
      fontFamily: term.options.fontFamily,
      fontSize: `${term.options.fontSize}px`,
    });
  }

  // Text dropped on the terminal is typed as a paste is.
  function takeDrop(event) {
    if (!event.dataTransfer || !event.dataTransfer.types.includes('text/plain')) return;
    event.preventDefault();
    if (event.type !== 'drop') return;
    event.stopPropagation();
    if (runs.running()) {
      term.focus();
      paste(event.dataTransfer.getData('text/plain'));
    }
  }

  // Sets up the page's own controls and keys around the terminal.
  function setUpPage() {
    term.element.addEventListener('paste', pasteHere, true);
    for (const type of ['beforeinput', 'input', 'compositionstart', 'compositionupdate', 'compositionend']) {
      term.element.addEventListener(type, takeTyped, true);
    }
    // The keys themselves go on to the terminal, which takes those that
    // are its own.
    for (const type of ['keydown', 'keyup']) {
      term.element.addEventListener(type, (event) => {
        if (event.target === term.textarea) typedText.take(event);
      }, true);
    }
    term.element.addEventListener('dragover', takeDrop, true);
    term.element.addEventListener('drop', takeDrop, true);
    term.textarea.setAttribute('aria-describedby', 'keys');
    term.attachCustomKeyEventHandler(keys.browserKeys);
    window.addEventListener('keydown', keys.routeKey);
    window.addEventListener('paste', routePaste);
    window.addEventListener('beforeunload', askBeforeLeaving);
    // A copy leaves nothing selected, so that the next Ctrl+C is ^C again.
    term.element.addEventListener('copy', () => term.clearSelection());
    if (stillness.matches) bellChoice.value = 'tone';
    chooseBell();
    bellChoice.addEventListener('change', chooseBell);
    aboutSwitch.addEventListener('click', switchAbout);
    stillness.addEventListener('change', () => {
      term.options.cursorBlink = !stillness.matches;
    });
    // A reader who leaves the terminal finds the line being typed in the
    // view as well, and one who resizes the window the screen as drawn
    // again.
    term.textarea.addEventListener('blur', view.refresh);
    term.onResize(view.refresh);
  }

  if (!stylesHold()) {
    cannotRun("NORVELTA has not started: the server that sent this page refused its styles, without which " +
      "its terminal can be neither read nor used. The server's Content-Security-Policy must allow inline styles " +
      "(style-src 'unsafe-inline'), which the page holds and its terminal makes as it runs " +
      '(see the manual, under In a browser).');
    return;
  }
  notStarted.hidden = true;
  // The controls and the folded header are in place before the first
  // layout, so that the terminal is measured and sized once.
  controls.hidden = false;
  document.body.classList.add('ready');
  term.options.fontSize = fontFit.firstFont();
  term.open(screen);
  term.loadAddon(fit);
  fontFit.fitFont();
  fit.fit();
  new ResizeObserver(fontFit.fitFont).observe(screen);
  new ResizeObserver(() => fit.fit()).observe(screen);
  term.onData(onData);
  term.onBell(bell.ring);
  again.addEventListener('click', runs.run);
  setUpPage();
  // The program's loader ends a run by throwing its exit status past the
  // program; that is no error of the page.
  window.addEventListener('unhandledrejection', (event) => {
    if (event.reason && event.reason.name === 'ExitStatus') event.preventDefault();
  });
  runs.run();
})();
