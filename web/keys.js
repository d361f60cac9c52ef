// The keys: those the browser keeps at the terminal (copy, paste, print,
// reload, leaving the terminal), and those typed with the focus elsewhere
// on the page that go to the terminal all the same. It knows the page only
// through what it is given:
//
//   const keys = createKeys({ term, screen, typedText, input, running, isMac });
//   keys.browserKeys(event)  the terminal's key handler: false for a key the
//                            terminal must leave to the browser
//   keys.routeKey(event)     a key pressed anywhere on the page
//
// term is the terminal emulator, screen its element, typedText the text
// from input events (typed-text.js), input the line discipline, running()
// whether a run is on, isMac whether the keys are a Mac's.
function createKeys(parts) {
  'use strict';
  const { term, screen, typedText, input, running, isMac } = parts;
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
    if (event.key === 'Tab' && (wasLeaving || event.shiftKey || !running())) return false;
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
    if (!running() || event.defaultPrevented || screen.contains(event.target)) return;
    const control = event.target.closest && event.target.closest('button, summary, a, input, textarea, select');
    const data = routedData(event, Boolean(control));
    if (data === undefined) return;
    event.preventDefault();
    term.focus();
    term.input(data, true);
  }

  return { browserKeys, routeKey };
}
