// The page's keys under Node (web/keys.js, with web/typed-text.js): each
// key with each modifier, pressed at the terminal and with the focus on
// each kind of place elsewhere on the page, and what each does: left to
// the terminal emulator, left to the browser, or typed into the terminal by
// the page.
//
//   node tests/web/keys_test.js
'use strict';
const assert = require('node:assert');
const { test } = require('node:test');
const vm = require('node:vm');
const { loadPageScripts } = require('./page_scripts');

// The page's document as the keys see it: the copy command, and whether
// anything on the page is selected.
const page = { selected: false, commands: [] };
const context = vm.createContext({
  document: {
    execCommand: (command) => page.commands.push(command),
    getSelection: () => ({ isCollapsed: !page.selected }),
  },
});
loadPageScripts(context, ['typed-text.js', 'keys.js']);

// An element of the page, by its tag, inside its parent; closest() takes a
// list of tags, as the page's selector of controls is.
function element(tag, parent = null) {
  return {
    tag,
    parent,
    closest(selector) {
      const tags = selector.split(',').map((t) => t.trim());
      for (let e = this; e !== null; e = e.parent) if (tags.includes(e.tag)) return e;
      return null;
    },
  };
}
const body = element('body');
const screen = element('main', body);
screen.contains = (node) => {
  for (let e = node; e !== null; e = e.parent) if (e === screen) return true;
  return false;
};
// The terminal emulator's own input, where its keys are pressed.
const terminalInput = element('textarea', element('div', screen));
const endedMessage = element('div', body);

// The places a key is pressed at, other than the terminal: those that are
// no control, and the controls, each of which takes Enter and Space itself.
const places = {
  'the page itself': body,
  'the ended run\'s message': element('span', endedMessage),
  'the About text': element('p', element('header', body)),
};
const controls = {
  'the New run button': element('button', endedMessage),
  'the About button': element('button', element('span', element('header', body))),
  'the Bell select': element('select', body),
  '"Questions and reports"': element('summary', element('details', element('footer', body))),
  'a link': element('a', element('p', body)),
};

// Keys made on a page whose state is given: a run on or not, a selection in
// the terminal, a single key asked for, a Mac's keys. Returns the keys and
// what the page typed into the terminal.
function keysOn({ running = true, termSelected = false, waitsForKey = false, isMac = false } = {}) {
  const typed = [];
  const term = {
    hasSelection: () => termSelected,
    input: (data, byUser) => {
      assert.strictEqual(byUser, true);
      typed.push(data);
    },
    focus: () => typed.push('(focus)'),
  };
  const input = { waitsForKey: () => waitsForKey };
  const keys = context.createKeys({
    term, screen, typedText: context.createTypedText(isMac), input, running: () => running, isMac,
  });
  return { keys, typed };
}

// A keydown as the browser fires it, with its modifiers: c Ctrl, a Alt, s
// Shift, m Meta (Cmd), g the AltGraph state Linux gives AltGr.
function keydown(key, mods, target) {
  return {
    type: 'keydown', key, keyCode: 0, target, defaultPrevented: false,
    ctrlKey: mods.includes('c'), altKey: mods.includes('a'), shiftKey: mods.includes('s'),
    metaKey: mods.includes('m'), getModifierState: (m) => m === 'AltGraph' && mods.includes('g'),
    preventDefault() {
      this.defaultPrevented = true;
    },
  };
}

// What a key pressed at the terminal does: "xterm" where the terminal
// emulator takes it (its own keys: ^A, ESC a, DEL, the arrows), "browser"
// where the browser keeps it (its text comes in the input events after it,
// or it copies, pastes, prints, reloads or leaves the terminal), or the
// text the page types for it itself. A key at the terminal also reaches the
// page's window, where it must type nothing more.
function atTerminal(state, key, mods) {
  const { keys, typed } = keysOn(state);
  const event = keydown(key, mods, terminalInput);
  const kept = keys.browserKeys(event) ? 'xterm' : 'browser';
  const byPage = typed.join('');
  keys.routeKey(event);
  assert.strictEqual(typed.join(''), byPage, 'a key at the terminal was routed to it again');
  if (byPage === '') return kept;
  assert.strictEqual(kept, 'browser');
  assert.ok(event.defaultPrevented, 'the page typed the key, and the browser acted on it too');
  return byPage;
}

// What a key pressed with the focus at target types into the terminal, or
// null; the terminal has the focus once it has been typed into.
function elsewhere(state, key, mods, target) {
  const { keys, typed } = keysOn(state);
  const event = keydown(key, mods, target);
  keys.routeKey(event);
  if (typed.length === 0) {
    assert.ok(!event.defaultPrevented, 'a key that typed nothing was kept from the browser');
    return null;
  }
  assert.deepStrictEqual(typed.slice(0, 1), ['(focus)']);
  assert.ok(event.defaultPrevented, 'a routed key was left to the browser as well');
  return typed.slice(1).join('');
}

// The modifiers of each key's rows, and the key value each physical key
// gives with them: alone, with Shift, and with AltGr as Windows gives it
// (Ctrl+Alt) on the United States-International layout, which gives the
// key's own value where it has no character of its own.
const modifiers = ['', 'c', 'a', 's', 'm', 'ca'];
const modifierNames = ['alone', 'Ctrl', 'Alt', 'Shift', 'Meta', 'AltGr (Ctrl+Alt)'];
const x = 'xterm';
const b = 'browser';
const _ = null;
// Each key: its values alone, with Shift, with AltGr; then for each
// modifier above, what it does at the terminal, on the page and on a
// control.
const grid = [
  [['a', 'A', 'á'], [b, 'a', 'a'], [x, _, _], [x, _, _], [b, 'A', 'A'], [x, _, _], [b, 'á', 'á']],
  [['c', 'C', '©'], [b, 'c', 'c'], [x, '\x03', '\x03'], [x, _, _], [b, 'C', 'C'], [x, _, _], [b, '©', '©']],
  [['d', 'D', 'ð'], [b, 'd', 'd'], [x, '\x04', '\x04'], [x, _, _], [b, 'D', 'D'], [x, _, _], [b, 'ð', 'ð']],
  [['v', 'V', 'v'], [b, 'v', 'v'], [b, _, _], [x, _, _], [b, 'V', 'V'], [b, _, _],
    // Ctrl+Alt with a key of no AltGr character is taken for one: the
    // terminal is given nothing, but from elsewhere the key's letter.
    [b, 'v', 'v']],
  [['p', 'P', 'ö'], [b, 'p', 'p'], [b, _, _], [x, _, _], [b, 'P', 'P'], [b, _, _], [b, 'ö', 'ö']],
  [['\\', '|', '¬'], [b, '\\', '\\'], [x, '\x1c', '\x1c'], [x, _, _], [b, '|', '|'], [x, _, _], [b, '¬', '¬']],
  [[' ', ' ', ' '], [b, ' ', _], [x, _, _], [x, _, _], [b, ' ', _], [x, _, _], [b, ' ', _]],
  [['Enter', 'Enter', 'Enter'], [x, '\r', _], [x, _, _], [x, _, _], [x, '\r', _], [x, _, _], [x, _, _]],
  [['Tab', 'Tab', 'Tab'], [x, _, _], [x, _, _], [x, _, _], [b, _, _], [x, _, _], [x, _, _]],
  [['Escape', 'Escape', 'Escape'], [b, _, _], [b, _, _], [b, _, _], [b, _, _], [b, _, _], [b, _, _]],
  [['Backspace', 'Backspace', 'Backspace'], [x, '\x7f', '\x7f'], ['\x17', _, _], [x, _, _], [x, '\x7f', '\x7f'],
    [x, _, _], [x, _, _]],
  [['Insert', 'Insert', 'Insert'], [x, _, _], [x, _, _], [x, _, _], [x, _, _], [x, _, _], [x, _, _]],
  [['F5', 'F5', 'F5'], [b, _, _], [b, _, _], [b, _, _], [b, _, _], [b, _, _], [b, _, _]],
  [['ArrowUp', 'ArrowUp', 'ArrowUp'], [x, _, _], [x, _, _], [x, _, _], [x, _, _], [x, _, _], [x, _, _]],
];

const shown = (value) => JSON.stringify(value);

for (const [[alone, shifted, altGr], ...byModifier] of grid) {
  test(`${shown(alone)} with each modifier, at the terminal and elsewhere`, () => {
    byModifier.forEach(([terminal, onPage, onControl], i) => {
      const mods = modifiers[i];
      const key = mods === 's' ? shifted : mods === 'ca' ? altGr : alone;
      const row = `${modifierNames[i]} ${shown(key)}`;
      assert.strictEqual(atTerminal({}, key, mods), terminal, `${row} at the terminal`);
      for (const [name, target] of Object.entries(places)) {
        assert.strictEqual(elsewhere({}, key, mods, target), onPage, `${row} on ${name}`);
      }
      for (const [name, target] of Object.entries(controls)) {
        assert.strictEqual(elsewhere({}, key, mods, target), onControl, `${row} on ${name}`);
      }
    });
  });
}

// Keys in other states of the page: each row its name, the state, the key
// and its modifiers, and what it does at the terminal and on the page
// (places and controls alike).
const stateRows = [
  ['Ctrl+C with the terminal\'s text selected copies it', { termSelected: true }, 'c', 'c', b, '\x03'],
  ['Cmd+C with the terminal\'s text selected copies it', { termSelected: true }, 'c', 'm', b, _],
  ['Ctrl+Insert with the terminal\'s text selected copies it', { termSelected: true }, 'Insert', 'c', b, _],
  ['Ctrl+Shift+C copies the terminal\'s selection, with nothing selected it is ^C', { termSelected: false },
    'C', 'cs', x, '\x03'],
  ['Esc is the farewell\'s key when a single key is asked for', { waitsForKey: true }, 'Escape', '', x, _],
  ['AltGr as Linux gives it types its character', {}, '@', 'g', b, '@'],
  ['on a Mac, Option types a character', { isMac: true }, 'å', 'a', b, 'å'],
  ['on a Mac, Cmd+V pastes', { isMac: true }, 'v', 'm', b, _],
  ['on a Mac, Option+Backspace erases a word', { isMac: true }, 'Backspace', 'a', '\x17', _],
  ['on a Mac, Ctrl+Backspace is the terminal\'s', { isMac: true }, 'Backspace', 'c', x, _],
  ['on a Mac, Ctrl+Alt and a letter is the terminal\'s', { isMac: true }, 'c', 'ca', x, _],
  ['once the run has ended, Tab leaves the terminal', { running: false }, 'Tab', '', b, _],
  ['once the run has ended, nothing is routed to the terminal', { running: false }, 'a', '', b, _],
  ['once the run has ended, not Ctrl+C either', { running: false }, 'c', 'c', x, _],
];
for (const [name, state, key, mods, terminal, onPage] of stateRows) {
  test(name, () => {
    assert.strictEqual(atTerminal(state, key, mods), terminal, 'at the terminal');
    for (const [where, target] of Object.entries({ ...places, ...controls })) {
      assert.strictEqual(elsewhere(state, key, mods, target), onPage, `on ${where}`);
    }
  });
}

test('Ctrl+Shift+C with the terminal\'s text selected copies it, as the browser itself would not', () => {
  page.commands = [];
  const { keys, typed } = keysOn({ termSelected: true });
  const event = keydown('C', 'cs', terminalInput);
  assert.strictEqual(keys.browserKeys(event), false);
  assert.ok(event.defaultPrevented);
  assert.deepStrictEqual(page.commands, ['copy']);
  assert.deepStrictEqual(typed, []);
});

test('Ctrl+C elsewhere with the page\'s text selected copies it; Ctrl-\\ and Ctrl-D still type', () => {
  page.selected = true;
  try {
    for (const target of Object.values({ ...places, ...controls })) {
      assert.strictEqual(elsewhere({}, 'c', 'c', target), null);
      assert.strictEqual(elsewhere({}, '\\', 'c', target), '\x1c');
      assert.strictEqual(elsewhere({}, 'd', 'c', target), '\x04');
    }
  } finally {
    page.selected = false;
  }
});

// Keys pressed in turn at the terminal, and what each does: Esc then Tab
// leaves, as Tab alone is typed into the line; Esc once more, or Ctrl,
// pressed and let go between them keeps that; any other key does not.
const sequences = [
  ['Esc then Tab leaves the terminal', [['Escape', b], ['Tab', b]]],
  ['Esc, then Ctrl pressed, then Tab, leaves it', [['Escape', b], ['Control', x], ['Tab', b]]],
  ['Esc twice, then Tab, leaves it', [['Escape', b], ['Escape', b], ['Tab', b]]],
  ['Esc, a letter, then Tab types the Tab', [['Escape', b], ['a', b], ['Tab', x]]],
  ['Tab after Esc and Tab is typed again', [['Escape', b], ['Tab', b], ['Tab', x]]],
];
for (const [name, steps] of sequences) {
  test(name, () => {
    const { keys } = keysOn();
    for (const [key, wanted] of steps) {
      assert.strictEqual(keys.browserKeys(keydown(key, '', terminalInput)) ? x : b, wanted, key);
    }
  });
}

test('a key\'s text and its key press come in input events; its release is the terminal\'s', () => {
  const { keys } = keysOn();
  assert.strictEqual(keys.browserKeys({ ...keydown('a', '', terminalInput), type: 'keypress' }), false);
  assert.strictEqual(keys.browserKeys({ ...keydown('Enter', '', terminalInput), type: 'keyup' }), true);
});

test('a key in a composition, or one a control took already, is not routed', () => {
  for (const target of Object.values({ ...places, ...controls })) {
    const composing = { ...keydown('a', '', target), isComposing: true };
    const { keys, typed } = keysOn();
    keys.routeKey(composing);
    const taken = keydown('a', '', target);
    taken.defaultPrevented = true;
    keys.routeKey(taken);
    assert.deepStrictEqual(typed, []);
  }
  assert.strictEqual(atTerminal({}, 'a', ''), b);
});
