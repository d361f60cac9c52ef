// The page around the program: the terminal emulator (xterm.js) and its
// size, the page's elements and controls, the keys the browser keeps (copy,
// paste, leaving the terminal) and those it routes to the terminal from
// elsewhere on the page, accessibility, and runs: each run's host, made of
// the line discipline (line-discipline.js) and the output (output.js), with
// the bell (bell.js), what is read out (reading.js) and the screen's view
// for assistive technology (screen-view.js). Where the page cannot start, it says why in place of the terminal.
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
  const output = createOutput(term, () => input.pump());
  const input = createLineDiscipline(output, finish);
  const view = createScreenView(term, output, showLines(document.getElementById('screen-view')));
  let running = false;
  const isMac = /Mac|iPhone|iPad/.test(navigator.platform);
  // Whether anything has been typed or pasted in this run, which leaving
  // the page would lose.
  let typedInRun = false;

  // Every key the terminal gives: the farewell's single key, or typing.
  function onData(data) {
    bell.wake();
    if (!running) return;
    typedInRun = true;
    input.type(data);
  }

  // Leaving the page (a reload, the tab closed, Ctrl+W, which the browser
  // keeps) while a run holds what was typed asks first, as the browser
  // words it.
  function askBeforeLeaving(event) {
    if (!running || !typedInRun) return;
    event.preventDefault();
    event.returnValue = '';
  }

  // A phone's keyboard fits the question the program waits at: its number
  // pad, with a decimal point or without, for a number, its letters for a
  // word or a key (inputmode "decimal", "numeric" or "text").
  function fitKeyboard(kind) {
    if (kind && term.textarea.inputMode !== kind) term.textarea.inputMode = kind;
  }

  // The program's host for one run: once the run has ended, whatever that
  // program still does reaches nothing, and its reads never return. What
  // the run writes is read out once the program waits for the user, and
  // only then, so a paste of many answers is one announcement; each run
  // hears its own.
  function makeHost(isCurrent) {
    const never = () => new Promise(() => {});
    const reading = createReading(readingRegion);
    const show = (bytes) => {
      if (!isCurrent()) return;
      output.write(bytes);
      output.flush();
      reading.hear(bytes);
    };
    return {
      streams: () => 1 | 2 | 4,
      read: (size, kind) => {
        if (!isCurrent()) return never();
        fitKeyboard(kind);
        const line = input.read(size);
        if (input.waitsForUser()) {
          reading.announce();
          view.refresh();
        }
        return line;
      },
      // The key is taken from the moment the program asks for it, as a
      // terminal's key mode begins when the program sets it, and nothing
      // typed then is echoed; the program has it once the screen shows
      // everything written before.
      readKey: async () => {
        fitKeyboard('text');
        reading.announce();
        view.refresh();
        const key = input.readKey();
        await output.untilDrawn(0);
        return isCurrent() ? key : never();
      },
      write: (bytes) => {
        show(bytes);
        return 0;
      },
      error: show,
      failure: () => 'EIO',
    };
  }

  // ---- Runs.

  // Counts runs, so that a host knows whether its run is the current one.
  let runs = 0;

  // The run has ended, by the program's own end or by Ctrl-C: whatever it
  // still waits for is dropped with it, and a new run is offered.
  function finish() {
    running = false;
    runs += 1;
    input.reset();
    view.refresh();
    // The ended terminal is left out of the page's order of focus, so that
    // Shift+Tab from the end message does not go back into it.
    term.textarea.tabIndex = -1;
    ended.hidden = false;
    // The focus goes to the message, not to the button: no key pressed as
    // the run ended (an Enter after the farewell's key, a held key) can
    // start a new run, which takes Tab and then Enter, Space or a click.
    endedText.focus();
  }

  // The page around the terminal: its controls, the browser's own keys,
  // and the end of a run kept safe from the keys that ended it.
  const controls = document.getElementById('controls');
  const bellChoice = document.getElementById('bell');
  const aboutSwitch = document.getElementById('about-switch');
  const notStarted = document.getElementById('not-started');
  // The largest font, from 15 px down to 12, at which the screen holds the
  // summary's and the statement's lines and the installment prompt with
  // its answer for up to 360 installments, 45 columns: a phone's screen, or
  // a window as narrow as one or zoomed as far (250 % of 1000 px leaves 400
  // CSS px, 42 columns at 15 px). Each size tried costs the terminal a
  // measure of its font and of every row, so the search starts from the
  // size it has (see firstFont) and runs again only when the width changes.
  let fittedWidth = null;
  function fitFont() {
    if (screen.clientWidth === fittedWidth) return;
    fittedWidth = screen.clientWidth;
    const setSize = (size) => {
      if (term.options.fontSize !== size) term.options.fontSize = size;
    };
    const fits = () => {
      const proposed = fit.proposeDimensions();
      return proposed === undefined || proposed.cols >= 45;
    };
    let size = term.options.fontSize;
    if (!fits()) {
      while (size > 12 && !fits()) setSize((size -= 0.5));
      return;
    }
    for (; size < 15 && fontFits(size + 0.5); size += 0.5) {
      setSize(size + 0.5);
      if (!fits()) return setSize(size);
    }
  }

  // Whether the screen's width, less the scrollbar's 14 px as the fit
  // addon counts it, holds 45 columns of the font at this size, its advance
  // measured in a canvas as the terminal measures its own.
  const fontCanvas = document.createElement('canvas').getContext('2d');
  function fontFits(size) {
    fontCanvas.font = `${size}px ${term.options.fontFamily}`;
    const width = parseInt(getComputedStyle(screen).width, 10) - 14;
    return Math.floor(width / fontCanvas.measureText('W').width) >= 45;
  }

  // The font size to open the terminal with: the largest the canvas finds
  // to fit, so that the fit after opening changes nothing where the
  // terminal measures its font as the canvas does.
  function firstFont() {
    let size = 15;
    while (size > 12 && !fontFits(size)) size -= 0.5;
    return size;
  }

  // The browser's own keys for copy and paste, which a terminal would take
  // as control characters, and the keys that leave the terminal: Shift+Tab,
  // as everywhere on a page, and Esc then Tab, as Tab alone is typed into
  // the line. Returns false for a key the terminal must leave to the
  // browser.
  let leaving = false;
  function browserKeys(event) {
    // A key's text comes in the input events that follow it.
    if (event.type === 'keypress') return false;
    if (event.type !== 'keydown') return true;
    if (['Shift', 'Control', 'Alt', 'Meta'].includes(event.key)) return true;
    // Esc itself types nothing into a line, so that leaving leaves the line
    // as it was; the farewell takes it as any key.
    const wasLeaving = leaving;
    leaving = event.key === 'Escape';
    if (leaving) return input.waitsForKey();
    // Shift+Tab only moves the focus: the ESC [ Z a terminal would type for
    // it answers no question, and would put every later answer one
    // question down.
    // Once the run has ended, Tab alone leaves as well: nothing reads it.
    if (event.key === 'Tab' && (wasLeaving || event.shiftKey || !running)) return false;
    if (typedText.keyIsText(event)) return false;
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
    // Ctrl+P (Cmd+P) prints, as everywhere in a browser, and F5 reloads
    // (asking first while a run holds what was typed); neither types.
    if ((command && key === 'p') || event.key === 'F5') return false;
    // Ctrl+Backspace (Option+Backspace on a Mac) erases the last word, as
    // in a browser's text fields: it is Ctrl-W, which the browser keeps
    // for closing the tab.
    if (event.key === 'Backspace' && (isMac ? event.altKey && !event.ctrlKey : event.ctrlKey && !event.altKey)) {
      event.preventDefault();
      term.input('\x17', true);
      return false;
    }
    return true;
  }

  // Keys with Ctrl that act from anywhere on the page, as they act at the
  // terminal: Ctrl-C (but for a copy of what the page has selected) and
  // Ctrl-\ end the run, Ctrl-D ends the input. The browser keeps the rest.
  const controlKeys = { c: '\x03', '\\': '\x1c', d: '\x04' };
  // Keys that type no character of their own.
  const ownKeys = { Enter: '\r', Backspace: '\x7f' };

  // What a key typed with the focus elsewhere on the page types into the
  // terminal, if anything.
  function routedData(event, onControl) {
    if (event.isComposing) return undefined;
    // A character typed with AltGr (Ctrl+Alt on Windows) or Option on a Mac
    // is a character like any other.
    if (Array.from(event.key).length === 1 && typedText.keyIsText(event)) {
      return onControl && event.key === ' ' ? undefined : event.key;
    }
    if (event.metaKey || event.altKey) return undefined;
    if (event.ctrlKey) {
      const data = controlKeys[event.key.toLowerCase()];
      return data === '\x03' && !document.getSelection().isCollapsed ? undefined : data;
    }
    const data = ownKeys[event.key];
    // Space and Enter press the control that has the focus.
    return onControl && data === '\r' ? undefined : data;
  }

  // A key typed while the focus is elsewhere on the page, on no control
  // that takes it, goes to the terminal, and so does a paste.
  function routeKey(event) {
    if (!running || event.defaultPrevented || screen.contains(event.target)) return;
    const control = event.target.closest && event.target.closest('button, summary, a, input, textarea, select');
    const data = routedData(event, Boolean(control));
    if (data === undefined) return;
    event.preventDefault();
    term.focus();
    term.input(data, true);
  }
  // A paste made with the focus elsewhere goes to the terminal.
  function routePaste(event) {
    if (!running || screen.contains(event.target)) return;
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

  // Starts the program, or says in place of the terminal why it cannot
  // start (a server's policy that refuses WebAssembly, say). The module
  // compiled as the page's script began (wasm-start.js) is made an
  // instance of for this run, once it is compiled; where there is none, the
  // loader compiles its own, and says why it cannot.
  function start(settings) {
    settings.onAbort = startFailed;
    const make = () => {
      try {
        createNorvelta(settings);
      } catch (error) {
        startFailed(error);
      }
    };
    if (norveltaCompiled === null) return make();
    norveltaCompiled.then((module) => {
      settings.instantiateWasm = (imports, receive) => {
        let instance;
        try {
          instance = new WebAssembly.Instance(module, imports);
        } catch (error) {
          startFailed(error);
          throw error;
        }
        receive(instance);
        return instance.exports;
      };
      make();
    }, startFailed);
  }

  // Says in place of the terminal why the page cannot run, and leaves no
  // control that would do nothing.
  function cannotRun(text) {
    running = false;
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
    if (running) {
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
    term.attachCustomKeyEventHandler(browserKeys);
    window.addEventListener('keydown', routeKey);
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

  // Starts the program from its start on a reset terminal, once everything
  // the last run wrote is drawn, so that none of it comes after the reset.
  let starting = false;
  async function run() {
    if (starting || running) return;
    starting = true;
    ended.hidden = true;
    await output.untilDrawn(0);
    output.restart();
    term.textarea.tabIndex = 0;
    running = true;
    typedInRun = false;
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
  term.options.fontSize = firstFont();
  term.open(screen);
  term.loadAddon(fit);
  term.loadAddon(new Unicode11Addon.Unicode11Addon());
  term.unicode.activeVersion = '11';
  fitFont();
  fit.fit();
  new ResizeObserver(fitFont).observe(screen);
  new ResizeObserver(() => fit.fit()).observe(screen);
  term.onData(onData);
  term.onBell(bell.ring);
  again.addEventListener('click', run);
  setUpPage();
  // The program's loader ends a run by throwing its exit status past the
  // program; that is no error of the page.
  window.addEventListener('unhandledrejection', (event) => {
    if (event.reason && event.reason.name === 'ExitStatus') event.preventDefault();
  });
  run();
})();
