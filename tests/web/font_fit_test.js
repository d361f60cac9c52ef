// The terminal's font fit under Node (web/font-fit.js): for each width of
// the terminal, as a phone, a window or a zoom leaves it, the font the
// terminal opens with, the font it is fitted to and the columns that gives,
// on stand-ins for the terminal emulator and its fit addon that measure as
// they do in Chromium.
//
//   node tests/web/font_fit_test.js
'use strict';
const assert = require('node:assert');
const { test } = require('node:test');
const vm = require('node:vm');
const { loadPageScripts } = require('./page_scripts');

// Chromium's monospace font on Debian, as measured in the page: a canvas
// gives 'W' at 15 px 9.00006 px wide, and xterm.js's cells are 0.6 of the
// font's size (9 px at 15 px, 7.5 at 12.5), its width rounded over a row.
const canvasAdvance15 = 9.00006103515625;
const cellOf = (size) => 0.6 * size;
// What the fit addon takes from the terminal's width: the element's left
// padding (0.3em of 16 px) and the scrollbar's 14 px.
const padding = 4.8;
const scrollbar = 14;

const context = vm.createContext({
  document: {
    createElement: (tag) => {
      assert.strictEqual(tag, 'canvas');
      const canvas = {
        font: '',
        measureText: (text) => {
          const font = /^(\d+(?:\.\d+)?)px monospace$/.exec(canvas.font);
          assert.ok(font, `the canvas measured in ${canvas.font}`);
          return { width: ((canvasAdvance15 * Number(font[1])) / 15) * Array.from(text).length };
        },
      };
      return { getContext: () => canvas };
    },
  },
  // The terminal's element has no padding of its own: its style's width is
  // its client width.
  getComputedStyle: (element) => ({ width: `${element.clientWidth}px` }),
});
loadPageScripts(context, ['font-fit.js']);

// A terminal of the given width in CSS px, with its font set as the page
// sets it; it counts each change of the font and each measure of the
// columns, as each costs the terminal a measure of every row.
function terminalOf(clientWidth) {
  const screen = { clientWidth };
  let fontSize = 15;
  const term = {
    changes: 0,
    measures: 0,
    options: {
      fontFamily: 'monospace',
      get fontSize() {
        return fontSize;
      },
      set fontSize(size) {
        fontSize = size;
        term.changes += 1;
      },
    },
  };
  const fit = {
    proposeDimensions: () => {
      term.measures += 1;
      const width = Math.max(0, Math.trunc(screen.clientWidth - padding)) - scrollbar;
      return { cols: Math.max(2, Math.floor(width / cellOf(fontSize))), rows: 24 };
    },
  };
  const fontFit = context.createFontFit(term, fit, screen);
  const cols = () => fit.proposeDimensions().cols;
  return { screen, term, fontFit, cols };
}

// Each row: where the width comes from, the terminal's width in CSS px, the
// font the terminal opens with, the font fitted, and the columns at it.
// (The fitted fonts and columns are those Chromium gave the page at each
// width.)
const widths = [
  ['a desktop window', 1280, 15, 15, 140],
  ['a window 1000 px wide', 1000, 15, 15, 109],
  ['a window 480 px wide', 480, 15, 15, 51],
  ['a window 430 px wide, 45 columns at 15 px', 430, 15, 15, 45],
  ['a phone 412 px wide', 412, 14.5, 14.5, 45],
  ['a window 1000 px wide at 250 % zoom', 400, 14, 14, 45],
  ['a phone 390 px wide', 390, 13.5, 13.5, 45],
  ['a phone 375 px wide', 375, 13, 13, 45],
  ['a phone 360 px wide', 360, 12.5, 12.5, 45],
  ['a window 1000 px wide at 300 % zoom', 333, 12, 12, 43],
  ['a window 350 px wide, 45 columns at 12 px', 350, 12, 12, 45],
  ['a phone 320 px wide: 12 px, though fewer columns fit', 320, 12, 12, 41],
  ['a window 200 px wide', 200, 12, 12, 25],
];

for (const [name, width, opened, fitted, cols] of widths) {
  test(`${name} (${width} CSS px): ${fitted} px, ${cols} columns`, () => {
    const { term, fontFit, cols: colsNow } = terminalOf(width);
    term.options.fontSize = fontFit.firstFont();
    assert.strictEqual(term.options.fontSize, opened, 'the font opened with');
    term.changes = 0;
    fontFit.fitFont();
    assert.strictEqual(term.options.fontSize, fitted, 'the font fitted');
    assert.strictEqual(colsNow(), cols, 'the columns');
    // The terminal opens at the font it is fitted to: a change of the font
    // after opening costs it a measure of every row.
    assert.strictEqual(term.changes, 0, `the fit changed the font ${term.changes} times`);
  });
}

// The width changing under a terminal already fitted: each row the widths
// in turn, and the font fitted at each. The search starts from the font the
// terminal has, and the font is the same whichever way it comes.
const resizes = [
  ['a phone turned to landscape and back', [360, 740, 360], [12.5, 15, 12.5]],
  ['a window narrowed step by step', [480, 412, 390, 375, 360, 350, 320], [15, 14.5, 13.5, 13, 12.5, 12, 12]],
  ['a window widened from the narrowest', [200, 400, 1280], [12, 14, 15]],
];
for (const [name, steps, fonts] of resizes) {
  test(name, () => {
    const { screen, term, fontFit } = terminalOf(steps[0]);
    term.options.fontSize = fontFit.firstFont();
    steps.forEach((width, i) => {
      screen.clientWidth = width;
      fontFit.fitFont();
      assert.strictEqual(term.options.fontSize, fonts[i], `at ${width} px`);
    });
  });
}

test('the fit measures nothing again while the width stays the same', () => {
  const { screen, term, fontFit } = terminalOf(360);
  fontFit.fitFont();
  const { measures, changes } = term;
  assert.ok(measures > 0);
  fontFit.fitFont();
  assert.deepStrictEqual([term.measures, term.changes], [measures, changes]);
  // The height alone changing, as the About text opens, is no new width.
  screen.clientWidth = 360;
  fontFit.fitFont();
  assert.deepStrictEqual([term.measures, term.changes], [measures, changes]);
});

// Nothing to fit to: the font stays until the terminal has a width, when
// the fit runs again (the test above).
test('a terminal whose columns cannot be told yet keeps its font', () => {
  const screen = { clientWidth: 0 };
  const term = { options: { fontFamily: 'monospace', fontSize: 13 } };
  context.createFontFit(term, { proposeDimensions: () => undefined }, screen).fitFont();
  assert.strictEqual(term.options.fontSize, 13);
});
