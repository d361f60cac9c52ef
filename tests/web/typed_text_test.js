// What web/typed-text.js makes of the events a browser fires for a phone's
// keyboard, an input method, dictation, a drop and AltGr, under Node: each
// row is an event sequence as the browser named in it fires it, and the
// text the terminal must be given for it, each character once.
//
//   node tests/web/typed_text_test.js
'use strict';
const assert = require('node:assert');
const { test } = require('node:test');
const vm = require('node:vm');
const { loadPageScripts } = require('./page_scripts.js');

const context = loadPageScripts(vm.createContext({}), ['typed-text.js']);

// Events as a browser fires them. A key as a phone's keyboard sends it
// (keyCode 229, "Unidentified", UI Events' "composition key"), followed by
// what it types.
const down229 = { type: 'keydown', key: 'Unidentified', keyCode: 229 };
const up229 = { type: 'keyup', key: 'Unidentified', keyCode: 229 };
const inserted = (data, more = {}) => ({ type: 'beforeinput', inputType: 'insertText', data, ...more });
const phoneKey = (data) => [down229, inserted(data), up229];
// A composition step as Chromium fires it: compositionupdate, then the
// composed text's beforeinput (not cancelable) and input.
const composed = (data) => [
  down229,
  { type: 'compositionupdate', data },
  { type: 'beforeinput', inputType: 'insertCompositionText', data, isComposing: true },
  { type: 'input', inputType: 'insertCompositionText', data, isComposing: true },
  up229,
];
const start = { type: 'compositionstart', data: '' };
const end = (data) => ({ type: 'compositionend', data });
// A desktop key, or Safari's on iOS: keydown and keypress with the key's
// own value, then its text (w3c/uievents#353 lists Safari's and Chrome's).
const desktopKey = (key) => [
  { type: 'keydown', key, keyCode: key.toUpperCase().charCodeAt(0) },
  { type: 'keypress', key, keyCode: key.charCodeAt(0) },
  inserted(key),
  { type: 'keyup', key, keyCode: key.toUpperCase().charCodeAt(0) },
];
const drop = (text) => ({ type: 'beforeinput', inputType: 'insertFromDrop', data: null,
  dataTransfer: { getData: (kind) => (kind === 'text/plain' ? text : '') } });

// Each row: its name, where its sequence comes from, the events, and the
// text and paste the terminal is given.
const W3C = 'W3C Input Events Level 2, https://www.w3.org/TR/input-events-2/';
const rows = [
  ['Gboard on Chrome for Android: digits, each a key 229 and its text',
    'mdn/browser-compat-data#12950; xterm.js #3600, #4447',
    '100000 12'.split('').flatMap(phoneKey), '100000 12'],
  ['Gboard: a word composed letter by letter, the suggestion taken, committed by the space',
    'xterm.js #3600; ' + W3C,
    [start, ...composed('y'), ...composed('ye'), ...composed('yes'), end('yes'), ...phoneKey(' ')], 'yes '],
  ['Gboard: Backspace in a composition is the composition\'s, not the line\'s',
    W3C, [start, ...composed('ye'), ...composed('yex'), ...composed('ye'), ...composed('yes'), end('yes')], 'yes'],
  ['Gboard: Backspace outside a composition, as an edit of the input',
    W3C + ' (deleteContentBackward)',
    [...phoneKey('1'), down229, { type: 'beforeinput', inputType: 'deleteContentBackward', data: null }, up229],
    '1\x7f'],
  ['Chromium: Backspace and Enter as keys, which the terminal takes, and the edits the browser makes for them',
    'Chromium 156, seen through the DevTools protocol',
    [{ type: 'keydown', key: 'Backspace', keyCode: 8 }, { type: 'beforeinput', inputType: 'deleteContentBackward', data: null },
      { type: 'keyup', key: 'Backspace', keyCode: 8 }, { type: 'keydown', key: 'Enter', keyCode: 13 },
      { type: 'beforeinput', inputType: 'insertLineBreak', data: null }, { type: 'keyup', key: 'Enter', keyCode: 13 },
      ...phoneKey('1')], '1'],
  ['Gboard: Enter as an edit of the input', W3C + ' (insertLineBreak)',
    [down229, { type: 'beforeinput', inputType: 'insertLineBreak', data: null }, up229], '\r'],
  ['Gboard: autocorrect replacing the word composed', 'xterm.js #3600',
    [start, ...composed('u'), ...composed('ue'), ...composed('ues'), end('yes'), ...phoneKey(' ')], 'yes '],
  ['Safari on iOS: keys with their own values and their text', 'w3c/uievents#353; ianstormtaylor/slate#1177',
    'y12'.split('').flatMap(desktopKey), 'y12'],
  ['Safari: an autocorrection given as a replacement', 'ianstormtaylor/slate#1177; ' + W3C,
    [{ type: 'beforeinput', inputType: 'insertReplacementText', data: 'yes' }], 'yes'],
  ['Safari: the composition committed, then insertFromComposition after compositionend', W3C + '; w3c/input-events#34',
    [start, ...composed('と'), { type: 'beforeinput', inputType: 'deleteCompositionText', data: null },
      end('東'), { type: 'beforeinput', inputType: 'insertFromComposition', data: '東' }], '東'],
  ['a desktop input method, Japanese: two words composed and committed', 'react#14512; ' + W3C,
    [start, ...composed('と'), ...composed('とう'), ...composed('東'), end('東'),
      start, ...composed('き'), ...composed('京'), end('京')], '東京'],
  ['a desktop input method, Chinese pinyin', 'react#14512',
    [start, ...composed('bei'), ...composed('beijing'), ...composed('北京'), end('北京')], '北京'],
  ['a composition cancelled types nothing', W3C, [start, ...composed('ka'), end('')], ''],
  ['dictation and an emoji picker: text inserted without a key', 'xterm.js #3679; ' + W3C,
    [inserted('one two'), inserted('👍')], 'one two👍'],
  ['a dead key composes its character', W3C,
    [{ type: 'keydown', key: 'Dead', keyCode: 222 }, start, ...composed('´'),
      { type: 'keydown', key: 'e', keyCode: 69, isComposing: true }, end('é')], 'é'],
];

for (const [name, source, events, wanted] of rows) {
  test(`${name} (${source})`, () => {
    const typed = context.createTypedText(false);
    let text = '';
    for (const event of events) {
      if (event.type === 'keydown' || event.type === 'keypress') {
        // Every key of these sequences types its text through the input
        // events, none through its key code; a dead key types nothing, and
        // Backspace and Enter are the terminal's keys.
        const own = event.key === 'Dead' || event.keyCode === 8 || event.keyCode === 13;
        assert.strictEqual(typed.keyIsText(event), !own, `${event.key} went the wrong way`);
      }
      const taken = typed.take(event);
      if (taken.text) text += taken.text;
      assert.strictEqual(taken.paste, undefined);
      // What the page's input would keep is never left there, but for a
      // composition, which the browser alone edits.
      if (event.type === 'beforeinput' && !event.isComposing && !typed.composing()) {
        assert.ok(taken.cancel, `${event.inputType} left in the page's input`);
      }
    }
    assert.strictEqual(text, wanted);
    assert.strictEqual(typed.composing(), false);
  });
}

test('a drop of text is a paste, once', () => {
  const typed = context.createTypedText(false);
  assert.deepStrictEqual({ ...typed.take(drop('y\n12\n')) }, { paste: 'y\n12\n', cancel: true });
});

test('a paste is left to the terminal', () => {
  const typed = context.createTypedText(false);
  assert.deepStrictEqual({ ...typed.take({ type: 'beforeinput', inputType: 'insertFromPaste', data: null }) }, {});
});

// Keys with modifiers: whether the key's text comes as an input event (the
// character it types) or the terminal takes the key itself.
const modifierKey = (key, mods = '', altGraph = false) => ({
  type: 'keydown', key, keyCode: 0, ctrlKey: mods.includes('c'), altKey: mods.includes('a'),
  metaKey: mods.includes('m'), shiftKey: mods.includes('s'), getModifierState: (m) => m === 'AltGraph' && altGraph,
});
const keyRows = [
  ['a letter', false, modifierKey('a'), true],
  ['Shift and a letter', false, modifierKey('A', 's'), true],
  ['AltGr on Linux', false, modifierKey('@', '', true), true],
  ['AltGr on Windows, as Ctrl+Alt', false, modifierKey('@', 'ca'), true],
  ['Option on a Mac', true, modifierKey('™', 'a'), true],
  ['Alt elsewhere, a meta key', false, modifierKey('x', 'a'), false],
  ['Ctrl and a letter', false, modifierKey('c', 'c'), false],
  ['Ctrl+Alt on a Mac', true, modifierKey('c', 'ca'), false],
  ['Cmd and a letter', true, modifierKey('v', 'm'), false],
  ['Enter', false, modifierKey('Enter'), false],
  ['Backspace', false, modifierKey('Backspace'), false],
  ['an arrow', false, modifierKey('ArrowLeft'), false],
];
for (const [name, isMac, event, isText] of keyRows) {
  test(`key: ${name} ${isText ? 'types its character' : 'is the terminal\'s'}`, () => {
    assert.strictEqual(context.createTypedText(isMac).keyIsText(event), isText);
  });
}
